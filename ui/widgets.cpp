#include "ui/widgets.h"

#include <QAccessible>
#include <QBuffer>
#include <QCursor>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <utility>

#include "web/codepage.h"

namespace rivano::ui {
namespace {

// Both read at 4.5:1 or better on the panes' white (5.1:1 and 4.7:1).
const QColor kMessageHeadline(110, 110, 110);
const QColor kMessageDetail(115, 115, 115);
// The focus frame of the program's own controls: 2 pixels of this colour,
// at least 4.5:1 against the white and the light grey they stand on.
const QColor kFocusFrame(0, 102, 204);

// Focus the keyboard moved here, as Tab and Shift+Tab do.
bool ByTab(const QFocusEvent* event) {
    return event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
}

// The events that are input: mouse, wheel, keys, shortcuts, context menus,
// touch.
bool IsInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            return true;
        default:
            return false;
    }
}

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
    // On a desktop of several screens, the one the user works on: where
    // the pointer is.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // A window larger than the screen (a scaled desktop on a small one)
        // keeps its top-left corner, the top strip's start, on the screen.
        const QPoint centred = area.center() - QPoint(width() / 2, height() / 2);
        move(std::max(centred.x(), area.left()), std::max(centred.y(), area.top()));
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

// The pixels a decoder makes for each frame. The reader gives a GIF's
// first frame's size, but every frame is decoded onto the whole logical
// screen its header names.
QSize PictureSize(const QByteArray& bytes, QImageReader& reader) {
    const QSize size = reader.size();
    if (!bytes.startsWith("GIF8") || bytes.size() < 10) return size;
    const auto byte = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
    const QSize screen(byte(6) | byte(7) << 8, byte(8) | byte(9) << 8);
    return size.isValid() ? size.expandedTo(screen) : screen;
}

}  // namespace

DecodedPicture DecodePicture(const QByteArray& bytes, QSize keep, Animation animation) {
    if (bytes.isEmpty()) return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The picture boxes' formats alone, whatever else the toolkit's plugins
    // read: a vector picture (SVG, compressed or not) is drawn from a
    // document of any size and time, which no pixel bound limits.
    static const QByteArrayList kFormats = {"bmp", "ico", "gif", "jpeg", "png"};
    if (!kFormats.contains(reader.format())) return {};
    if (bytes.startsWith("\xFF\xD8") && JpegScans(bytes) > kMaxJpegScans) return {};
    const QSize size = PictureSize(bytes, reader);
    // An animation plays on the window's thread, a frame at a time: only
    // one whose frames are small enough to decode there in a moment. Any
    // other shows its first frame, decoded as a still is, within its bounds.
    if (reader.supportsAnimation() && reader.imageCount() != 1 &&
        (animation == Animation::AnySize ||
         (size.isValid() && qint64(size.width()) * size.height() <= kMaxAnimationPixels)))
        return {QImage(), true};
    // A picture that claims more pixels than the bound is refused before
    // its memory is taken.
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
    SetDecoded(DecodePicture(copy, {}, Animation::AnySize), copy, fit, pixelRatio);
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
    setFocusPolicy(Qt::TabFocus);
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

void FlatButton::mouseReleaseEvent(QMouseEvent* event) {
    // The click may end the window, and the button with it.
    const QPointer<FlatButton> self(this);
    byMouse_ = true;
    QPushButton::mouseReleaseEvent(event);
    if (self) byMouse_ = false;
}

void FlatButton::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool activates = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space ||
                           (opensMenu_ && key == Qt::Key_Down);
    if (!activates || event->modifiers() & ~Qt::KeypadModifier) {
        QPushButton::keyPressEvent(event);
        return;
    }
    if (event->isAutoRepeat()) return;
    click();
}

// Space acts on its press, as Enter does: its release has nothing left to do.
void FlatButton::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) return;
    QPushButton::keyReleaseEvent(event);
}

void FlatButton::focusInEvent(QFocusEvent* event) {
    if (ByTab(event)) keyboardFocus_ = true;
    QPushButton::focusInEvent(event);
}

// Kept while the window is away or a menu is up: the focus comes back there.
void FlatButton::focusOutEvent(QFocusEvent* event) {
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        keyboardFocus_ = false;
    QPushButton::focusOutEvent(event);
}

void FlatButton::paintEvent(QPaintEvent* event) {
    QPushButton::paintEvent(event);
    if (!hasFocus() || !keyboardFocus_) return;
    QPainter painter(this);
    painter.setPen(QPen(kFocusFrame, 2));
    painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

ReportList::ReportList(const QString& name, QWidget* parent, QRect windowRect)
    : QTableView(parent),
      rooms_(new RoomModel({QStringLiteral("序号"), QStringLiteral("所属房间"),
                            QStringLiteral("地址"), QStringLiteral("房间")},
                           this)) {
    setObjectName(name);
    setAccessibleName(QStringLiteral("房间列表"));
    PlaceInWindowCoordinates(this, windowRect);
    setModel(rooms_);
    // A list emptied or filled is laid out at once, its scroll bar shown or
    // hidden, where the view would leave that for the next turns of the
    // loop: the paint that follows is the only one, and a window composed
    // through OpenGL pays for every frame it shows.
    connect(rooms_, &QAbstractItemModel::rowsInserted, this, &ReportList::LayOutNow);
    connect(rooms_, &QAbstractItemModel::modelReset, this, &ReportList::LayOutNow);
    connect(rooms_, &QAbstractItemModel::modelReset, this, &ReportList::OnReset);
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
    // Tab leaves the list; arrows move in it.
    setTabKeyNavigation(false);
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

// Input meets every row taken in, however many the view has been told of
// yet, so that a click lands on the rows the list holds.
bool ReportList::event(QEvent* event) {
    if (IsInput(event->type())) rooms_->Publish();
    return QTableView::event(event);
}

bool ReportList::viewportEvent(QEvent* event) {
    if (IsInput(event->type())) rooms_->Publish();
    return QTableView::viewportEvent(event);
}

int ReportList::RowCount() {
    rooms_->Publish();
    return rooms_->rowCount();
}

QString ReportList::Text(int row, int column) {
    return ToQt(rooms_->Cell(row, column));
}

QString ReportList::ShownText(int row, int column) {
    // The view's delegate keeps a focus frame's margin and a pixel each side.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return fontMetrics().elidedText(Text(row, column), textElideMode(),
                                    columnWidth(column) - 2 * margin);
}

void ReportList::SelectRow(int row) {
    rooms_->Publish();
    QTableView::selectRow(row);
}

void ReportList::LayOutNow() {
    executeDelayedItemsLayout();
    updateGeometries();
}

void ReportList::SetMessage(const QString& headline, const QString& detail) {
    headline_ = headline;
    detail_ = detail;
    setAccessibleDescription(detail.isEmpty() ? headline : headline + u'\n' + detail);
    viewport()->update();
    if (!headline.isEmpty() || statusIsMessage_) SetStatus(headline, detail, true);
}

void ReportList::OnReset() {
    ++generation_;
    const int rows = rooms_->Rows();
    SetStatus(rows > 0 ? QStringLiteral("%1 个房间").arg(rows) : QString(), {}, false);
}

void ReportList::SetStatus(const QString& name, const QString& detail, bool isMessage) {
    if (name == statusName_ && detail == statusDetail_) return;
    statusName_ = name;
    statusDetail_ = detail;
    statusIsMessage_ = isMessage && !name.isEmpty();
    // After the rooms: the child the list's accessible interface gives it.
    if (!name.isEmpty()) Announce(this, rooms_->rowCount());
}

void ReportList::OpenRow(int row) {
    SelectRow(row);
    emit RowClicked();
}

// The list's accessible interface has a child a room: assistive
// technologies hear of the current and selected room by that child, not
// by the table's cell Qt would name.
void ReportList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QAbstractItemView::currentChanged(current, previous);
    if (!QAccessible::isActive() || !current.isValid() || !hasFocus()) return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(current.row());
    QAccessible::updateAccessibility(&focus);
}

void ReportList::selectionChanged(const QItemSelection& selected,
                                  const QItemSelection& deselected) {
    QAbstractItemView::selectionChanged(selected, deselected);
    if (!QAccessible::isActive() || selected.isEmpty()) return;
    QAccessibleEvent chosen(this, QAccessible::Selection);
    chosen.setChild(selected.indexes().first().row());
    QAccessible::updateAccessibility(&chosen);
}

void ReportList::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (rooms_->rowCount() > 0) return;
    QPainter painter(viewport());
    if (!headline_.isEmpty())
        PaintMessage(painter, viewport()->rect().adjusted(12, 0, -12, 0), headline_, detail_);
    // With rooms, the current one shows where the keys are; without, the
    // list itself does, as a button does.
    if (hasFocus() && keyboardFocus_) {
        painter.setPen(QPen(kFocusFrame, 2));
        painter.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
    }
}

// Keys move between rooms, in the one column of titles.
QModelIndex ReportList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const int rows = rooms_->rowCount();
    if (rows == 0) return {};
    switch (action) {
        case MoveHome:
            return rooms_->index(0, 1);
        case MoveEnd:
            return rooms_->index(rows - 1, 1);
        case MoveLeft:
        case MoveRight:
        case MoveNext:
        case MovePrevious:
            return currentIndex().isValid() ? rooms_->index(currentIndex().row(), 1)
                                            : rooms_->index(0, 1);
        default:
            break;
    }
    const QModelIndex to = QTableView::moveCursor(action, modifiers);
    return to.isValid() ? rooms_->index(to.row(), 1) : to;
}

// Enter or Space opens the selected room, as a click on it does.
void ReportList::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        if (!event->isAutoRepeat() && selectionModel()->hasSelection()) emit RowClicked();
        return;
    }
    QTableView::keyPressEvent(event);
}

// Reached by Tab, the list shows where it stands: its current room, the
// first when none is.
void ReportList::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    if (ByTab(event)) keyboardFocus_ = true;
    viewport()->update();
    if (rooms_->rowCount() == 0) return;
    if (ByTab(event)) {
        const QModelIndex current = currentIndex();
        setCurrentIndex(rooms_->index(current.isValid() ? current.row() : 0, 1));
    }
    // A screen reader hears of the list's focus after this, and would then
    // say the list alone: it hears of the current room after that.
    QMetaObject::invokeMethod(this, [this] {
        const QModelIndex current = currentIndex();
        if (!QAccessible::isActive() || !current.isValid() || !hasFocus()) return;
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(current.row());
        QAccessible::updateAccessibility(&focus);
    }, Qt::QueuedConnection);
}

void ReportList::focusOutEvent(QFocusEvent* event) {
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        keyboardFocus_ = false;
    viewport()->update();
    QTableView::focusOutEvent(event);
}

void ReportList::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    if (pressed_ && !indexAt(event->position().toPoint()).isValid()) {
        // A click below the rows leaves nothing selected.
        clearSelection();
        setCurrentIndex(QModelIndex());
    }
    QTableView::mousePressEvent(event);
}

void ReportList::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && pressed_) {
        pressed_ = false;
        emit RowClicked();
    }
}

void Announce(QWidget* widget, int child) {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent shown(widget, QAccessible::ObjectShow);
    shown.setChild(child);
    QAccessible::updateAccessibility(&shown);
}

}  // namespace rivano::ui
