#pragma once

// Whether a window is wholly covered by other windows. Only an X server
// composing without a compositing manager can tell (it reports each change
// to the windows that ask); elsewhere no window is ever taken for covered,
// and what is drawn for nobody still costs what it costs.

#include <QObject>
#include <QWidget>

#include <set>

namespace rivano::ui {

class CoverWatch final : public QObject {
    Q_OBJECT

public:
    // The one watch, made on first use; it goes with the application.
    static CoverWatch* Instance();
    ~CoverWatch() override;

    // Asks the window system to report when `window` (a top-level widget,
    // its native window made if need be) is covered or uncovered. A window
    // is taken to be uncovered until the first report.
    void Watch(QWidget* window);
    bool Covered(const QWidget* window) const;

signals:
    void Changed();
    // Each report on a watched window, once the watch has acted on it
    // (after Changed, when it changed anything).
    void Reported(WId window, bool covered);

private:
    explicit CoverWatch(QObject* parent);
    class Filter;
    friend class Filter;
    void Report(WId window, bool covered);

    Filter* filter_;
    std::set<WId> watched_;
    std::set<WId> covered_;
};

}  // namespace rivano::ui
