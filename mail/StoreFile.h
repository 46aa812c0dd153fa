#pragma once
// Writing a store file whole or not at all. The new bytes go to a temporary file beside it,
// which is renamed over the old one once it is complete and on disk. The temporary's name
// carries a mark no person would give a file of their own, so that what a killed write left
// can be told from the person's files (a copy named "messages.dat.backup", say) and removed
// without touching any of those.

#include <QString>

class TclStoreFile {
public:
    explicit TclStoreFile(const QString& fileName);
    ~TclStoreFile(); // without Commit, the temporary is removed
    TclStoreFile(const TclStoreFile&) = delete;
    TclStoreFile& operator=(const TclStoreFile&) = delete;

    // Makes the temporary, readable by its owner only before any byte is in it.
    bool Open();
    int Handle() const { return FFd; }
    // All of the bytes or a failure. The disk is started on them as they come.
    bool Write(const char* data, qint64 size);
    // Puts the bytes on disk and the temporary in the file's place.
    bool Commit();
    void Cancel();
    // Why the last step failed: the system's reason.
    QString ErrorString() const { return FError; }

    // Whether `name` (without folder) is one of the temporaries of the store file `storeName`.
    static bool IsTemporaryName(const QString& storeName, const QString& name);
    // Where the bytes of `fileName` really go: a link's target is written, not replaced.
    static QString Target(const QString& fileName);

private:
    bool fail(int error);

    const QString FTarget;
    QString FTemporary;
    int FFd = -1;
    qint64 FWritten = 0;
    qint64 FStarted = 0; // written out from here on
    QString FError;
};
