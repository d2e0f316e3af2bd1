#include "ui/widgets.h"

#include <QAuthenticator>
#include <QBuffer>
#include <QChildEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWindow>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "web/codepage.h"

namespace rivano::ui {
namespace {

// A page from a site we do not control opens no window of its own: its
// alerts show nothing, confirm and prompt answer "cancel", and no file is
// ever chosen. Leaving the page is always allowed, so that a page cannot
// keep the next room from opening.
class QuietPage final : public QWebEnginePage {
public:
    QuietPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
        connect(this, &QWebEnginePage::authenticationRequired, this,
                [](const QUrl&, QAuthenticator* a) { *a = QAuthenticator(); });
        connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
                [](const QUrl&, QAuthenticator* a, const QString&) { *a = QAuthenticator(); });
        connect(this, &QWebEnginePage::certificateError, this,
                [](QWebEngineCertificateError error) { error.rejectCertificate(); });
    }

protected:
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString& message) override {
        // The engine asks about leaving a page through this call, with its
        // own (translated) text.
        return message == QCoreApplication::translate(
                              "QWebEnginePage",
                              "Are you sure you want to leave this page? Changes that you made "
                              "may not be saved.");
    }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override {
        return false;
    }
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override {
        return {};
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}
    // Web navigation only, in the page and its frames, followed redirects
    // included: no other scheme is opened here or handed to the desktop.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        static const QStringList web = {QStringLiteral("http"), QStringLiteral("https"),
                                        QStringLiteral("about"), QStringLiteral("data"),
                                        QStringLiteral("blob")};
        return web.contains(url.scheme().toLower());
    }
};

// The program's own resources and files are not web content: no page
// loads them, as a frame, a redirect's target or a picture.
class GuestRequests final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QString scheme = info.requestUrl().scheme().toLower();
        if (scheme == QLatin1String("qrc") || scheme == QLatin1String("file")) info.block(true);
    }
};

// A page can make the client hold memory it has freed: a flood of titles or
// other messages from a page passes through the heap, and the allocator
// keeps what was freed. Once such a page has gone, what is held beyond a
// bound goes back to the system, on a thread of its own so that the
// window does not wait for it.
void GiveBackFreedHeap() {
#ifdef __GLIBC__
    static std::atomic<bool> running{false};
    if (running.exchange(true)) return;
    std::thread([] {
        constexpr size_t kHeld = size_t(64) << 20;
        if (mallinfo2().fordblks > kHeld) malloc_trim(0);
        running = false;
    }).detach();
#endif
}

const QColor kMessageHeadline(110, 110, 110);
const QColor kMessageDetail(150, 150, 150);

}  // namespace

void PaintMessage(QPainter& painter, QRect area, const QString& headline, const QString& detail) {
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    const QFont headlineFont = DesignFont(14, true), detailFont = DesignFont(12, false);
    const QRect headlineBox = QFontMetrics(headlineFont).boundingRect(area, flags, headline);
    const QRect detailBox = detail.isEmpty()
                                ? QRect()
                                : QFontMetrics(detailFont).boundingRect(area, flags, detail);
    constexpr int kGap = 6;
    const int height = headlineBox.height() + (detail.isEmpty() ? 0 : kGap + detailBox.height());
    QRect block = area;
    block.setTop(area.top() + std::max(0, (area.height() - height) / 2));
    painter.setFont(headlineFont);
    painter.setPen(kMessageHeadline);
    painter.drawText(block, flags, headline);
    if (detail.isEmpty()) return;
    block.setTop(block.top() + headlineBox.height() + kGap);
    painter.setFont(detailFont);
    painter.setPen(kMessageDetail);
    painter.drawText(block, flags, detail);
}

// Lies over the browser's page while the browser has something to say
// instead of it.
class MessageCover final : public QWidget {
public:
    explicit MessageCover(QWidget* browser) : QWidget(browser) {
        setObjectName(QStringLiteral("message"));
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
        hide();
    }
    void Show(const QString& headline, const QString& detail, std::function<void()> onClick) {
        headline_ = headline;
        detail_ = detail;
        onClick_ = std::move(onClick);
        setAccessibleName(headline);
        setAccessibleDescription(detail);
        setCursor(onClick_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setGeometry(parentWidget()->rect());
        raise();
        show();
        update();
    }
    QString Text() const { return isHidden() ? QString() : headline_ + u'\n' + detail_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        PaintMessage(painter, rect().adjusted(24, 0, -24, 0), headline_, detail_);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !onClick_) return;
        // Once: the click is spent on the one reload it asks for.
        const std::function<void()> click = std::exchange(onClick_, {});
        hide();
        click();
    }

private:
    QString headline_, detail_;
    std::function<void()> onClick_;
};

QString ToQt(std::string_view gbk) {
    const std::u16string units = GbkToUnits(gbk);
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

TextValue FromQt(const QString& text) {
    return UnitsToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                          static_cast<size_t>(text.size())));
}

const QStringList& CjkFallbackFamilies() {
    // Where the design's face is missing (every Linux desktop), these stand
    // in for it, first installed first. The room list's GB2312 request maps
    // to the same faces.
    static const QStringList families = {
        QStringLiteral("Microsoft YaHei"),    QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Source Han Sans SC"), QStringLiteral("WenQuanYi Micro Hei"),
        QStringLiteral("WenQuanYi Zen Hei"),  QStringLiteral("Droid Sans Fallback"),
    };
    return families;
}

QFont DesignFont(int pixelHeight, bool bold) {
    QFont font;
    QStringList families{QStringLiteral("微软雅黑")};
    families += CjkFallbackFamilies();
    font.setFamilies(families);
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

void PlaceInWindowCoordinates(QWidget* child, QRect windowRect) {
    QWidget* parent = child->parentWidget();
    const QPoint origin =
        parent && !parent->isWindow() ? parent->mapTo(parent->window(), QPoint(0, 0)) : QPoint();
    child->setGeometry(windowRect.translated(-origin));
}

void WindowDrag::Attach(QWidget* widget) {
    static WindowDrag* drag = new WindowDrag;  // one for the process; a drag is one at a time
    widget->installEventFilter(drag);
}

bool WindowDrag::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (e->button() != Qt::LeftButton) return false;
            QWidget* top = widget->window();
            dragged_ = nullptr;
            if (top->windowHandle() && top->windowHandle()->startSystemMove()) return true;
            dragged_ = top;
            offset_ = e->globalPosition().toPoint() - top->pos();
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (!dragged_ || !(e->buttons() & Qt::LeftButton)) return false;
            dragged_->move(e->globalPosition().toPoint() - offset_);
            return true;
        }
        case QEvent::MouseButtonRelease:
            dragged_ = nullptr;
            return false;
        default:
            return false;
    }
}

DesignWindow::DesignWindow(const QString& name, const QString& title, QSize size, bool escCloses)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), escCloses_(escCloses) {
    setObjectName(name);
    setWindowTitle(title);
    setFixedSize(size);
    setAttribute(Qt::WA_DeleteOnClose);
    WindowDrag::Attach(this);
}

void DesignWindow::CentreOnScreen() {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void DesignWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (escCloses_) close();
        return;  // never passed on: Esc means nothing else here
    }
    QWidget::keyPressEvent(event);
}

PictureBox::PictureBox(const QString& name, QWidget* parent, QRect windowRect, QColor background)
    : QWidget(parent), background_(background) {
    setObjectName(name);
    PlaceInWindowCoordinates(this, windowRect);
    WindowDrag::Attach(this);
}

void PictureBox::ClearPicture() {
    pixmap_ = QPixmap();
    if (movie_) {
        movie_->stop();
        delete movie_;
        movie_ = nullptr;
    }
    delete movieBuffer_;
    movieBuffer_ = nullptr;
    movieData_.clear();
}

void PictureBox::SetPixmap(const QPixmap& pixmap, Fit fit) {
    ClearPicture();
    pixelRatio_ = pixmap.devicePixelRatio();
    pixmap_ = pixmap;
    fit_ = fit;
    update();
}

namespace {

// Scans in a JPEG: each starts with the marker FF DA, which the coded data
// never holds (a coded FF is followed by 00 or a restart number).
int JpegScans(const QByteArray& bytes) {
    int scans = 0;
    for (qsizetype i = bytes.indexOf("\xFF\xDA"); i >= 0; i = bytes.indexOf("\xFF\xDA", i + 2))
        if (++scans > kMaxJpegScans) break;
    return scans;
}

}  // namespace

bool QuickToDecode(const QByteArray& bytes) {
    if (bytes.size() > (512 << 10)) return false;
    if (bytes.startsWith("\xFF\xD8") && JpegScans(bytes) > 12) return false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    return size.isValid() && qint64(size.width()) * size.height() <= 1000 * 1000 &&
           !reader.supportsAnimation();
}

DecodedPicture DecodePicture(const QByteArray& bytes, QSize keep) {
    if (bytes.isEmpty()) return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (bytes.startsWith("\xFF\xD8") && JpegScans(bytes) > kMaxJpegScans) return {};
    if (reader.supportsAnimation() && reader.imageCount() != 1) return {QImage(), true};
    // A picture that claims more pixels than the bound is refused before
    // its memory is taken.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > kMaxPictureBytes) return {};
    QImage image = reader.read();
    if (keep.isValid() && !image.isNull() &&
        (image.width() > keep.width() || image.height() > keep.height()))
        image = image.copy(QRect(QPoint(0, 0), keep).intersected(image.rect()));
    return {std::move(image), false};
}

void PictureBox::SetPictureBytes(const ByteSet& bytes, Fit fit, qreal pixelRatio) {
    const QByteArray copy(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<qsizetype>(bytes.size()));
    SetDecoded(DecodePicture(copy), copy, fit, pixelRatio);
}

void PictureBox::SetDecoded(const DecodedPicture& picture, const QByteArray& bytes, Fit fit,
                            qreal pixelRatio) {
    ClearPicture();
    fit_ = fit;
    pixelRatio_ = pixelRatio;
    if (picture.animated) {
        movieData_ = bytes;
        movieBuffer_ = new QBuffer(&movieData_, this);
        movieBuffer_->open(QIODevice::ReadOnly);
        movie_ = new QMovie(movieBuffer_, QByteArray(), this);
        if (movie_->isValid()) {
            connect(movie_, &QMovie::frameChanged, this, qOverload<>(&QWidget::update));
            movie_->start();
        } else {
            ClearPicture();
        }
    } else if (!picture.still.isNull()) {
        pixmap_ = QPixmap::fromImage(picture.still);
        pixmap_.setDevicePixelRatio(pixelRatio_);
    }
    update();
}

QPixmap PictureBox::CurrentPicture() const {
    if (!movie_) return pixmap_;
    QPixmap frame = movie_->currentPixmap();
    frame.setDevicePixelRatio(pixelRatio_);
    return frame;
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (background_.isValid()) painter.fillRect(rect(), background_);
    const QPixmap picture = CurrentPicture();
    if (picture.isNull()) return;
    if (fit_ == Fit::Stretch) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(rect(), picture);
    } else {
        painter.drawPixmap(QPoint(0, 0), picture);
    }
}

FlatButton::FlatButton(const QString& name, const QString& text, QWidget* parent, QRect windowRect,
                       int pixelHeight, QColor textColour)
    : QPushButton(text, parent) {
    setObjectName(name);
    setAccessibleName(text);
    PlaceInWindowCoordinates(this, windowRect);
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setFont(DesignFont(pixelHeight, true));
    // Flat, borderless, the background of whatever lies beneath; only the
    // text colour reacts to the pointer.
    setStyleSheet(
        QStringLiteral(
            "QPushButton { border: none; background: transparent; padding: 0; color: %1; }"
            "QPushButton:hover, QPushButton:pressed { color: rgb(170, 170, 170); }"
            "QPushButton:disabled { color: rgb(190, 190, 190); }")
            .arg(textColour.name()));
}

ReportList::ReportList(const QString& name, QWidget* parent, QRect windowRect)
    : QTableWidget(parent) {
    setObjectName(name);
    setAccessibleName(QStringLiteral("Rooms"));
    PlaceInWindowCoordinates(this, windowRect);
    setColumnCount(4);
    setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("所属房间"),
                               QStringLiteral("地址"), QStringLiteral("房间")});
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setMinimumSectionSize(0);
    const int widths[] = {0, 165, 0, 0};
    for (int c = 0; c < 4; ++c) setColumnWidth(c, widths[c]);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(18);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setShowGrid(true);
    setWordWrap(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setFont(DesignFont(12, true));
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, QColor(0, 136, 255));
    // No highlight while the list lacks the focus.
    p.setColor(QPalette::Inactive, QPalette::Highlight, Qt::white);
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(0, 136, 255));
    setPalette(p);
}

void ReportList::SetMessage(const QString& headline, const QString& detail) {
    headline_ = headline;
    detail_ = detail;
    setAccessibleDescription(detail.isEmpty() ? headline : headline + u'\n' + detail);
    viewport()->update();
}

void ReportList::paintEvent(QPaintEvent* event) {
    QTableWidget::paintEvent(event);
    if (rowCount() > 0 || headline_.isEmpty()) return;
    QPainter painter(viewport());
    PaintMessage(painter, viewport()->rect().adjusted(12, 0, -12, 0), headline_, detail_);
}

void ReportList::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    if (pressed_ && !indexAt(event->position().toPoint()).isValid()) {
        // A click below the rows leaves nothing selected.
        clearSelection();
        setCurrentIndex(QModelIndex());
    }
    QTableWidget::mousePressEvent(event);
}

void ReportList::mouseReleaseEvent(QMouseEvent* event) {
    QTableWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && pressed_) {
        pressed_ = false;
        emit clicked4();
    }
}

namespace {

// A profile and its page, made as every Browser has them.
struct EngineParts {
    QWebEngineProfile* profile = nullptr;
    QWebEnginePage* page = nullptr;
};

EngineParts MakeEngineParts() {
    auto* profile = new QWebEngineProfile;
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    // Live players are not worth caching; a small cache keeps a long
    // session from growing with every room watched.
    profile->setHttpCacheMaximumSize(4 * 1024 * 1024);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setUrlRequestInterceptor(new GuestRequests(profile));
    auto* page = new QuietPage(profile, nullptr);
    QWebEngineSettings* s = page->settings();
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    // No URL of another scheme goes to the desktop's opener, gesture or not.
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    // A peer connection gathers no local or private addresses.
    s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    // A failed load says so in the program's own words (Browser::ShowMessage).
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    return {profile, page};
}

EngineParts g_prepared;

void DropPrepared() {
    // The page must go before the profile it belongs to.
    delete std::exchange(g_prepared.page, nullptr);
    delete std::exchange(g_prepared.profile, nullptr);
}

}  // namespace

void Browser::Prepare() {
    if (g_prepared.profile) return;
    g_prepared = MakeEngineParts();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, &DropPrepared,
                     Qt::SingleShotConnection);
}

Browser::Browser(const QString& name, QWidget* parent, QRect windowRect) : QWebEngineView(parent) {
    setObjectName(name);
    PlaceInWindowCoordinates(this, windowRect);
    EngineParts parts = std::exchange(g_prepared, {});
    if (!parts.profile) parts = MakeEngineParts();
    profile_ = parts.profile;
    profile_->setParent(this);
    parts.page->setParent(this);
    setPage(parts.page);
    cover_ = new MessageCover(this);
    connect(parts.page, &QWebEnginePage::loadingChanged, this, &Browser::OnLoadingChanged);
    connect(parts.page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                OnRendererGone(status);
            });
}

void Browser::ShowMessage(const QString& headline, const QString& detail, bool reloads) {
    cover_->Show(headline, detail, reloads ? std::function<void()>([this] { reload(); })
                                           : std::function<void()>());
}

QString Browser::Message() const {
    return cover_->Text();
}

void Browser::OnLoadingChanged(const QWebEngineLoadingInfo& info) {
    // The page before is gone once the next has loaded.
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) GiveBackFreedHeap();
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
    const QUrl url = info.url();
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) return;
    // -3 is the engine's "aborted": a load given up for the next address.
    if (info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain ||
        info.errorCode() == -3)
        return;
    const QString where = url.host() + u':' + QString::number(url.port(url.scheme() == u"https" ? 443 : 80));
    ShowMessage(QStringLiteral("播放器页面没有打开"),
                where + QStringLiteral(" · ") + info.errorString());
}

void Browser::OnRendererGone(int status) {
    if (status == QWebEnginePage::NormalTerminationStatus) return;
    ShowMessage(QStringLiteral("播放器停止了"),
                QStringLiteral("播放器的进程意外结束。点击这里重新加载"), true);
}

bool Browser::event(QEvent* event) {
    // The view's own dialogs that no page hook reaches (the colour picker,
    // permission questions) are never put on screen and are cancelled as
    // soon as their own loop runs.
    if (event->type() == QEvent::ChildPolished) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        // The view makes its drawing surface anew now and then (a new
        // renderer): the message stays above it.
        if (cover_ && child != cover_ && child->isWidgetType()) cover_->raise();
        if (auto* dialog = qobject_cast<QDialog*>(child)) {
            dialog->setAttribute(Qt::WA_DontShowOnScreen);
            QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
        }
    }
    return QWebEngineView::event(event);
}

Browser::~Browser() {
    // The page must go before the profile it belongs to.
    delete page();
}

void Browser::Navigate(const QString& url) {
    cover_->hide();
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (address.isValid() &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        setUrl(address);
    } else {
        setUrl(QUrl(QStringLiteral("about:blank")));
    }
}

}  // namespace rivano::ui
