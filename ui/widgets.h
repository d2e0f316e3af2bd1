#pragma once

// The window toolkit's controls on Qt Widgets: frameless design windows that
// move when their background or a picture box is dragged, picture boxes,
// flat text buttons, the report-style room list and the embedded browser.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QMovie>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QWidget>

#include <string_view>

#include "ui/qt_text.h"
#include "ui/room_model.h"
#include "web/text.h"

class QBuffer;
class QPainter;

namespace rivano::ui {


// The design's "微软雅黑" with the installed CJK faces that stand in for it,
// in order of preference.
QFont DesignFont(int pixelHeight, bool bold);
const QStringList& CjkFallbackFamilies();

// Moves a top-level window by dragging: through the window system's own
// move where it offers one (X11 window managers, Wayland), by hand where
// it does not (a bare X server).
// Attach it to the window's background and its picture boxes; presses
// that a child accepts (buttons, the list, the browser) never reach it.
class WindowDrag : public QObject {
    Q_OBJECT
public:
    static void Attach(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> dragged_;
    QPoint offset_;
};

class DesignWindow : public QWidget {
    Q_OBJECT
public:
    DesignWindow(const QString& name, const QString& title, QSize size, bool escCloses);
    void CentreOnScreen();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool escCloses_;
};

// A picture decoded from bytes: a still image, or word that the bytes are
// a small animation, which a box plays itself.
struct DecodedPicture {
    QImage still;
    bool animated = false;
};
// Pictures past these bounds are given up rather than decoded: a server can
// make neither the memory nor the time a picture takes grow without end.
inline constexpr qint64 kMaxPictureBytes = qint64(128) << 20;  // of decoded pixels
inline constexpr int kMaxJpegScans = 100;  // a progressive JPEG has ten or so
// A site's animation plays only with frames of at most this; past it, it
// shows its first frame. (Every frame is decoded on the window's thread.)
inline constexpr qint64 kMaxAnimationPixels = 512 * 512;
// Safe on any thread. `keep`, when valid, is all of the picture that will
// ever show, from its top-left corner: the rest is dropped here. The
// program's own pictures animate at any size; a site's within the bound.
enum class Animation { WithinBound, AnySize };
DecodedPicture DecodePicture(const QByteArray& bytes, QSize keep = {},
                             Animation animation = Animation::WithinBound);

class PictureBox : public QWidget {
    Q_OBJECT
public:
    enum class Fit { OwnSizeAtTopLeft, Stretch };
    PictureBox(const QString& name, QWidget* parent, QRect windowRect, QColor background = {});

    void SetPixmap(const QPixmap& pixmap, Fit fit);
    // Decodes the bytes (GIF, animated GIF, JPEG, PNG, BMP, ICO); anything
    // undecodable leaves the background alone. For the program's own pictures:
    // an animation plays at any size.
    // `pixelRatio` says how many of the picture's pixels make one of the
    // box's: 2 for the program's own pictures drawn for scaled screens.
    void SetPictureBytes(const ByteSet& bytes, Fit fit = Fit::OwnSizeAtTopLeft,
                         qreal pixelRatio = 1.0);
    // What DecodePicture made of `bytes`; an animation plays from the bytes.
    void SetDecoded(const DecodedPicture& picture, const QByteArray& bytes,
                    Fit fit = Fit::OwnSizeAtTopLeft, qreal pixelRatio = 1.0);
    bool HasPicture() const { return !pixmap_.isNull() || movie_; }
    bool Animated() const { return movie_ != nullptr; }
    QPixmap CurrentPicture() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ClearPicture();

    QColor background_;
    QPixmap pixmap_;
    Fit fit_ = Fit::OwnSizeAtTopLeft;
    qreal pixelRatio_ = 1.0;
    QByteArray movieData_;
    QBuffer* movieBuffer_ = nullptr;
    QMovie* movie_ = nullptr;
};

// A flat button. Tab reaches it, a click does not move the focus to it;
// Enter or Space (and Down, on a button that opens a menu) does what its
// click does. Its focus frame is drawn only while the focus it has came
// from the keyboard: the focus Qt gives a window's first control when the
// window becomes active (as after the player's full screen) shows nothing.
class FlatButton : public QPushButton {
    Q_OBJECT
public:
    FlatButton(const QString& name, const QString& text, QWidget* parent, QRect windowRect,
               int pixelHeight, QColor textColour);
    void SetOpensMenu(bool opensMenu) { opensMenu_ = opensMenu; }
    // Whether the click under way is the mouse's (not a key's, nor an
    // assistive technology's press).
    bool ClickedByMouse() const { return byMouse_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool opensMenu_ = false;
    bool byMouse_ = false;
    bool keyboardFocus_ = false;  // the focus came by Tab or Shift+Tab
};

// The room list. Raises RowClicked for every left click in its client area,
// after the selection has followed the click, and for Enter or Space on a
// selected row; selection by keys alone raises nothing. Keys move between
// rooms only (the hidden columns are never current), and Tab leaves it.
// While it has no rows it can say why, centred in its empty area. Its rows
// are a RoomModel's; what reads them here sees every row taken in.
class ReportList : public QTableView {
    Q_OBJECT
public:
    ReportList(const QString& name, QWidget* parent, QRect windowRect);

    RoomModel& Rooms() { return *rooms_; }
    int RowCount();
    // A cell's text, whole.
    QString Text(int row, int column);
    // As much of it as the cell shows, cut short with an ellipsis: a
    // screen reader reads the title the screen shows, whatever its length.
    QString ShownText(int row, int column);
    void SelectRow(int row);

    // Empty texts take the message away. It is the list's accessible
    // description too, so that a screen reader reads it.
    void SetMessage(const QString& headline, const QString& detail);
    QString Message() const { return accessibleDescription(); }
    // What a screen reader is told, and reads after the rooms: the message,
    // or how many rooms the list took in last ("N 个房间"); none while
    // empty and silent.
    std::pair<QString, QString> Status() const { return {statusName_, statusDetail_}; }
    // Counts the times the list was emptied or filled anew.
    quint64 Generation() const { return generation_; }
    // Selects `row` and raises RowClicked, as a click on it does.
    void OpenRow(int row);

signals:
    void RowClicked();

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

private:
    void LayOutNow();
    void OnReset();
    void SetStatus(const QString& name, const QString& detail, bool isMessage);

    RoomModel* rooms_;
    bool pressed_ = false;
    QString headline_, detail_;
    QString statusName_, statusDetail_;
    bool statusIsMessage_ = false;
    bool keyboardFocus_ = false;  // the focus came by Tab or Shift+Tab
    quint64 generation_ = 0;
};

// A headline and a smaller line of detail, centred, in grey: what a pane
// shows in place of what it could not show.
void PaintMessage(QPainter& painter, QRect area, const QString& headline, const QString& detail);

// Tells assistive technologies that `widget`, a notification, or its
// `child` that is one, says something new, whether or not it was shown
// already.
void Announce(QWidget* widget, int child = -1);

// Places a child given in window coordinates inside its container.
void PlaceInWindowCoordinates(QWidget* child, QRect windowRect);

}  // namespace rivano::ui
