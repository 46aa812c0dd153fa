/*
 * Downloads one network address into a file synchronously. A local event loop runs until the reply
 * finishes or stalls.
 */
#include "UrlDownload.h"

#include "OfflineMode.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QTimer>

namespace platform {

bool URLDownloadToFile(const QUrl& url, const QString& dest, int timeoutMs) {
    // Refuses before any request when offline, for an invalid address, or for a scheme such as
    // file.
    if (IsOffline() || !url.isValid() || !IsNetworkUrl(url))
        return false;
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(timeoutMs);
    QObject::connect(&idle, &QTimer::timeout, reply, &QNetworkReply::abort);
    // Each progress signal restarts the timer, so timeoutMs limits silence, not the whole
    // download. On timeout, abort ends the reply, which quits the loop.
    QObject::connect(reply, &QNetworkReply::downloadProgress, &idle, [&idle] { idle.start(); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    idle.start();
    if (!reply->isFinished())
        loop.exec();
    // Any status other than 200 fails, even without a network error.
    const bool ok = reply->isFinished() && reply->error() == QNetworkReply::NoError &&
                    reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    const QByteArray body = ok ? reply->readAll() : QByteArray();
    reply->deleteLater();
    if (!ok)
        return false;
    // QSaveFile writes to a temporary file and replaces dest only on commit, so a failed write
    // leaves dest as it was.
    QSaveFile out(dest);
    return out.open(QIODevice::WriteOnly) && out.write(body) == body.size() && out.commit();
}

} // namespace platform
