#pragma once
#include <QString>
#include <QUrl>

namespace platform {

// Downloads url into the file dest (written whole or not at all) and waits for it in a local
// event loop. False for anything but a complete 200 answer, after timeoutMs without progress,
// offline, or when the file cannot be written.
bool URLDownloadToFile(const QUrl& url, const QString& dest, int timeoutMs = 10000);

} // namespace platform
