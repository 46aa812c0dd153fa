#include "StoreFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Hidden, and a name only this program gives: ".messages.dat.norvalith-tmp-Ab12Cd".
const QLatin1String kMark(".norvalith-tmp-");
constexpr int kRandomLetters = 6; // what mkostemp fills in
// The disk is started on what was written in steps of this size, so that the sync before the
// rename has little left to wait for.
constexpr qint64 kStartWriteStep = 1 << 20;

QString temporaryPrefix(const QString& storeName) {
    return u'.' + storeName + kMark;
}
} // namespace

TclStoreFile::TclStoreFile(const QString& fileName) : FTarget(Target(fileName)) {}

TclStoreFile::~TclStoreFile() {
    Cancel();
}

QString TclStoreFile::Target(const QString& fileName) {
    QFileInfo file(fileName);
    for (int depth = 0; depth < 128 && file.isSymLink(); ++depth)
        file.setFile(file.symLinkTarget());
    return file.isSymLink() ? fileName : file.filePath();
}

bool TclStoreFile::IsTemporaryName(const QString& storeName, const QString& name) {
    const QString prefix = temporaryPrefix(storeName);
    if (name.size() != prefix.size() + kRandomLetters || !name.startsWith(prefix))
        return false;
    for (const QChar c : QStringView(name).sliced(prefix.size()))
        if (!(c.isDigit() || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    return true;
}

bool TclStoreFile::fail(int error) {
    FError = QString::fromLocal8Bit(std::strerror(error));
    return false;
}

bool TclStoreFile::Open() {
    Cancel();
    const QFileInfo target(FTarget);
    if (target.isDir())
        return fail(EISDIR);
    // A file the person made read-only stays as it is.
    if (target.exists() && !target.isWritable())
        return fail(EACCES);
    QByteArray name =
        QFile::encodeName(target.absolutePath() + u'/' + temporaryPrefix(target.fileName()) +
                          QString(kRandomLetters, u'X'));
    FFd = ::mkostemp(name.data(), O_CLOEXEC);
    if (FFd < 0)
        return fail(errno);
    FTemporary = QFile::decodeName(name);
    FWritten = FStarted = 0;
    // Whatever the umask: the store holds the user's mail or passwords.
    if (::fchmod(FFd, S_IRUSR | S_IWUSR) != 0) {
        const int error = errno;
        Cancel();
        return fail(error);
    }
    return true;
}

bool TclStoreFile::Write(const char* data, qint64 size) {
    // A short write (the disk filled up) is followed by one more, which fails with the reason.
    for (qint64 done = 0; done < size;) {
        const ssize_t n = ::write(FFd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : ENOSPC);
        done += n;
    }
    FWritten += size;
#ifdef SYNC_FILE_RANGE_WRITE
    if (FWritten - FStarted >= kStartWriteStep) {
        ::sync_file_range(FFd, FStarted, FWritten - FStarted, SYNC_FILE_RANGE_WRITE);
        FStarted = FWritten;
    }
#endif
    return true;
}

bool TclStoreFile::Commit() {
    if (FFd < 0)
        return fail(EBADF);
    int error = 0;
    if (::fsync(FFd) != 0)
        error = errno;
    if (::close(FFd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    FFd = -1;
    if (error == 0 && ::rename(QFile::encodeName(FTemporary).constData(),
                               QFile::encodeName(FTarget).constData()) != 0)
        error = errno;
    if (error != 0) {
        Cancel();
        return fail(error);
    }
    FTemporary.clear();
    return true;
}

void TclStoreFile::Cancel() {
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    if (!FTemporary.isEmpty()) {
        ::unlink(QFile::encodeName(FTemporary).constData());
        FTemporary.clear();
    }
}
