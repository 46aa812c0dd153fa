#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QFileInfo;
class QThread;
class QTimer;
class QWidget;

namespace filebrowser {

// A copy or a move to the trash, done on a worker thread while the window goes on answering.
// A progress window shows how far the whole job is (by bytes for a copy, so that it moves inside
// a large file; by entries for the trash) and its Cancel stops the work at the next block: a
// file cut short is never left at the destination. Questions and failures are asked and shown
// on the GUI thread, between files. The job belongs to the window that started it: when that
// window goes, the job is cancelled and the file on its way is dropped. Neither Cancel nor the
// window's going waits more than a moment for a worker stuck in a read: it is left to end on its
// own, and its unfinished file is removed at once, so that nothing of it outlives the program.
// The job deletes itself at its end, after OnFinished.
class TFileJob : public QObject {
    Q_OBJECT
public:
    // Copies files and folders into a folder: a folder goes in with all it holds, into a folder
    // of the same name that may exist already. Only regular files are copied, each with its
    // source's mode from its first byte on; a pipe, socket or device is named as not copied. Each
    // file that exists at the target is asked about (replace, skip, or stop everything); a replaced
    // file is written whole or not at all. A folder is never copied into itself or below itself,
    // and a failure names the file and the reason; the rest goes on.
    static TFileJob* Copy(const QStringList& sources, const QString& destination, QWidget* window);
    // Moves files and folders to the trash (never deleting them outright). A failure names the
    // path and the reason; the rest goes on.
    static TFileJob* Trash(const QStringList& paths, QWidget* window);
    ~TFileJob() override;

    void Cancel();
    bool Cancelled() const { return FShared->cancel.load(); }
    int Done() const { return FDone; }                         // files copied or entries moved
    qint64 BytesDone() const { return FShared->bytes.load(); } // copy: bytes written so far
    QProgressDialog* Progress() const { return FProgress; }

    std::function<void()> OnFinished;

    // Tests: runs on the copying thread before each block is written, with the descriptor of the
    // file being written (a test holds a copy back here or looks at the file as it is written).
    // Set and cleared while no copy runs.
    static inline std::function<void(int destination)> BeforeCopyBlock;

private:
    enum class TKind { Copy, Trash };
    struct TStep {
        enum { Fail, Folder, File } kind;
        QString source, target, reason;
        qint64 size = 0;
    };
    // What the worker and the window share: it outlives either.
    struct TShared {
        std::atomic<bool> cancel{false};
        std::atomic<qint64> bytes{0};
        std::atomic<int> entries{0};
        QList<TStep> steps; // copy: the plan the worker made; trash: its failures, in order
        bool ok = false;    // the file the worker wrote was completed
        QString reason;     // why not
        // The name of the temporary the worker writes, while it has one.
        std::mutex lock;
        QString temporary;
        // Removes that temporary, for a worker that may never come back.
        void dropTemporary();
    };

    TFileJob(TKind kind, QWidget* window);
    static TStep fileStep(const QFileInfo& source, const QString& target);
    void start(std::function<void(TShared&)> work, void (TFileJob::*then)());
    void planned();
    void next();
    void fileDone();
    void trashed();
    void fail(const QString& path, const QString& reason);
    void updateProgress();
    void finish();

    TKind FKind;
    std::shared_ptr<TShared> FShared;
    QList<TStep> FSteps;
    int FIndex = 0;
    qint64 FTotal = 0;      // bytes (copy) or entries (trash)
    qint64 FBase = 0;       // copy: bytes of the files before the one on its way
    QStringList FSkipUnder; // folders that could not be made: nothing goes below them
    int FDone = 0;
    QPointer<QThread> FThread; // the worker on its way; it deletes itself at its end
    bool FFinished = false;
    QPointer<QProgressDialog> FProgress;
    QTimer* FTick = nullptr;
};

} // namespace filebrowser
