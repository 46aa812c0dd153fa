#include "PrivateFiles.h"

#include <QDir>
#include <QFile>

namespace platform {

bool MakePrivateFolder(const QString& path) {
    if (!QDir().mkpath(path))
        return false;
    // A folder made by an earlier version is open to every user: it is closed here too.
    QFile::setPermissions(path, kPrivateFolder);
    return true;
}

} // namespace platform
