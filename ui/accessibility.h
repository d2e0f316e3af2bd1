#pragma once

// What assistive technologies (a screen reader) get of the program's own
// controls, where Qt's defaults would say too much or too little: the room
// list as one column of titles, and the messages the panes show as
// notifications, which a screen reader speaks when they appear.

class QString;
class QWidget;

namespace rivano::ui {

// Installs the program's accessible interfaces. Once, before any window.
void InstallAccessibility();

// `widget` is a notification: what it says (its accessible name and
// description) is spoken as it appears.
void MarkNotification(QWidget* widget);

// Tells assistive technologies `text`, as a notification of `window`, a
// design window, read after its controls: what happened that no control
// shows (the room that opens, the way back from full screen).
void Say(QWidget* window, const QString& text);

}  // namespace rivano::ui
