#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
// Hidden, and a name only this program gives: ".messages.dat.norvalith-tmp-Ab12Cd".
const QLatin1String kMark(".norvalith-tmp-");
constexpr int kRandomLetters = 6; // what mkostemp fills in
const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// The disk is started on what was written in steps of this size, so that the sync before the
// rename has little left to wait for.
constexpr qint64 kStartWriteStep = 1 << 20;

// The temporary's name without its letters. Where the whole would pass the limit on a name's
// bytes, the file's name in it is cut, at a character's boundary.
QString temporaryPrefix(const QString& fileName, long nameMax) {
    if (nameMax <= 0)
        nameMax = NAME_MAX;
    const qsizetype room = nameMax - 1 - kMark.size() - kRandomLetters;
    const QByteArray name = QFile::encodeName(fileName);
    if (name.size() <= room)
        return u'.' + fileName + kMark;
    qsizetype keep = std::max<qsizetype>(room, 0);
    while (keep > 0 && (uchar(name[keep]) & 0xC0) == 0x80) // inside a character's bytes
        --keep;
    return u'.' + QFile::decodeName(name.left(keep)) + kMark;
}

QString folderOf(const QString& fileName) {
    return QFileInfo(fileName).absolutePath();
}

// The temporary's path without its letters, beside the file `target`.
QString temporaryPathPrefix(const QString& target) {
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    return folder + u'/' + temporaryPrefix(info.fileName(), TAtomicFile::NameMaxIn(folder));
}

// The file system says that it cannot sync this kind of file.
bool cannotSync(int error) {
    return error == EINVAL || error == ENOTSUP;
}
} // namespace

constinit TAtomicFile::TSystemCalls TAtomicFile::SystemCalls = {
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    [](char* pattern, int flags) { return ::mkostemp(pattern, flags); },
    [](int fd, const void* data, size_t size) { return ::write(fd, data, size); },
    [](int fd) { return ::fsync(fd); },
    [](int fromFolder, const char* from, int toFolder, const char* to, int flags) {
        return ::linkat(fromFolder, from, toFolder, to, flags);
    },
    [](const char* from, const char* to) { return ::rename(from, to); },
    [](int fd) { return ::close(fd); },
};

TAtomicFile::TAtomicFile(const QString& fileName) : FTarget(Target(fileName)) {}

TAtomicFile::~TAtomicFile() {
    Cancel();
}

QString TAtomicFile::Target(const QString& fileName) {
    QFileInfo file(fileName);
    for (int depth = 0; depth < 128 && file.isSymLink(); ++depth)
        file.setFile(file.symLinkTarget());
    return file.isSymLink() ? fileName : file.filePath();
}

long TAtomicFile::NameMaxIn(const QString& folder) {
    return ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
}

bool TAtomicFile::IsTemporaryName(const QString& fileName, const QString& name, long nameMax) {
    const QString prefix = temporaryPrefix(fileName, nameMax);
    if (name.size() != prefix.size() + kRandomLetters || !name.startsWith(prefix))
        return false;
    for (const QChar c : QStringView(name).sliced(prefix.size()))
        if (!(c.isDigit() || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return false;
    return true;
}

bool TAtomicFile::fail(int error) {
    FError = QString::fromLocal8Bit(std::strerror(error));
    return false;
}

bool TAtomicFile::Open(mode_t mode) {
    Cancel();
    const QFileInfo target(FTarget);
    if (target.isDir())
        return fail(EISDIR);
    // A file the person made read-only stays as it is.
    if (target.exists() && !target.isWritable())
        return fail(EACCES);
    FWritten = FStarted = 0;
    if (!openUnnamed(mode) && !openNamed(mode))
        return false;
    // The creation mode went through the umask: the asked mode, before the first byte.
    if (::fchmod(FFd, mode) != 0) {
        const int error = errno;
        Cancel();
        return fail(error);
    }
    return true;
}

bool TAtomicFile::openUnnamed(mode_t mode) {
#ifdef O_TMPFILE
    const int fd = SystemCalls.open(QFile::encodeName(folderOf(FTarget)).constData(),
                                    O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0)
        return false; // not on this file system: a named one is made
    // It gets its name through its entry in /proc; without that it could never have one.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    struct stat st {};
    if (::lstat(link, &st) != 0) {
        SystemCalls.close(fd);
        return false;
    }
    FFd = fd;
    FUnnamed = true;
    return true;
#else
    Q_UNUSED(mode);
    return false;
#endif
}

bool TAtomicFile::openNamed(mode_t mode) {
    Q_UNUSED(mode); // made owner-only, then given its mode by Open
    QByteArray name =
        QFile::encodeName(temporaryPathPrefix(FTarget) + QString(kRandomLetters, u'X'));
    FFd = SystemCalls.mkostemp(name.data(), O_CLOEXEC);
    if (FFd < 0)
        return fail(errno);
    FTemporary = QFile::decodeName(name);
    FUnnamed = false;
    return true;
}

bool TAtomicFile::Write(const char* data, qint64 size) {
    if (FFd < 0)
        return fail(EBADF);
    // A short write (the disk filled up) is followed by one more, which fails with the reason.
    for (qint64 done = 0; done < size;) {
        const ssize_t n = SystemCalls.write(FFd, data + done, size_t(size - done));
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

// Gives an unnamed temporary the file's name: straight into place where there is no file yet,
// else under a marked name that is then renamed over the file.
bool TAtomicFile::place() {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", FFd);
    const QByteArray target = QFile::encodeName(FTarget);
    if (SystemCalls.linkat(AT_FDCWD, link, AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    const QString prefix = temporaryPathPrefix(FTarget);
    for (int attempt = 0;; ++attempt) {
        QString name = prefix;
        for (int i = 0; i < kRandomLetters; ++i)
            name += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(62)]);
        if (SystemCalls.linkat(AT_FDCWD, link, AT_FDCWD, QFile::encodeName(name).constData(),
                               AT_SYMLINK_FOLLOW) == 0) {
            FTemporary = name;
            break;
        }
        if (errno != EEXIST || attempt >= 100)
            return false;
    }
    if (SystemCalls.rename(QFile::encodeName(FTemporary).constData(), target.constData()) != 0)
        return false;
    FTemporary.clear();
    return true;
}

bool TAtomicFile::Commit() {
    if (FFd < 0)
        return fail(EBADF);
    int error = 0;
    // Without this sync the bytes are not known to be on disk: only a copy may go on.
    if (SystemCalls.fsync(FFd) != 0 && !(FSyncWherePossible && cannotSync(errno)))
        error = errno;
    if (error == 0 && FUnnamed && !place())
        error = errno;
    if (SystemCalls.close(FFd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    FFd = -1;
    if (error == 0 && !FUnnamed &&
        SystemCalls.rename(QFile::encodeName(FTemporary).constData(),
                           QFile::encodeName(FTarget).constData()) != 0)
        error = errno;
    if (error != 0) {
        Cancel();
        return fail(error);
    }
    FTemporary.clear();
    // The new name is on disk only with its folder.
    const int folder = SystemCalls.open(QFile::encodeName(folderOf(FTarget)).constData(),
                                        O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (folder < 0)
        return FSyncWherePossible || fail(errno);
    // Some file systems cannot sync a folder, and say so.
    if (SystemCalls.fsync(folder) != 0 && !cannotSync(errno))
        error = errno;
    SystemCalls.close(folder);
    return error == 0 || fail(error);
}

void TAtomicFile::Cancel() {
    if (FFd >= 0) {
        SystemCalls.close(FFd); // an unnamed temporary goes with its last descriptor
        FFd = -1;
    }
    if (!FTemporary.isEmpty()) {
        ::unlink(QFile::encodeName(FTemporary).constData());
        FTemporary.clear();
    }
}

} // namespace platform
