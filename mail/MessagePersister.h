#pragma once
// The mail window's persistent data: the local message store and the one mail account, kept
// in "messages.dat" and "accounts.dat" beside the program in the component stream format.

#include "clMailMessage.h"
#include "clUtils.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

namespace platform {
class TAtomicFile;
class TWriter;
} // namespace platform
#include <memory>

enum TclMailMessageStatus { msDraft, msOutbox, msSent, msInbox, msDeleted };

QString MailMessageStatusName(TclMailMessageStatus status);

class TclMailMessageList;

// One stored message: its source lines, folder, read mark and server identifier.
class TclMailMessageItem {
public:
    explicit TclMailMessageItem(TclMailMessageList* collection = nullptr);
    TclMailMessageItem(const TclMailMessageItem&) = delete;
    TclMailMessageItem& operator=(const TclMailMessageItem&) = delete;

    TclMailMessageList* Collection() const { return FCollection; }
    int Index() const;

    const TclLines& MailMessage() const { return FMailMessage; }
    void SetMailMessage(const TclLines& lines); // one change
    void SetMailMessage(TclLines&& lines);

    TclMailMessageStatus Status() const { return FStatus; }
    void SetStatus(TclMailMessageStatus value);
    bool MarkedAsRead() const { return FMarkedAsRead; }
    void SetMarkedAsRead(bool value);
    QString UID() const { return FUID; }
    void SetUID(const QString& value); // a plain field: no notification

    // Copies lines, status and read mark (not the identifier).
    void Assign(const TclMailMessageItem& source);

    // The sender's full address, subject, date and priority, read from the message's header
    // on first use and kept until the next change. Parser errors reach the caller.
    QString From() const;
    QString Subject() const;
    TDateTime Date() const;
    TclMessagePriority Priority() const;

    // How many times items have parsed their headers (for measuring the cache).
    static int ParseCount;

protected:
    void MessageChanged();
    void ParseMessage() const;

private:
    friend class TclMailMessageList;
    friend class TclMailMessageAppender;
    TclMailMessageList* FCollection;
    quint64 FStamp = 0; // the list's change count at this item's last change
    TclLines FMailMessage;
    TclMailMessageStatus FStatus = msDraft;
    bool FMarkedAsRead = false;
    QString FUID;
    // The header cache: all four values filled from the current lines, or none.
    mutable bool FParsed = false;
    mutable QString FFrom;
    mutable QString FSubject;
    mutable TDateTime FDate = 0;
    mutable TclMessagePriority FPriority = mpLow;
};

// The message store: an owning, ordered list of items.
class TclMailMessageList {
public:
    TclMailMessageList() = default;
    TclMailMessageList(const TclMailMessageList&) = delete;
    TclMailMessageList& operator=(const TclMailMessageList&) = delete;

    int Count() const { return int(FItems.size()); }
    TclMailMessageItem* Items(int index) const { return FItems.at(index).get(); }
    int IndexOf(const TclMailMessageItem* item) const;

    TclMailMessageItem* Add();
    void Delete(int index);
    void Clear();
    // The first item whose identifier equals the text exactly; none when no item does.
    TclMailMessageItem* Find(const QString& uid) const;

    // Changes inside a batch notify once, at its end.
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();

    // Reads the store; a missing file gives an empty store. A damaged file is copied aside
    // (its name + ".bad", numbered when that exists), and the error is raised after the items
    // read before the fault were kept.
    void Load(const QString& fileName);
    // Writes the store whole or not at all: the old file stays until the new one is complete.
    // Like every store file it is readable by its owner only.
    void Store(const QString& fileName) const;

    std::function<void(TclMailMessageList*)> OnMessageChanged;

    // A copy sharing the items' bytes, to be written while this list goes on changing (also on
    // another thread: the copy is never changed).
    std::unique_ptr<TclMailMessageList> Copy() const;

    // The bytes of the store, and reading them (as Load and Store do).
    QByteArray ToBytes() const;
    void FromBytes(const QByteArray& bytes);

protected:
    void Update();
    void DoMessageChanged();

private:
    friend class TclMailMessageItem;
    friend class TclMailMessageAppender;
    // One item as ToBytes writes it.
    static void WriteItem(platform::TWriter& w, const TclMailMessageItem& item);
    // What of an item is stored, without its list.
    static std::unique_ptr<TclMailMessageItem> CopyItem(const TclMailMessageItem& item);

    std::vector<std::unique_ptr<TclMailMessageItem>> FItems;
    int FUpdateCount = 0;
    quint64 FStamp = 0;    // counts changes of items
    quint64 FRemovals = 0; // counts removals and reloads
};

// Writes the store while items are appended to the list (a check for new mail): at the first
// WriteNewItems the items held then, and at each later one the items added since, go to a new
// file at once and the disk is started on them, so that Commit has little left to wait for.
// The old file stays until Commit. Should the list change otherwise in the meantime (an item
// already written changed, an item removed, a write that failed), Commit writes the whole
// store instead: the result is always the store as Store would write it.
class TclMailMessageAppender {
public:
    TclMailMessageAppender(const TclMailMessageList& list, const QString& fileName);
    ~TclMailMessageAppender(); // without Commit, the new file is dropped
    TclMailMessageAppender(const TclMailMessageAppender&) = delete;
    TclMailMessageAppender& operator=(const TclMailMessageAppender&) = delete;

    void WriteNewItems();
    // Raises what Store raises.
    void Commit();

private:
    class Writer;
    bool Unchanged() const;

    const TclMailMessageList& FList;
    QString FFileName;
    std::unique_ptr<platform::TAtomicFile> FFile; // none before the first WriteNewItems
    std::unique_ptr<Writer> FWriter;
    bool FFailed = false; // the new file could not be made
    quint64 FRemovals = 0;
    std::vector<quint64> FWrittenStamps; // each written item's stamp when it was handed over
};

// The one mail account.
class TclMailAccounts : public QObject {
    Q_OBJECT
public:
    explicit TclMailAccounts(QObject* owner = nullptr);

    QString Name, EMail, POP3Server, POP3User, POP3Password, SMTPServer, SMTPUser, SMTPPassword;
    bool POP3SPA = false;
    bool SMTPSPA = false;
    qint32 POP3Port = 110;
    qint32 SMTPPort = 25;
    bool POP3UseSSL = false;
    bool SMTPUseSSL = false;
    bool LeaveMessage = false;
    qint32 TimeOut = 60;
    bool SendImmediately = true;

    // A missing file leaves the settings as they are; a damaged one is copied aside and its
    // error raised, keeping the values read before the fault.
    void Load(const QString& fileName);
    // Writes whole or not at all, readable by its owner only (it holds passwords).
    void Store(const QString& fileName) const;

    QByteArray ToBytes() const;
    void FromBytes(const QByteArray& bytes);
};

// Removes what writes of a store file (and of the copies kept of it when it was damaged) that
// were cut short left beside it: the temporaries marked as the store's own, and nothing else,
// whatever its name (a person's "messages.dat.backup", or a name an older version used for its
// temporaries, which cannot be told from such). For use once the file itself has been read whole or
// found missing, never while it cannot be read.
void RemoveLeftoverTemporaries(const QString& fileName);

// The store files in the program's folder, and reading and writing them there.
QString GetMessagesFileName();
QString GetAccountsFileName();
void LoadMessages(TclMailMessageList& AList);
void StoreMessages(const TclMailMessageList& AList);
void LoadAccounts(TclMailAccounts& AAccount);
void StoreAccounts(const TclMailAccounts& AAccount);
