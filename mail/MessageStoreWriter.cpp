/*
 * Runs every store write on one worker thread, which holds at most one job waiting. handOver
 * copies the list into a numbered Job and puts it in place of any job still waiting. run waits on
 * FChanged, takes the waiting job, sets FWriting and writes the copy with its Store; then, under
 * the mutex, it records the job's number in FWritten and its error in FLastError, and wakes every
 * waiter. Store waits for its number and raises the recorded error, while a failure of Write goes
 * to OnError. The destructor sets FStopping, and run returns only once nothing waits.
 */
#include "MessageStoreWriter.h"

#include <QMetaObject>
#include <stdexcept>

struct TclMailMessageStoreWriter::Job {
    std::unique_ptr<TclMailMessageList> list;
    quint64 number = 0;
    bool report = false; // a failure goes to OnError (else the one who waits raises it)
};

TclMailMessageStoreWriter::TclMailMessageStoreWriter(const QString& fileName, QObject* parent)
    : QObject(parent), FFileName(fileName), FThread([this] { run(); }) {}

TclMailMessageStoreWriter::~TclMailMessageStoreWriter() {
    {
        const std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FChanged.notify_all();
    FThread.join();
}

quint64 TclMailMessageStoreWriter::handOver(const TclMailMessageList& list, bool report) {
    // The copy shares the lines' bytes: cheap here, and the list may change meanwhile.
    auto job = std::make_unique<Job>();
    job->list = list.Copy();
    job->report = report;
    quint64 number;
    {
        const std::lock_guard lock(FMutex);
        // Numbers start at 1, so FWritten's starting 0 never satisfies a Store's wait.
        number = job->number = ++FHanded;
        FPending = std::move(job); // an older store not yet begun is never written
    }
    FChanged.notify_all();
    return number;
}

void TclMailMessageStoreWriter::Write(const TclMailMessageList& list) {
    handOver(list, true);
}

void TclMailMessageStoreWriter::Store(const TclMailMessageList& list) {
    const quint64 number = handOver(list, false);
    std::unique_lock lock(FMutex);
    // A later hand-over that replaced this job also ends the wait, since its number is larger and
    // FWritten takes it; FLastError is then that write's error.
    FChanged.wait(lock, [&] { return FWritten >= number; });
    if (!FLastError.isEmpty())
        throw std::runtime_error(FLastError.toStdString());
}

void TclMailMessageStoreWriter::WaitForIdle() {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return !FPending && !FWriting; });
}

bool TclMailMessageStoreWriter::Idle() const {
    const std::lock_guard lock(FMutex);
    return !FPending && !FWriting;
}

void TclMailMessageStoreWriter::run() {
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock(FMutex);
            FChanged.wait(lock, [&] { return FPending || FStopping; });
            if (!FPending)
                return; // stopping, and everything is written
            job = std::move(FPending);
            FWriting = true;
        }
        if (OnWriteStarting)
            OnWriteStarting();
        QString error;
        try {
            job->list->Store(FFileName);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // Dropping the copy here releases its share of the lines outside the lock.
        job->list.reset(); // the copy goes before the next is taken
        {
            const std::lock_guard lock(FMutex);
            FWriting = false;
            FWritten = job->number;
            // A write without error empties FLastError, so only the latest ended write's failure
            // is seen.
            FLastError = error;
        }
        FChanged.notify_all();
        // The error is captured by value and the call is queued, so OnError runs on this object's
        // thread after run has moved on.
        if (!error.isEmpty() && job->report)
            QMetaObject::invokeMethod(
                this,
                [this, error] {
                    if (OnError)
                        OnError(error);
                },
                Qt::QueuedConnection);
    }
}
