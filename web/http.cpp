/*
 * Runs one blocking HTTP request on top of the Internet layer and notes how it went. HttpFetch and
 * DownloadUrl both reset the outcome, refuse unusable addresses, open a root, a connection and a
 * request in that order, and leave sending and reading to Exchange. HandleScope closes the handles
 * on return, so the outcome and the raw headers have to be asked for before that. HttpFetch also
 * builds the header block beforehand and harvests the response's cookies afterwards.
 */
#include "web/http.h"

#include <array>

#include "web/codepage.h"
#include "web/cookies.h"
#include "web/page_buffer.h"
#include "web/url.h"

namespace rivano {
namespace {

// Indexed by the method number, which HttpFetch first brings into 0 to 2.
constexpr std::array<std::string_view, 3> kVerbs = {"GET", "POST", "HEAD"};
constexpr std::string_view kCrLf = "\r\n";
constexpr std::uint32_t kReadChunk = 1024;
constexpr std::uint32_t kRawHeaderBuffer = 5000;

bool IsHttps(std::string_view url) {
    return LowerAscii(LeftText(url, 5)) == "https";
}

// Closes the handles it holds, latest first, on every way out.
class HandleScope {
public:
    explicit HandleScope(InternetApi& internet) : internet_(internet) {}
    ~HandleScope() {
        // The request was kept after its connection, and that after its root, so each handle
        // closes before the one it was opened under.
        for (auto it = handles_.rbegin(); it != handles_.rend(); ++it) internet_.CloseHandle(*it);
    }
    // A zero handle is passed through without being kept, so a caller can wrap the opening call
    // and still test its result.
    InternetHandle Keep(InternetHandle h) {
        if (h) handles_.push_back(h);
        return h;
    }

private:
    InternetApi& internet_;
    std::vector<InternetHandle> handles_;
};

// Connection and request for the URL under a root handle; 0 when either
// cannot be had. The secure flag, or the one that lets http follow a
// redirect up to https, goes with the URL's scheme.
InternetHandle OpenUrl(InternetApi& internet, HandleScope& scope, InternetHandle root,
                       std::string_view url, const UrlParts& parts, std::string_view verb,
                       std::uint32_t flags) {
    const InternetHandle connection =
        scope.Keep(internet.Connect(root, parts.host, parts.port, kInternetServiceHttp));
    if (!connection) return 0;
    flags |= IsHttps(url) ? kFlagSecure : kFlagIgnoreRedirectToHttps;
    return scope.Keep(internet.OpenRequest(connection, verb, parts.path, "HTTP/1.1", flags));
}

// Starts the outcome of a transfer to the URL afresh, so that nothing of an
// earlier one is left in it, whichever way this one ends.
TransferOutcome& FreshOutcome(TransferOutcome* given, TransferOutcome& local,
                              const UrlParts& parts) {
    TransferOutcome& outcome = given ? *given : local;
    outcome = {};
    outcome.host = parts.host;
    outcome.port = parts.port;
    outcome.failure = TransferFailure::BadAddress;  // until a request is sent
    outcome.detail = "no request could be made for the address";
    return outcome;
}

// An address with a control character (a CR LF decoded from a page's
// "&#13;&#10;", say) is refused before any request: it would reach the
// request's lines, the Referer among them.
bool Refused(std::string_view url, TransferOutcome& outcome) {
    // Changes only the detail: the BadAddress failure comes from FreshOutcome, which therefore has
    // to run first.
    for (const char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            outcome.detail = "the address holds a control character";
            return true;
        }
    }
    return false;
}

ByteSet ReadBody(InternetApi& internet, InternetHandle request) {
    ByteSet body;
    // The size available now is only a first guess for the storage; the loop below reads until a
    // read gives 0 bytes, whatever was announced. The huge-page advice needs that storage, so it
    // follows the reserve.
    body.reserve(internet.QueryDataAvailable(request));
    AdviseHugePages(body.data(), body.capacity());
    std::array<std::uint8_t, kReadChunk> buffer;
    for (;;) {
        const std::uint32_t n = internet.ReadFile(request, buffer.data(), kReadChunk);
        if (n == 0) break;
        body.insert(body.end(), buffer.begin(), buffer.begin() + n);
    }
    return body;
}

// A caller's sink, and how much it has been given.
struct CountedSink final : BodySink {
    BodySink* sink;
    // Exchange takes the body's size from here, since a streamed body leaves no bytes behind to
    // measure.
    std::uint64_t taken = 0;
    explicit CountedSink(BodySink* s) : sink(s) {}
    void Expect(std::uint64_t length) override { sink->Expect(length); }
    void Take(const std::uint8_t* data, std::size_t size) override {
        taken += size;
        sink->Take(data, size);
    }
};

// Sends the request and reads its body, noting how it went. With a sink,
// the body goes to it and none is returned.
ByteSet Exchange(InternetApi& internet, InternetHandle request, std::string_view headers,
                 const ByteSet& body, TransferOutcome& outcome,
                 std::atomic<std::uint64_t>* received, BodySink* sink) {
    // Counter and sink are attached before the send, because body bytes may arrive while it is
    // still running.
    if (received) internet.CountReceived(request, received);
    std::optional<CountedSink> counted;
    if (sink) internet.StreamBody(request, &counted.emplace(sink));
    const bool sent = internet.SendRequest(request, headers, body);
    // Read even when the send failed, so that whatever part of the body arrived still reaches the
    // caller.
    ByteSet bytes = ReadBody(internet, request);
    std::uint64_t streamed = 0;
    if (counted) {
        // The layer was given a pointer to the local counted sink, so it is taken back before that
        // sink goes out of scope.
        internet.StreamBody(request, nullptr);
        // What the layer kept rather than streamed.
        if (!bytes.empty()) counted->Take(bytes.data(), bytes.size());
        streamed = counted->taken;
        // Emptied so that the sum below counts nothing twice: with 3000 bytes streamed and 500
        // kept, the sink has taken 3500 and bytes adds 0.
        ByteSet().swap(bytes);
    }
    TransferOutcome layer = internet.RequestOutcome(request);
    outcome.failure = layer.failure;
    outcome.status = layer.status;
    // Without a host from the layer, the host and port of the URL asked for stay in place.
    if (!layer.host.empty()) {
        outcome.host = std::move(layer.host);
        outcome.port = layer.port;
    }
    outcome.detail = std::move(layer.detail);
    // A layer that says nothing of a failed send still failed it.
    if (!sent && outcome.failure == TransferFailure::None) {
        outcome.failure = TransferFailure::Broken;
        outcome.detail = "the request could not be sent";
    }
    outcome.bytesReceived = streamed + bytes.size();
    return bytes;
}

// The agent found here is given to the session's Open; the caller's own header line also stays in
// the block that HeaderBlock makes.
TextValue AgentFrom(std::string_view extraHeaders) {
    if (!ContainsText(extraHeaders, "User-Agent:", true)) return TextValue(DefaultUserAgent);
    TextValue agent = TrimBlanks(TextBetween(extraHeaders, "User-Agent:", kCrLf));
    if (agent.empty()) agent = TextAfterColon(extraHeaders);
    return agent;
}

TextValue HeaderBlock(std::string_view url, std::string_view extraHeaders,
                      const TextValue* cookies) {
    // The caller's lines come first, and a default is added only when its name is found nowhere in
    // the block. Each added line brings its CR LF in front, so the block ends without one, as the
    // caller's lines do.
    TextValue block(extraHeaders);
    if (block.empty()) {
        block = "Accept: */*";
    } else if (!ContainsText(block, "Accept:")) {
        block += "\r\nAccept: */*";
    }
    if (!ContainsText(block, "Referer:")) {
        block += "\r\nReferer: ";
        block += url;
    }
    if (!ContainsText(block, "Accept-Language:")) block += "\r\nAccept-Language: zh-cn";
    if (!ContainsText(block, "Content-Type:"))
        block += "\r\nContent-Type: application/x-www-form-urlencoded";
    if (cookies && !cookies->empty()) {
        block += "\r\nCookie: ";
        block += *cookies;
    }
    return block;
}

}  // namespace

// Only the part before the first semicolon is kept, so "Set-Cookie: a=1; path=/" followed by
// "Set-Cookie: b=2" gives "a=1; b=2". Attributes such as path or expiry are dropped.
TextValue HarvestCookies(std::string_view rawHeaders) {
    TextValue cookies;
    for (const TextValue& line : SplitText(rawHeaders, kCrLf)) {
        if (!ContainsText(line, "Set-Cookie")) continue;
        const TextValue item = ContainsText(line, ";")
                                   ? TrimBlanks(TextBetween(line, "Set-Cookie:", ";"))
                                   : TrimBlanks(RemoveAll(line, "Set-Cookie:", true));
        cookies += item;
        cookies += "; ";
    }
    // Takes off the last separator: "a=1; b=2; " goes from 10 characters to 8. With no cookie the
    // size is 0, and subtracting 2 would wrap around.
    cookies.resize(cookies.size() >= 2 ? cookies.size() - 2 : 0);
    return cookies;
}

ByteSet HttpFetch(std::string_view url, const HttpFetchOptions& options, InternetApi& internet) {
    int method = options.method.value_or(0);
    if (method < 0 || method > 2) method = 0;
    const std::string_view verb = kVerbs[static_cast<size_t>(method)];
    const bool secure = IsHttps(url);
    const TextValue agent = AgentFrom(options.extraHeaders);
    const UrlParts parts = SplitUrl(url);
    TransferOutcome local;
    TransferOutcome& outcome = FreshOutcome(options.outcome, local, parts);
    if (Refused(url, outcome)) return {};

    HandleScope scope(internet);
    InternetHandle root;
    if (options.proxy.empty()) {
        root = internet.Open(agent, kInternetOpenTypeDirect, std::nullopt, std::nullopt, 0);
    } else {
        // For an http URL "host:8080" becomes "http=host:8080", an entry for that scheme alone;
        // for https the caller's text goes as it is.
        const TextValue proxyText = secure ? options.proxy : "http=" + options.proxy;
        root = internet.Open(agent, kInternetOpenTypeProxy, proxyText, TextValue(), 0);
    }
    // From here to the send, an early return leaves the outcome at the BadAddress that
    // FreshOutcome set.
    if (!scope.Keep(root)) return {};
    std::uint32_t flags = kFlagReload | kFlagNeedFile;
    if (options.cookies) flags |= kFlagNoCookies;
    if (options.noRedirect) flags |= kFlagNoAutoRedirect;
    const InternetHandle request = OpenUrl(internet, scope, root, url, parts, verb, flags);
    if (!request) return {};

    const TextValue block = HeaderBlock(url, options.extraHeaders, options.cookies);
    ByteSet body;
    // A GET drops any post data given; POST and HEAD both send it, the bytes before the text.
    if (method != 0)
        body = !options.postBytes.empty() ? options.postBytes : TextToBytes(options.postText);
    body = Exchange(internet, request, block, body, outcome, options.received, options.sink);

    TextValue raw(kRawHeaderBuffer, ' ');
    internet.QueryInfo(request, kHttpQueryRawHeadersCrlf, raw.data(), kRawHeaderBuffer);
    // Cuts the buffer at the first zero byte. The string's own terminator bounds the search, so
    // the length cannot pass 5000 even if no zero was written.
    raw.resize(std::char_traits<char>::length(raw.c_str()));
    // Replacing the name with itself matters only for other spellings such as "set-cookie":
    // HarvestCookies looks for this one.
    raw = ReplaceAll(raw, "Set-Cookie", "Set-Cookie", true);

    TextValue harvested = HarvestCookies(raw);
    // The merge reads the harvested cookies, so it comes before they are moved out. The caller's
    // cookies receive the merged set, newCookies just those of this response.
    if (options.cookies) MergeCookies(*options.cookies, harvested);
    if (options.rawHeaders) *options.rawHeaders = std::move(raw);
    if (options.newCookies) *options.newCookies = std::move(harvested);
    return body;
}

ByteSet DownloadUrl(std::string_view url, InternetApi& internet, TransferOutcome* given) {
    const UrlParts parts = SplitUrl(url);
    TransferOutcome local;
    TransferOutcome& outcome = FreshOutcome(given, local, parts);
    // An empty URL ends with the outcome's initial BadAddress and its general detail.
    if (url.empty() || Refused(url, outcome)) return {};
    HandleScope scope(internet);
    const InternetHandle root = scope.Keep(
        internet.Open(DefaultUserAgent, kInternetOpenTypeDirect, std::nullopt, std::nullopt, 0));
    if (!root) return {};
    // No flag turns the platform's cookie store off or stops redirects here, unlike what
    // HttpFetch's options can ask for.
    const InternetHandle request = OpenUrl(internet, scope, root, url, parts, "GET", kFlagReload);
    if (!request) return {};
    return Exchange(internet, request, "Accept: */*", {}, outcome, nullptr, nullptr);
}

}  // namespace rivano
