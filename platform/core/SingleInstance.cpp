#include "SingleInstance.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

SingleInstance::SingleInstance(const QString& name) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    FPath = folder + u'/' + name + QStringLiteral(".lock");
}

SingleInstance::~SingleInstance() {
    if (FFd >= 0)
        ::close(FFd); // closing drops the lock; the file stays for the next start
}

bool SingleInstance::Acquire() {
    if (FFd >= 0)
        return true;
    const QByteArray path = QFile::encodeName(FPath);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true; // no lock possible (read-only runtime folder): do not keep the user out
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        return err != EWOULDBLOCK;
    }
    FFd = fd;
    return true;
}

} // namespace platform
