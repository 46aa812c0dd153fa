/*
 * Keeps offline mode as one process-wide atomic flag, plus a request interceptor on the shared
 * browser profile that blocks network schemes while the flag is set. SetConnectedState installs
 * the interceptor on its first call and afterwards only stores the flag, so the mode can be
 * switched any number of times. IsBlockedOffline and OfflinePageHtml let a page whose load failed
 * show the reason.
 */
#include "OfflineMode.h"

#include "EmbeddedWB.h"

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <atomic>

namespace platform {

namespace {
std::atomic<bool> gOffline{false};

// Shares the profile with each page's own watch; it only reads the flag, which the
// menu sets from the UI thread.
class OfflineInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (gOffline.load() && IsNetworkUrl(info.requestUrl()))
            info.block(true);
    }
};
} // namespace

bool IsNetworkUrl(const QUrl& url) {
    static const QStringList network = {QStringLiteral("http"), QStringLiteral("https"),
                                        QStringLiteral("ftp"), QStringLiteral("ws"),
                                        QStringLiteral("wss")};
    // The scheme is lowercased before the lookup, so "HTTPS" counts; file, data and other unlisted
    // schemes pass.
    return network.contains(url.scheme().toLower());
}

bool IsBlockedOffline(const QUrl& url, int errorCode) {
    constexpr int kBlockedByClient = -20; // the engine's code for a request the program blocked
    // All three must hold, so a load blocked for another reason, or one that fails while online,
    // is not reported as offline.
    return errorCode == kBlockedByClient && IsOffline() && IsNetworkUrl(url);
}

QString OfflinePageHtml(const QUrl& url) {
    // Escaped so that characters such as < or & in the address cannot break out of the code
    // element.
    const QString address = url.toString(QUrl::FullyEncoded).toHtmlEscaped();
    return QStringLiteral(
               "<head><title>Working offline</title><style>"
               "body{font-family:sans-serif;margin:3em;color:#202020}"
               "h1{font-size:1.4em}code{word-break:break-all}</style></head>"
               "<body><h1>Norvalith is working offline</h1>"
               "<p>The page <code>%1</code> was not loaded, because Norvalith is in Offline "
               "Mode: it loads nothing from the network.</p>"
               "<p>To go online, choose <b>File &gt; Offline Mode</b> to clear its check mark, "
               "then load the page again with <b>Refresh</b>.</p></body>")
        .arg(address);
}

void SetConnectedState(bool offline) {
    QWebEngineProfile* profile = TEmbeddedWB::Profile();
    // Installed once, on first use; the profile owns it.
    if (!profile->property("norvalithOffline").toBool()) {
        profile->setUrlRequestInterceptor(new OfflineInterceptor(profile));
        profile->setProperty("norvalithOffline", true);
    }
    gOffline.store(offline);
}

bool IsOffline() {
    return gOffline.load();
}

} // namespace platform
