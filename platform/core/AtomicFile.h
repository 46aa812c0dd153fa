#pragma once
// Replacing a file whole or not at all. The new bytes go to a temporary beside it, which takes
// the file's place once it is complete and on disk, and the folder is then put on disk too, so
// that after a power cut the name leads to the new file and never to a half-written one.
//
// The temporary has no name where the file system allows it: a kill or a crash then leaves
// nothing behind. Elsewhere it is hidden, under a name with a mark no person would give a file
// of their own (".messages.dat.norvalith-tmp-Ab12Cd"), so that what a killed write left can be
// told from the person's files and removed without touching any of those.

#include <QString>
#include <functional>
#include <sys/types.h>

namespace platform {

class TAtomicFile {
public:
    explicit TAtomicFile(const QString& fileName);
    ~TAtomicFile(); // without Commit, the temporary is removed
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    // Makes the temporary, with `mode` before any byte is in it, whatever the umask. Refuses a
    // folder, and a file the person made read-only.
    bool Open(mode_t mode);
    int Handle() const { return FFd; }
    // All of the bytes or a failure. The disk is started on them as they come.
    bool Write(const char* data, qint64 size);
    // Puts the bytes on disk, the temporary in the file's place and the folder on disk; any
    // failure removes the temporary (once renamed, the new file stays: only its folder's sync
    // failed) and is reported.
    bool Commit();
    void Cancel();
    // Why the last step failed: the system's reason.
    QString ErrorString() const { return FError; }
    // The file the bytes go to (a link's target).
    QString FileName() const { return FTarget; }
    // The temporary's name while it has one in the folder; empty for an unnamed one.
    QString TemporaryName() const { return FTemporary; }

    // Whether `name` (without folder) is a temporary of the file named `fileName` (without
    // folder).
    static bool IsTemporaryName(const QString& fileName, const QString& name);
    // Where the bytes of `fileName` really go: a link's target is written, not replaced.
    static QString Target(const QString& fileName);

    // Tests: the steps that reach the disk, in the order they are taken.
    enum class TStep { CreateUnnamed, CreateNamed, Write, SyncFile, Link, Rename, SyncFolder };
    // Runs before each step on the writing thread; an error number fails the step with that
    // reason, as if the system had given it (an unnamed temporary refused falls back to a named
    // one), 0 lets it run. Set and cleared while nothing is written.
    static inline std::function<int(TStep)> BeforeStep;

private:
    bool fail(int error);
    bool step(TStep s);
    bool openUnnamed(mode_t mode);
    bool openNamed(mode_t mode);
    bool place();

    const QString FTarget;
    QString FTemporary; // a named temporary, or an unnamed one's name while it is being placed
    bool FUnnamed = false;
    int FFd = -1;
    qint64 FWritten = 0;
    qint64 FStarted = 0; // written out from here on
    QString FError;
};

} // namespace platform
