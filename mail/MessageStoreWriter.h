#pragma once
// Writes messages.dat on a thread of its own, so that no change of the store makes the window
// wait for the disk. Each write is of the whole store, whole or not at all, as Store writes it.

#include "MessagePersister.h"

#include <QObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TclMailMessageStoreWriter : public QObject {
    Q_OBJECT
public:
    explicit TclMailMessageStoreWriter(const QString& fileName, QObject* parent = nullptr);
    // Waits until everything handed over is on disk: an orderly end loses nothing.
    ~TclMailMessageStoreWriter() override;

    // Hands over the store as it is now, and returns at once. It is written as soon as the write
    // in hand has ended; what is handed over before that replaces it, so the changes made
    // while a write runs all reach the disk together in the next one.
    void Write(const TclMailMessageList& list);
    // Hands over the store as it is now and waits until it is on disk; raises what Store raises.
    void Store(const TclMailMessageList& list);
    // Waits until no write is running or waiting.
    void WaitForIdle();
    bool Idle() const;

    // A write handed over by Write failed (Store raises instead): the reason, on this object's
    // thread.
    std::function<void(const QString&)> OnError;
    // Runs on the writing thread before each write (tests hold or watch it); set it while
    // no write runs.
    std::function<void()> OnWriteStarting;

private:
    struct Job;
    quint64 handOver(const TclMailMessageList& list, bool report);
    void run();

    const QString FFileName;
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::unique_ptr<Job> FPending; // the newest store handed over, not yet being written
    bool FWriting = false;
    bool FStopping = false;
    quint64 FHanded = 0;  // hand-overs so far
    quint64 FWritten = 0; // the last hand-over whose write has ended
    QString FLastError;   // of that write
    std::thread FThread;  // last: it starts once the rest is ready
};
