#include "ui/accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <QWindow>

#include <utility>

#include "ui/widgets.h"

namespace rivano::ui {
namespace {

// The widgets marked as notifications. Known by address: the factory is
// asked about objects of every class, the toolkit's private ones among
// them, and reads nothing of an object it does not know.
QSet<const QObject*>& Notifications() {
    static QSet<const QObject*> marked;
    return marked;
}

// The state of something said: nothing but whether it still stands.
QAccessible::State StandingOnly(bool valid) {
    QAccessible::State s;
    s.invalid = !valid;
    return s;
}

// Something read that is no widget of its own, and has no children: a room
// of the list, or what a window said.
class LeafAccessible : public QAccessibleInterface {
public:
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
};

// A child of the room list.
class ListChildAccessible : public LeafAccessible {
public:
    explicit ListChildAccessible(ReportList* list) : list_(list) {}
    QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return list_ ? QAccessible::queryAccessibleInterface(list_.data()) : nullptr;
    }

protected:
    QPointer<ReportList> list_;
};

// One room of the list, read as its title. It stands for a row of the
// rows the list had when it was made: once the list is emptied or filled
// anew, it is no longer valid.
class RoomAccessible final : public ListChildAccessible, public QAccessibleActionInterface {
public:
    RoomAccessible(ReportList* list, int row)
        : ListChildAccessible(list), row_(row), rows_(list->Generation()) {}

    bool isValid() const override {
        return list_ && list_->Generation() == rows_ && row_ < list_->Rooms().rowCount();
    }
    // Its title, and where it is among the rooms.
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name) return list_->ShownText(row_, 1);
        if (t == QAccessible::Description)
            return QStringLiteral("第 %1 个，共 %2 个").arg(row_ + 1).arg(list_->Rooms().rowCount());
        return {};
    }
    QRect rect() const override {
        if (!isValid()) return {};
        QRect r = list_->visualRect(list_->Rooms().index(row_, 1));
        r.moveTopLeft(list_->viewport()->mapToGlobal(r.topLeft()));
        return r;
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        s.selectable = s.focusable = true;
        s.selected = list_->selectionModel()->isRowSelected(row_, {});
        s.focused = list_->hasFocus() && list_->currentIndex().row() == row_;
        if (!list_->viewport()->rect().intersects(list_->visualRect(list_->Rooms().index(row_, 1))))
            s.offscreen = s.invisible = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    // Pressing a room does what its click does.
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid()) list_->OpenRow(row_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    int row_;
    quint64 rows_;
};

// What the list says while it has no rooms, or how many it took in last:
// read after the rooms, spoken as it appears. Each thing said is an object
// of its own, so that no screen reader reads an earlier text it kept.
class ListStatusAccessible final : public ListChildAccessible {
public:
    explicit ListStatusAccessible(ReportList* list)
        : ListChildAccessible(list), said_(list->Status()) {}
    bool isValid() const override { return list_ && list_->Status() == said_; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return said_.first;
        if (t == QAccessible::Description) return said_.second;
        return {};
    }
    QRect rect() const override {
        if (!list_) return {};
        return QRect(list_->viewport()->mapToGlobal(QPoint(0, 0)), list_->viewport()->size());
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override { return StandingOnly(isValid()); }

private:
    const std::pair<QString, QString> said_;
};

// The room list: a list of titles, never the hidden addresses, with its
// status last. The rooms' interfaces are made as they are asked for, and
// let go once the list is emptied or filled anew.
class RoomListAccessible final : public QAccessibleWidget {
public:
    explicit RoomListAccessible(ReportList* list) : QAccessibleWidget(list, QAccessible::List) {}

    int childCount() const override { return Rooms() + (HasStatus() ? 1 : 0); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        Refresh();
        if (index == Rooms()) {
            QAccessibleInterface* said =
                status_ ? QAccessible::accessibleInterface(status_) : nullptr;
            if (said && !said->isValid())
                QAccessible::deleteAccessibleInterface(std::exchange(status_, 0));
            return Cached(status_, [this] { return new ListStatusAccessible(List()); });
        }
        return Cached(rooms_[index], [this, index] { return new RoomAccessible(List(), index); });
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        if (child->role() == QAccessible::Notification) return HasStatus() ? Rooms() : -1;
        Refresh();
        const QAccessible::Id id = QAccessible::uniqueId(const_cast<QAccessibleInterface*>(child));
        for (auto it = rooms_.cbegin(); it != rooms_.cend(); ++it)
            if (it.value() == id) return it.key();
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QModelIndex at = List()->indexAt(List()->viewport()->mapFromGlobal(QPoint(x, y)));
        return at.isValid() ? child(at.row()) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = List()->currentIndex();
        return List()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description) return List()->Message();
        return QAccessibleWidget::text(t);
    }

private:
    ReportList* List() const { return static_cast<ReportList*>(widget()); }
    int Rooms() const { return List()->Rooms().rowCount(); }
    bool HasStatus() const { return !List()->Status().first.isEmpty(); }

    // Lets go of the rooms of rows the list no longer has.
    void Refresh() const {
        if (generation_ == List()->Generation()) return;
        generation_ = List()->Generation();
        for (const QAccessible::Id id : std::as_const(rooms_))
            QAccessible::deleteAccessibleInterface(id);
        rooms_.clear();
    }
    template <typename Make>
    static QAccessibleInterface* Cached(QAccessible::Id& id, Make make) {
        if (QAccessibleInterface* known = id ? QAccessible::accessibleInterface(id) : nullptr)
            return known;
        QAccessibleInterface* made = make();
        id = QAccessible::registerAccessibleInterface(made);
        return made;
    }

    mutable QHash<int, QAccessible::Id> rooms_;
    mutable QAccessible::Id status_ = 0;
    mutable quint64 generation_ = 0;
};

// The program as a screen reader lists it: its windows on screen, an open
// menu among them, not the hidden ones the toolkit keeps (the browser's
// drawing surfaces make top-level windows of their own, never shown). A
// tooltip is read with what it belongs to.
class ProgramAccessible final : public QAccessibleApplication {
public:
    int childCount() const override { return static_cast<int>(Shown().size()); }
    QAccessibleInterface* child(int index) const override {
        const QObjectList shown = Shown();
        if (index < 0 || index >= shown.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(shown[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child ? static_cast<int>(Shown().indexOf(child->object())) : -1;
    }

private:
    static QObjectList Shown() {
        QObjectList shown;
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (!window->isVisible() || window->type() == Qt::ToolTip) continue;
            QAccessibleInterface* root = window->accessibleRoot();
            if (root && root->object()) shown.append(root->object());
        }
        return shown;
    }
};

// What a window said last (Say), and which saying that is.
struct Said {
    QString text;
    quint64 serial = 0;
    QAccessible::Id id = 0;  // its interface, once asked for
};

QHash<const QObject*, Said>& SaidBy() {
    static QHash<const QObject*, Said> said;
    return said;
}

// What a window said last, read after its controls. Each saying is an
// object of its own, as the list's status is.
class SaidAccessible final : public LeafAccessible {
public:
    SaidAccessible(QWidget* window, quint64 serial) : window_(window), serial_(serial) {}
    bool isValid() const override {
        return window_ && SaidBy().value(window_).serial == serial_;
    }
    QWindow* window() const override { return window_ ? window_->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return window_ ? QAccessible::queryAccessibleInterface(window_.data()) : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        return isValid() && t == QAccessible::Name ? SaidBy().value(window_).text : QString();
    }
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override { return StandingOnly(isValid()); }

private:
    QPointer<QWidget> window_;
    quint64 serial_;
};

// A design window, with what it said last after its controls. While a menu
// of the program is open the window is not the active one to a screen
// reader, whatever the toolkit keeps as its active window: the toolkit
// tells the screen reader of the window's activity as the menu takes the
// keyboard, and a window still active then is announced again, between the
// menu's items.
class WindowAccessible final : public QAccessibleWidget {
public:
    explicit WindowAccessible(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (QApplication::activePopupWidget()) s.active = false;
        return s;
    }
    int childCount() const override { return Controls() + (SaidBy().contains(widget()) ? 1 : 0); }
    QAccessibleInterface* child(int index) const override {
        if (index != Controls() || !SaidBy().contains(widget()))
            return QAccessibleWidget::child(index);
        Said& said = SaidBy()[widget()];
        if (QAccessibleInterface* known = said.id ? QAccessible::accessibleInterface(said.id) : nullptr;
            known && known->isValid())
            return known;
        if (said.id) QAccessible::deleteAccessibleInterface(said.id);
        auto* made = new SaidAccessible(widget(), said.serial);
        said.id = QAccessible::registerAccessibleInterface(made);
        return made;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child && !child->object() && child->role() == QAccessible::Notification)
            return SaidBy().contains(widget()) ? Controls() : -1;
        return QAccessibleWidget::indexOfChild(child);
    }

private:
    int Controls() const { return QAccessibleWidget::childCount(); }
};

QAccessibleInterface* Factory(const QString& key, QObject* object) {
    if (object == qApp && key == QLatin1String("QApplication")) return new ProgramAccessible;
    if (key == QLatin1String(DesignWindow::staticMetaObject.className()))
        return new WindowAccessible(static_cast<QWidget*>(object));
    // A picture that means something (the logo, the cover) is read as one.
    if (key == QLatin1String(PictureBox::staticMetaObject.className()) &&
        !static_cast<QWidget*>(object)->accessibleName().isEmpty())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
    if (key == QLatin1String(ReportList::staticMetaObject.className()))
        return new RoomListAccessible(static_cast<ReportList*>(object));
    if (Notifications().contains(object))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    return nullptr;
}

}  // namespace

void InstallAccessibility() {
    QAccessible::installFactory(&Factory);
}

void MarkNotification(QWidget* widget) {
    Notifications().insert(widget);
    QObject::connect(widget, &QObject::destroyed, widget,
                     [](QObject* gone) { Notifications().remove(gone); });
}

void Say(QWidget* window, const QString& text) {
    if (!window) return;
    if (!SaidBy().contains(window))
        QObject::connect(window, &QObject::destroyed, window, [](QObject* gone) {
            if (const QAccessible::Id id = SaidBy().take(gone).id)
                QAccessible::deleteAccessibleInterface(id);
        });
    Said& said = SaidBy()[window];
    said.text = text;
    ++said.serial;
    // With nothing reading, no interface is made for it (it is made when
    // asked for).
    if (!QAccessible::isActive()) return;
    // Only a design window reads what it said (WindowAccessible).
    if (auto* shown = dynamic_cast<WindowAccessible*>(QAccessible::queryAccessibleInterface(window)))
        Announce(window, shown->childCount() - 1);
}

}  // namespace rivano::ui
