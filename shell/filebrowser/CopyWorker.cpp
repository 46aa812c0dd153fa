#include "CopyWorker.h"

#include "Dialogs.h"
#include "core/AtomicFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using platform::Dialogs;

namespace filebrowser {

namespace {
constexpr qint64 kBlock = 1 << 20; // the most that is read before Cancel is looked at again
constexpr int kSteps = 1000;       // the progress bar's range
// How long a cancelled worker is waited for. One stuck in a read that no cancel reaches (a
// stalled network mount) is then left to end on its own: it holds nothing of the job's but the
// shared state, and drops its unfinished file when it comes back.
constexpr int kGraceMs = 2000;

QString copyFailure(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot copy \"%1\": %2.").arg(QDir::toNativeSeparators(path), reason);
}

// Why an entry of this mode is not copied as data (a pipe may be read for ever, a device without
// end), or nothing for a regular file.
QString notRegular(mode_t mode) {
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return QStringLiteral("it is a link to a folder");
    const char* what = S_ISFIFO(mode)                   ? "a named pipe"
                       : S_ISSOCK(mode)                 ? "a socket"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                        : "something else";
    return QStringLiteral("it is %1, not a regular file").arg(QLatin1String(what));
}

// The same for a path, following a link as the copy does; nothing when it cannot be looked at
// (the copy then names the reason).
QString notRegular(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return notRegular(st.st_mode);
}

QString lastError() {
    return qt_error_string(errno);
}

// Copies one regular file: the copy is made as a temporary beside the target (without a name
// where the file system allows, so that not even a kill leaves it behind), with the source's
// mode from its creation on (never wider, not even for a moment), and takes the target's name
// only whole; one cut short or failed leaves nothing behind. `named` is told the temporary's
// name while it has one, so that it can be removed should the worker never come back. False
// with the reason, or with none when cancelled.
bool copyFile(const QString& source, QString target, const std::atomic<bool>& cancel,
              std::atomic<qint64>& bytes, const std::function<void(const QString&)>& named,
              QString& reason) {
    // Opened without waiting: a pipe put in place of the file would hold the open for ever.
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        reason = lastError();
        return false;
    }
    const auto closeIn = qScopeGuard([in] { ::close(in); });
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        reason = lastError();
        return false;
    }
    reason = notRegular(st.st_mode);
    if (!reason.isEmpty())
        return false;
    const int flags = ::fcntl(in, F_GETFL);
    if (flags != -1)
        ::fcntl(in, F_SETFL, flags & ~O_NONBLOCK);

    // A link at the target is written through: the file it names is replaced, and only when
    // it may be written.
    const QFileInfo to(target);
    if (to.isSymLink())
        target = to.symLinkTarget();
    if (to.exists() && !to.isWritable()) {
        reason = QStringLiteral("the file at the destination is not writable");
        return false;
    }
    platform::TAtomicFile out(target);
    out.SetSyncWherePossible(true);
    if (!out.Open(st.st_mode & 0777)) {
        reason = out.ErrorString();
        return false;
    }
    named(out.TemporaryName());
    const auto unnamed = qScopeGuard([&] { named({}); });
    QByteArray block(kBlock, Qt::Uninitialized);
    for (;;) {
        if (cancel)
            return false;
        const ssize_t n = ::read(in, block.data(), size_t(block.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = lastError();
            return false;
        }
        if (n == 0)
            break;
        if (TFileJob::BeforeCopyBlock)
            TFileJob::BeforeCopyBlock(out.Handle());
        if (!out.Write(block.constData(), n)) {
            reason = out.ErrorString();
            return false;
        }
        bytes += n;
    }
    if (cancel)
        return false;
    // Whole on the disk, and its name with it, before it counts as copied (as far as the file
    // system can sync them: a drop box's folder cannot be opened for it).
    if (!out.Commit()) {
        reason = out.ErrorString();
        return false;
    }
    return true;
}
} // namespace

TFileJob::TFileJob(TKind kind, QWidget* window)
    : QObject(window), FKind(kind), FShared(std::make_shared<TShared>()) {
    const bool copy = kind == TKind::Copy;
    FProgress = new QProgressDialog(copy ? QStringLiteral("Copying...")
                                         : QStringLiteral("Moving to the trash..."),
                                    QStringLiteral("Cancel"), 0, kSteps, window);
    FProgress->setObjectName(copy ? QStringLiteral("CopyProgress")
                                  : QStringLiteral("DeleteProgress"));
    FProgress->setWindowTitle(copy ? QStringLiteral("Copy") : QStringLiteral("Delete"));
    // Not modal: the window and the other tabs stay usable while it runs.
    FProgress->setWindowModality(Qt::NonModal);
    FProgress->setMinimumDuration(400);
    FProgress->setAutoReset(false);
    FProgress->setAutoClose(false);
    FProgress->setValue(0); // shown once the work has taken longer than the least duration
    connect(FProgress, &QProgressDialog::canceled, this, &TFileJob::Cancel);
    FTick = new QTimer(this);
    FTick->setInterval(50);
    connect(FTick, &QTimer::timeout, this, &TFileJob::updateProgress);
    FTick->start();
}

TFileJob::~TFileJob() {
    // The window goes: the file on its way is dropped at its next block. The window's closing
    // (and the program's end) waits a little for that, never for ever; a worker that is not
    // back by then has its temporary taken away from under it.
    FShared->cancel = true;
    if (FThread)
        FThread->wait(QDeadlineTimer(kGraceMs));
    FShared->dropTemporary();
    delete FProgress.data();
}

void TFileJob::TShared::dropTemporary() {
    const std::lock_guard hold(lock);
    if (!temporary.isEmpty())
        ::unlink(QFile::encodeName(std::exchange(temporary, {})).constData());
}

void TFileJob::Cancel() {
    FShared->cancel = true;
    if (!FThread)
        return;
    // A worker that does not come back in time is left behind, and the job ends without it.
    QTimer::singleShot(kGraceMs, this, [this] {
        if (!FThread || FFinished)
            return;
        disconnect(FThread, nullptr, this, nullptr);
        FThread = nullptr;
        FShared->dropTemporary();
        finish();
    });
}

void TFileJob::start(std::function<void(TShared&)> work, void (TFileJob::*then)()) {
    // The worker holds only the shared state, so that it may outlive the job; its thread object
    // goes when it ends.
    QThread* thread =
        QThread::create([shared = FShared, work = std::move(work)] { work(*shared); });
    FThread = thread;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, then] {
        FThread = nullptr;
        (this->*then)();
    });
    thread->start();
}

void TFileJob::fail(const QString& path, const QString& reason) {
    Dialogs::MessageDlg(FKind == TKind::Copy
                            ? copyFailure(path, reason)
                            : QStringLiteral("Cannot move \"%1\" to the trash: %2.")
                                  .arg(QDir::toNativeSeparators(path), reason),
                        platform::MsgIcon::Error, platform::mbOK);
}

void TFileJob::updateProgress() {
    if (!FProgress || FTotal <= 0)
        return;
    // A copy's bar shows the whole job: the files before the one on its way, and its bytes.
    const qint64 done = FKind == TKind::Copy ? FBase + BytesDone() : FShared->entries.load();
    const int value = int(qBound<qint64>(0, done * kSteps / FTotal, qint64(kSteps - 1)));
    if (value > FProgress->value())
        FProgress->setValue(value);
}

void TFileJob::finish() {
    if (FFinished)
        return;
    FFinished = true;
    FTick->stop();
    if (FProgress) {
        if (!Cancelled())
            FProgress->setValue(kSteps);
        FProgress->hide();
    }
    QPointer<TFileJob> self(this);
    if (OnFinished)
        OnFinished();
    if (self)
        deleteLater();
}

// ---------------------------------------------------------------------------------------------
// Copy

TFileJob* TFileJob::Copy(const QStringList& sources, const QString& destination, QWidget* window) {
    auto* job = new TFileJob(TKind::Copy, window);
    // The plan is made on the worker: a large folder takes a while to walk through.
    job->start(
        [sources, destination](TShared& s) {
            const std::function<void(const QString&, const QString&)> folder =
                [&](const QString& source, const QString& target) {
                    s.steps.append({TStep::Folder, source, target, {}, 0});
                    const QFileInfoList entries = QDir(source).entryInfoList(
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDir::Name);
                    for (const QFileInfo& e : entries) {
                        if (s.cancel)
                            return;
                        const QString to = QDir(target).filePath(e.fileName());
                        if (e.isDir() && !e.isSymLink())
                            folder(e.filePath(), to);
                        else
                            s.steps.append(fileStep(e, to));
                    }
                };
            const QString into = QDir::cleanPath(QFileInfo(destination).canonicalFilePath());
            for (const QString& source : sources) {
                if (s.cancel)
                    return;
                const QFileInfo info(source);
                if (!info.exists() && !info.isSymLink()) {
                    s.steps.append(
                        {TStep::Fail, source, {}, QStringLiteral("it no longer exists")});
                    continue;
                }
                const QString target = QDir(destination).filePath(info.fileName());
                if (!info.isDir() || info.isSymLink()) {
                    s.steps.append(fileStep(info, target));
                    continue;
                }
                const QString from = QDir::cleanPath(info.canonicalFilePath());
                if (into == from || into.startsWith(from + u'/'))
                    s.steps.append({TStep::Fail,
                                    source,
                                    {},
                                    QStringLiteral("the destination folder is inside it")});
                else
                    folder(source, target);
            }
        },
        &TFileJob::planned);
    return job;
}

TFileJob::TStep TFileJob::fileStep(const QFileInfo& source, const QString& target) {
    // Only a regular file is copied as data; anything else is named to the user and left out.
    const QString reason = notRegular(source.filePath());
    if (!reason.isEmpty())
        return {TStep::Fail, source.filePath(), {}, reason};
    return {TStep::File, source.filePath(), target, {}, source.size()};
}

void TFileJob::planned() {
    FSteps = std::move(FShared->steps);
    for (const TStep& s : FSteps)
        FTotal += s.size;
    FTotal = qMax<qint64>(FTotal, 1);
    next();
}

void TFileJob::next() {
    // Every box below waits: the window, and this job with it, may go meanwhile.
    QPointer<TFileJob> self(this);
    while (FIndex < FSteps.size() && !Cancelled()) {
        const TStep step = FSteps[FIndex++];
        const bool below = std::any_of(FSkipUnder.cbegin(), FSkipUnder.cend(),
                                       [&](const QString& f) { return step.target.startsWith(f); });
        if (below)
            continue;
        if (step.kind == TStep::Fail) {
            fail(step.source, step.reason);
            if (!self)
                return;
            continue;
        }
        if (step.kind == TStep::Folder) {
            if (!QFileInfo(step.target).isDir() && !QDir().mkpath(step.target)) {
                FSkipUnder.append(step.target + u'/');
                fail(step.source, QStringLiteral("the folder \"%1\" cannot be made")
                                      .arg(QDir::toNativeSeparators(step.target)));
                if (!self)
                    return;
            }
            continue;
        }
        const QFileInfo to(step.target);
        if (to.exists()) {
            if (to.canonicalFilePath() == QFileInfo(step.source).canonicalFilePath()) {
                fail(step.source,
                     QStringLiteral("the source and the destination are the same file"));
                if (!self)
                    return;
                FBase += step.size;
                continue;
            }
            const int answer = Dialogs::MessageDlg(
                QStringLiteral("The file \"%1\" already exists.\nDo you want to replace it?")
                    .arg(QDir::toNativeSeparators(step.target)),
                platform::MsgIcon::Confirmation,
                platform::mbYes | platform::mbNo | platform::mbCancel);
            if (!self)
                return;
            if (answer == platform::mrCancel) {
                Cancel();
                break;
            }
            if (answer != platform::mrYes) {
                FBase += step.size;
                continue;
            }
        }
        if (FProgress)
            FProgress->setLabelText(
                QStringLiteral("Copying \"%1\"...").arg(QFileInfo(step.source).fileName()));
        FShared->bytes = 0;
        start(
            [source = step.source, target = step.target](TShared& s) {
                s.reason.clear();
                s.ok = copyFile(
                    source, target, s.cancel, s.bytes,
                    [&s](const QString& name) {
                        const std::lock_guard hold(s.lock);
                        s.temporary = name;
                    },
                    s.reason);
            },
            &TFileJob::fileDone);
        return;
    }
    finish();
}

void TFileJob::fileDone() {
    const TStep& step = FSteps[FIndex - 1];
    FBase += qMax(step.size, FShared->bytes.load());
    FShared->bytes = 0;
    if (FShared->ok) {
        ++FDone;
    } else if (!Cancelled()) {
        QPointer<TFileJob> self(this);
        fail(step.source, FShared->reason);
        if (!self)
            return;
    }
    next();
}

// ---------------------------------------------------------------------------------------------
// Trash

TFileJob* TFileJob::Trash(const QStringList& paths, QWidget* window) {
    auto* job = new TFileJob(TKind::Trash, window);
    job->FTotal = qMax<qint64>(paths.size(), 1);
    job->start(
        [paths](TShared& s) {
            for (const QString& p : paths) {
                if (s.cancel)
                    return;
                QFile f(p);
                if (f.moveToTrash())
                    ++s.entries;
                else
                    s.steps.append({TStep::Fail,
                                    p,
                                    {},
                                    f.errorString().isEmpty() ? QStringLiteral("unknown error")
                                                              : f.errorString()});
            }
        },
        &TFileJob::trashed);
    return job;
}

void TFileJob::trashed() {
    FDone = FShared->entries;
    QPointer<TFileJob> self(this);
    for (const TStep& failure : std::as_const(FShared->steps)) {
        fail(failure.source, failure.reason);
        if (!self)
            return;
    }
    finish();
}

} // namespace filebrowser
