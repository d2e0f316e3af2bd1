#pragma once

// What the pane says of a player page that did not open, in the program's
// own words, never the engine's text, which may carry its error page's
// markup.

#include <QString>
#include <QUrl>
#include <QWebEngineLoadingInfo>

namespace rivano::ui {

// Where the player page was to come from, as every message names a host:
// the host as the program shows hosts, and the port the address opens.
QString ShownHostAndPort(const QUrl& url);

// Why a load failed, from the engine's error domain and code.
QString LoadFailure(QWebEngineLoadingInfo::ErrorDomain domain, int code);

}  // namespace rivano::ui
