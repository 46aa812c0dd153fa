#include "CopyWorker.h"

#include "Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <algorithm>

using platform::Dialogs;

namespace filebrowser {

namespace {
constexpr qint64 kBlock = 1 << 20; // the most that is read before Cancel is looked at again
constexpr int kSteps = 1000;       // the progress bar's range

QString copyFailure(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot copy \"%1\": %2.").arg(QDir::toNativeSeparators(path), reason);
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
    // The window goes: the file on its way is dropped at its next block.
    FShared->cancel = true;
    if (FThread) {
        FThread->wait();
        delete FThread;
    }
    delete FProgress.data();
}

void TFileJob::Cancel() {
    FShared->cancel = true;
}

void TFileJob::start(std::function<void(TShared&)> work, void (TFileJob::*then)()) {
    FThread = QThread::create([shared = FShared, work = std::move(work)] { work(*shared); });
    connect(FThread, &QThread::finished, this, [this, then] {
        FThread->wait();
        delete FThread;
        FThread = nullptr;
        (this->*then)();
    });
    FThread->start();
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
    const qint64 done = FKind == TKind::Copy ? BytesDone() : FShared->entries.load();
    FProgress->setValue(int(qBound<qint64>(0, done * kSteps / FTotal, qint64(kSteps - 1))));
}

void TFileJob::finish() {
    FTick->stop();
    if (FProgress)
        FProgress->hide();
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
                            s.steps.append({TStep::File, e.filePath(), to, {}, e.size()});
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
                    s.steps.append({TStep::File, source, target, {}, info.size()});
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
                s.ok = false;
                s.reason.clear();
                QFile in(source);
                if (!in.open(QIODevice::ReadOnly)) {
                    s.reason = in.errorString();
                    return;
                }
                // The copy appears under the target name only when it is complete; one cut
                // short leaves nothing behind.
                QSaveFile out(target);
                if (!out.open(QIODevice::WriteOnly)) {
                    s.reason = out.errorString();
                    return;
                }
                for (;;) {
                    if (s.cancel)
                        return;
                    const QByteArray block = in.read(kBlock);
                    if (block.isEmpty()) {
                        if (in.error() != QFile::NoError) {
                            s.reason = in.errorString();
                            return;
                        }
                        break;
                    }
                    if (out.write(block) != block.size()) {
                        s.reason = out.errorString();
                        return;
                    }
                    s.bytes += block.size();
                }
                if (s.cancel)
                    return;
                if (!out.commit()) {
                    s.reason = out.errorString();
                    return;
                }
                QFile::setPermissions(target, in.permissions());
                s.ok = true;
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
