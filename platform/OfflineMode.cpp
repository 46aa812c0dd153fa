#include "OfflineMode.h"

#include "EmbeddedWB.h"

#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <atomic>

namespace platform {

namespace {
std::atomic<bool> gOffline{false};

// Runs on the engine's IO thread: it reads the flag only.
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
    return network.contains(url.scheme().toLower());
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
