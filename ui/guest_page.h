#pragma once

// The guest policy: what a page from a site we do not control may do in the
// player. It opens no window, dialog or file of its own, reaches none of
// the program's resources, is refused every permission at once, and every
// request it makes of the window counts against what it may say.

#include <QList>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class QWebEngineProfile;

namespace rivano::ui {

// The player's page, as the browser sees it.
class QuietPage : public QWebEnginePage {
public:
    // Told of each message the page sends the window (a console line, a
    // request).
    std::function<void()> heard;
    // Told when the player page's load is redirected to an address of a
    // scheme that is not opened.
    std::function<void()> redirectedAway;

protected:
    QuietPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}
};

// A profile and its page, made as every Browser has them; neither has a
// parent yet, and the page must go before its profile.
struct GuestParts {
    QWebEngineProfile* profile = nullptr;
    QuietPage* page = nullptr;
};
GuestParts MakeGuestParts();

// The view's own dialogs that no page hook reaches (the colour picker,
// permission questions) are never put on screen and are cancelled as soon
// as their own loop runs: for each child a view is given.
void CancelViewDialog(QObject* child);

bool SameOrigin(const QUrl& a, const QUrl& b);

// The host the engine will open, as the engine's own parse of the address
// gives it (whatever another parse of the same text saw): a name of
// letters, digits, hyphens, dots and underscores (or of another script),
// or an IP address, with no user part before it and no zone of an
// interface. "http://a\@b/" is host b here, whatever it looked like.
bool PlainHost(const QUrl& address);

// A process's resident memory, in bytes; -1 when it cannot be read.
qint64 ResidentBytes(qint64 pid);
// The engine's page processes of this program, however its frames are
// shared out among them (a frame of another site has one of its own).
QList<qint64> PageProcesses();

}  // namespace rivano::ui
