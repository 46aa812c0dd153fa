#pragma once
// Replacing a file whole or not at all. The new bytes go to a temporary beside it, which takes
// the file's place once it is complete and on disk, and the folder is then put on disk too, so
// that after a power cut the name leads to the new file and never to a half-written one.
//
// The temporary has no name where the file system allows it: a kill or a crash then leaves
// nothing behind. Elsewhere it is hidden, under a name with a mark no person would give a file
// of their own (".messages.dat.norvalith-tmp-Ab12Cd"), so that what a killed write left can be
// told from the person's files and removed without touching any of those. Where that name would
// pass the file system's limit on a name, the file's name in it is cut short; the mark stays.

#include <QString>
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

    // A copy the person makes counts as done where the file system cannot sync the file or its
    // folder, or the folder cannot be opened for its sync (a drop box, written but not read).
    // The program's own files do not: not synced, they are not known to be on disk.
    void SetSyncWherePossible(bool on) { FSyncWherePossible = on; }

    // Whether `name` (without folder) is a temporary of the file named `fileName` (without
    // folder), in a folder whose names may have up to `nameMax` bytes (0 or less: the usual
    // NAME_MAX).
    static bool IsTemporaryName(const QString& fileName, const QString& name, long nameMax = 0);
    // The most bytes a name may have in `folder` (0 or less when the system cannot tell).
    static long NameMaxIn(const QString& folder);
    // Where the bytes of `fileName` really go: a link's target is written, not replaced.
    static QString Target(const QString& fileName);

    // The system calls that reach the disk, one table for the process. Tests put their own in
    // place to see the calls and to fail them, and only before any thread writes a file.
    struct TSystemCalls {
        int (*open)(const char* path, int flags, mode_t mode);
        int (*mkostemp)(char* pattern, int flags);
        ssize_t (*write)(int fd, const void* data, size_t size);
        int (*fsync)(int fd);
        int (*linkat)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
        int (*rename)(const char* from, const char* to);
        int (*close)(int fd);
    };
    static TSystemCalls SystemCalls;

private:
    bool fail(int error);
    bool openUnnamed(mode_t mode);
    bool openNamed(mode_t mode);
    bool place();

    const QString FTarget;
    QString FTemporary; // a named temporary, or an unnamed one's name while it is being placed
    bool FUnnamed = false;
    int FFd = -1;
    qint64 FWritten = 0;
    qint64 FStarted = 0; // written out from here on
    bool FSyncWherePossible = false;
    QString FError;
};

} // namespace platform
