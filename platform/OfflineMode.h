#pragma once
#include <QString>
#include <QUrl>

namespace platform {

// Working offline: while set, every browser control's network loads are blocked (local files
// and the program's own pages still load) and the program's own downloads fail at once.
void SetConnectedState(bool offline);
bool IsOffline();
// True for the addresses offline mode blocks: those that go over the network.
bool IsNetworkUrl(const QUrl& url);
// True when a page load failed because offline mode blocked it.
bool IsBlockedOffline(const QUrl& url, int errorCode);
// The page a browser shows in place of a page offline mode kept it from loading: it says that
// the program works offline and how to go online.
QString OfflinePageHtml(const QUrl& url);

} // namespace platform
