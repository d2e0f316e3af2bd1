#pragma once

// Who listens on a loopback port: the bundled demo site, which answers a
// question of its own with its own words, or something else. A build for
// the demo site lists rooms only from the demo site itself.

#include <atomic>
#include <string_view>

namespace rivano {

// The path the demo site answers with kDemoSiteSignature, as the whole body
// of a 200 answer.
inline constexpr std::string_view kDemoSitePath = "/rivanotv-demo-site";
inline constexpr std::string_view kDemoSiteSignature = "rivanotv-demo-site 1\n";

enum class LoopbackSite {
    DemoSite,  // answered with the signature
    Nothing,   // nothing listens there
    Other,     // something answered, not as the demo site does
    Silent,    // something accepted the connection and said nothing in time
    Cut,       // `abort` was set first
};

// Asks 127.0.0.1:port for kDemoSitePath, waiting at most `boundMs` for the
// whole answer, and at most until `abort` is set.
LoopbackSite AskLoopbackSite(int port, int boundMs, const std::atomic<bool>* abort = nullptr);

}  // namespace rivano
