#include "MessagePersister.h"

#include "core/AtomicFile.h"
#include "core/ComponentStream.h"
#include "core/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

using platform::EReadError;
using platform::TAtomicFile;
using platform::TReader;
using platform::TValueType;
using platform::TWriter;

namespace {
const char* const kStatusNames[] = {"msDraft", "msOutbox", "msSent", "msInbox", "msDeleted"};
const QString kLinesProperty = QStringLiteral("MailMessage.Strings");
// Whatever the umask: the store holds the user's mail or passwords.
constexpr mode_t kStoreFileMode = S_IRUSR | S_IWUSR;

QByteArray readFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            ("Cannot open file \"" + fileName + "\". " + f.errorString()).toStdString());
    return f.readAll();
}

// Damaged store files whose copy could not be made, as they were found: such a file is never
// written over until the person has dealt with it (moved it away, or put another in its place).
// Writes run on other threads too.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileIdentity& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};
std::mutex keptFilesMutex;
QHash<QString, FileIdentity> keptFiles;

std::optional<FileIdentity> identityOf(const QString& fileName) {
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

void keepUntilDealtWith(const QString& fileName) {
    if (const auto identity = identityOf(fileName)) {
        const std::lock_guard lock(keptFilesMutex);
        keptFiles.insert(QFileInfo(fileName).absoluteFilePath(), *identity);
    }
}

// Why the file may not be written: it is a damaged one that could not be set aside, and still
// there as it was found. Empty when it may be.
QString writeRefusal(const QString& fileName) {
    const QString key = QFileInfo(fileName).absoluteFilePath();
    const std::lock_guard lock(keptFilesMutex);
    const auto kept = keptFiles.constFind(key);
    if (kept == keptFiles.cend())
        return {};
    if (identityOf(fileName) != std::optional<FileIdentity>(*kept)) {
        keptFiles.erase(kept);
        return {};
    }
    return QStringLiteral("\"%1\" is damaged and could not be kept aside: nothing is stored to it "
                          "until it is moved away.")
        .arg(fileName);
}

// Hands the bytes of a file to the writer, piece by piece.
using TPieces = std::function<void(const std::function<void(const QByteArray&)>& put)>;

// Writes the file whole or not at all from the pieces `pieces` puts.
void writeFile(const QString& fileName, const TPieces& pieces) {
    if (const QString refusal = writeRefusal(fileName); !refusal.isEmpty())
        throw std::runtime_error(refusal.toStdString());
    TAtomicFile f(fileName);
    if (!f.Open(kStoreFileMode))
        throw std::runtime_error(
            ("Cannot create file \"" + fileName + "\". " + f.ErrorString()).toStdString());
    auto fail = [&] {
        throw std::runtime_error(
            ("Cannot write file \"" + fileName + "\". " + f.ErrorString()).toStdString());
    };
    pieces([&](const QByteArray& bytes) {
        if (!f.Write(bytes.constData(), bytes.size()))
            fail();
    });
    if (!f.Commit())
        fail();
}

void writeFile(const QString& fileName, const QByteArray& bytes) {
    writeFile(fileName, [&](const auto& put) { put(bytes); });
}

// A file that could not be read whole keeps its bytes under a new name before anything else
// may replace it; raises when the copy cannot be made.
QString setAside(const QString& fileName, const QByteArray& bytes) {
    QString target = fileName + QStringLiteral(".bad");
    for (int n = 1; QFile::exists(target); ++n)
        target = fileName + QStringLiteral(".bad%1").arg(n);
    writeFile(target, bytes);
    return target;
}

// Loads through `read`; a damaged file is set aside and its error raised with the copy's name.
template <class Read> void loadFile(const QString& fileName, Read read) {
    if (!QFile::exists(fileName))
        return;
    const QByteArray bytes = readFile(fileName);
    try {
        read(bytes);
    } catch (const EReadError& e) {
        QString message =
            QStringLiteral("Error reading \"%1\": %2.").arg(fileName, QString::fromUtf8(e.what()));
        try {
            message +=
                QStringLiteral(" The file was kept as \"%1\".").arg(setAside(fileName, bytes));
        } catch (const std::exception& copyError) {
            // Written over, it would be lost: it stays as it is until the person deals with it.
            keepUntilDealtWith(fileName);
            message += QStringLiteral(" It could not be kept aside (%1), so nothing is stored to "
                                      "it until it is moved away.")
                           .arg(QString::fromUtf8(copyError.what()));
        }
        throw EReadError(message);
    }
}

QByteArray lineFromText(const QString& text) {
    // Text beyond Latin-1 cannot have come from a message's bytes; keep it as UTF-8.
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            return text.toUtf8();
    return text.toLatin1();
}
} // namespace

QString MailMessageStatusName(TclMailMessageStatus status) {
    return QString::fromLatin1(kStatusNames[status]);
}

// ---------------------------------------------------------------------------------------------
// Items

TclMailMessageItem::TclMailMessageItem(TclMailMessageList* collection) : FCollection(collection) {}

int TclMailMessageItem::Index() const {
    return FCollection ? FCollection->IndexOf(this) : -1;
}

void TclMailMessageItem::SetMailMessage(const TclLines& lines) {
    FMailMessage = lines;
    MessageChanged();
}

void TclMailMessageItem::SetMailMessage(TclLines&& lines) {
    FMailMessage = std::move(lines);
    MessageChanged();
}

void TclMailMessageItem::SetStatus(TclMailMessageStatus value) {
    if (FStatus == value)
        return;
    FStatus = value;
    MessageChanged();
}

void TclMailMessageItem::SetMarkedAsRead(bool value) {
    if (FMarkedAsRead == value)
        return;
    FMarkedAsRead = value;
    MessageChanged();
}

void TclMailMessageItem::Assign(const TclMailMessageItem& source) {
    SetMailMessage(source.FMailMessage);
    SetStatus(source.FStatus);
    SetMarkedAsRead(source.FMarkedAsRead);
}

int TclMailMessageItem::ParseCount = 0;

void TclMailMessageItem::ParseMessage() const {
    // The four values all come from the header: the body is left unread.
    const qsizetype end = FMailMessage.indexOf(QByteArray());
    const TclLines header = end < 0 ? FMailMessage : FMailMessage.mid(0, end + 1);
    TclMailMessage message;
    message.SetMessageSource(header);
    ++ParseCount;
    FFrom = message.From().FullAddress();
    FSubject = message.Subject();
    FDate = message.Date();
    FPriority = message.Priority();
    // Kept even when a value is empty, so a message without a subject is parsed once too.
    FParsed = true;
}

QString TclMailMessageItem::From() const {
    if (!FParsed)
        ParseMessage();
    return FFrom;
}

QString TclMailMessageItem::Subject() const {
    if (!FParsed)
        ParseMessage();
    return FSubject;
}

TDateTime TclMailMessageItem::Date() const {
    if (!FParsed)
        ParseMessage();
    return FDate;
}

TclMessagePriority TclMailMessageItem::Priority() const {
    if (!FParsed)
        ParseMessage();
    return FPriority;
}

void TclMailMessageItem::SetUID(const QString& value) {
    FUID = value;
    if (FCollection)
        FStamp = ++FCollection->FStamp;
}

void TclMailMessageItem::MessageChanged() {
    if (FCollection)
        FStamp = ++FCollection->FStamp;
    FParsed = false;
    FFrom.clear();
    FSubject.clear();
    FDate = 0;
    FPriority = mpLow;
    if (FCollection)
        FCollection->DoMessageChanged();
}

// ---------------------------------------------------------------------------------------------
// List

int TclMailMessageList::IndexOf(const TclMailMessageItem* item) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item)
            return int(i);
    return -1;
}

TclMailMessageItem* TclMailMessageList::Add() {
    BeginUpdate();
    FItems.push_back(std::make_unique<TclMailMessageItem>(this));
    TclMailMessageItem* item = FItems.back().get();
    EndUpdate();
    return item;
}

void TclMailMessageList::Delete(int index) {
    FItems.erase(FItems.begin() + index);
    ++FRemovals;
    Update();
}

void TclMailMessageList::Clear() {
    if (FItems.empty())
        return;
    FItems.clear();
    ++FRemovals;
    Update();
}

TclMailMessageItem* TclMailMessageList::Find(const QString& uid) const {
    for (const auto& item : FItems)
        if (item->FUID == uid)
            return item.get();
    return nullptr;
}

void TclMailMessageList::EndUpdate() {
    if (--FUpdateCount == 0)
        Update();
}

void TclMailMessageList::Update() {
    if (FUpdateCount == 0)
        DoMessageChanged();
}

void TclMailMessageList::DoMessageChanged() {
    if (OnMessageChanged)
        OnMessageChanged(this);
}

QByteArray TclMailMessageList::ToBytes() const {
    QByteArray out;
    qsizetype estimate = 2;
    for (const auto& item : FItems)
        for (const QByteArray& line : item->FMailMessage)
            estimate += line.size() + 6;
    out.reserve(estimate + 64 * qsizetype(FItems.size()));
    TWriter w(out);
    w.WriteValue(TValueType::vaCollection);
    for (const auto& item : FItems)
        WriteItem(w, *item);
    w.WriteListEnd();
    return out;
}

void TclMailMessageList::WriteItem(TWriter& w, const TclMailMessageItem& item) {
    w.WriteListBegin();
    if (!item.FMailMessage.isEmpty()) {
        w.WriteName(kLinesProperty);
        w.WriteListBegin();
        for (const QByteArray& line : item.FMailMessage)
            w.WriteLatin1(line);
        w.WriteListEnd();
    }
    w.WriteName(u"Status");
    w.WriteIdent(MailMessageStatusName(item.FStatus));
    w.WriteName(u"MarkedAsRead");
    w.WriteBoolean(item.FMarkedAsRead);
    if (!item.FUID.isEmpty()) {
        w.WriteName(u"UID");
        w.WriteString(item.FUID);
    }
    w.WriteListEnd();
}

std::unique_ptr<TclMailMessageItem> TclMailMessageList::CopyItem(const TclMailMessageItem& item) {
    auto copy = std::make_unique<TclMailMessageItem>();
    copy->FMailMessage = item.FMailMessage;
    copy->FStatus = item.FStatus;
    copy->FMarkedAsRead = item.FMarkedAsRead;
    copy->FUID = item.FUID;
    return copy;
}

std::unique_ptr<TclMailMessageList> TclMailMessageList::Copy() const {
    auto copy = std::make_unique<TclMailMessageList>();
    copy->FItems.reserve(FItems.size());
    for (const auto& item : FItems)
        copy->FItems.push_back(CopyItem(*item));
    return copy;
}

void TclMailMessageList::FromBytes(const QByteArray& bytes) {
    Clear();
    TReader r(bytes);
    BeginUpdate();
    struct EndBatch {
        TclMailMessageList* list;
        ~EndBatch() { list->EndUpdate(); }
    } endBatch{this};
    r.ReadByte(); // the collection tag, not checked
    while (!r.EndOfList()) {
        const TValueType next = r.NextValue();
        if (next == TValueType::vaInt8 || next == TValueType::vaInt16 ||
            next == TValueType::vaInt32)
            r.ReadInteger();
        r.ReadListBegin();
        TclMailMessageItem* item = Add();
        // An item joins the store only once it has been read whole: one cut short would come
        // back as an empty message, and the next store would write it.
        struct DropUnfinished {
            TclMailMessageList* list;
            bool finished = false;
            ~DropUnfinished() {
                if (!finished) {
                    list->FItems.pop_back();
                    ++list->FRemovals;
                }
            }
        } unfinished{this};
        while (!r.EndOfList()) {
            const QString name = r.ReadName();
            if (name == kLinesProperty) {
                TclLines lines;
                r.ReadListBegin();
                // 8-bit lines stay pieces of the file's buffer: no copy per line.
                while (!r.EndOfList()) {
                    QByteArray line;
                    if (!r.ReadLatin1Shared(line))
                        line = lineFromText(r.ReadString());
                    lines.append(std::move(line));
                }
                r.ReadListEnd();
                item->SetMailMessage(std::move(lines));
            } else if (name == QLatin1String("Status")) {
                const QString ident = r.ReadIdent();
                int status = -1;
                for (int i = 0; i < 5; ++i)
                    if (ident == QLatin1String(kStatusNames[i]))
                        status = i;
                if (status < 0)
                    throw EReadError(
                        QStringLiteral("Invalid property value: unknown status \"%1\"").arg(ident));
                item->SetStatus(TclMailMessageStatus(status));
            } else if (name == QLatin1String("MarkedAsRead")) {
                item->SetMarkedAsRead(r.ReadBoolean());
            } else if (name == QLatin1String("UID")) {
                item->SetUID(r.ReadString());
            } else {
                throw EReadError(
                    QStringLiteral(
                        "Error reading TclMailMessageItem: property \"%1\" does not exist")
                        .arg(name));
            }
        }
        r.ReadListEnd();
        unfinished.finished = true;
    }
    r.ReadListEnd();
    r.CheckEnd();
}

void TclMailMessageList::Load(const QString& fileName) {
    Clear();
    loadFile(fileName, [this](const QByteArray& bytes) { FromBytes(bytes); });
}

void TclMailMessageList::Store(const QString& fileName) const {
    // Written as it is made, a few items at a time: a large store is never built whole in
    // memory, and the disk starts on it early.
    constexpr qsizetype kPiece = 1 << 20;
    writeFile(fileName, [this](const auto& put) {
        QByteArray piece;
        piece.reserve(kPiece * 2);
        TWriter w(piece);
        w.WriteValue(TValueType::vaCollection);
        for (const auto& item : FItems) {
            WriteItem(w, *item);
            if (piece.size() >= kPiece) {
                put(piece);
                piece.resize(0);
            }
        }
        w.WriteListEnd();
        put(piece);
    });
}

// ---------------------------------------------------------------------------------------------
// Writing while items are appended

// Serializes and writes on a thread of its own, so that arriving messages never wait for the
// disk.
class TclMailMessageAppender::Writer {
public:
    using Job = std::function<void(TWriter&)>;
    explicit Writer(TAtomicFile& file) : FFile(file), FThread([this] { Run(); }) {}
    ~Writer() { Finish(); }

    void Push(Job job) {
        {
            const std::lock_guard lock(FMutex);
            FJobs.push_back(std::move(job));
        }
        FReady.notify_one();
    }
    // Waits for every job handed over; false when a write failed.
    bool Finish() {
        {
            const std::lock_guard lock(FMutex);
            FDone = true;
        }
        FReady.notify_one();
        if (FThread.joinable())
            FThread.join();
        return !FFailed;
    }

private:
    void Run() {
        // One buffer for every job: it keeps the size the largest one needed, so later jobs
        // neither grow it step by step nor take fresh memory.
        QByteArray bytes;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(FMutex);
                FReady.wait(lock, [this] { return !FJobs.empty() || FDone; });
                if (FJobs.empty())
                    return;
                job = std::move(FJobs.front());
                FJobs.pop_front();
            }
            if (FFailed)
                continue; // Commit writes the whole store, and reports the reason
            bytes.resize(0);
            TWriter w(bytes);
            job(w);
            if (!FFile.Write(bytes.constData(), bytes.size()))
                FFailed = true;
        }
    }

    TAtomicFile& FFile; // its reason for a failed write is read only after Finish
    std::mutex FMutex;
    std::condition_variable FReady;
    std::deque<Job> FJobs;
    bool FDone = false;
    std::atomic<bool> FFailed = false;
    std::thread FThread; // last: it starts once the rest is ready
};

TclMailMessageAppender::TclMailMessageAppender(const TclMailMessageList& list,
                                               const QString& fileName)
    : FList(list), FFileName(fileName) {}

TclMailMessageAppender::~TclMailMessageAppender() {
    FWriter.reset();
    FFile.reset();
}

void TclMailMessageAppender::WriteNewItems() {
    if (FFailed)
        return;
    if (!FFile) {
        FFile = std::make_unique<TAtomicFile>(FFileName);
        // A file that may not be written over: Commit raises why.
        if (!writeRefusal(FFileName).isEmpty() || !FFile->Open(kStoreFileMode)) {
            FFailed = true;
            return;
        }
        FRemovals = FList.FRemovals;
        FWriter = std::make_unique<Writer>(*FFile);
        FWriter->Push([](TWriter& w) { w.WriteValue(TValueType::vaCollection); });
    }
    // Copies that share the items' bytes: the list may change while they are written.
    auto items = std::make_shared<std::vector<std::unique_ptr<TclMailMessageItem>>>();
    for (size_t i = FWrittenStamps.size(); i < FList.FItems.size(); ++i) {
        const TclMailMessageItem& item = *FList.FItems[i];
        items->push_back(TclMailMessageList::CopyItem(item));
        FWrittenStamps.push_back(item.FStamp);
    }
    if (!items->empty())
        FWriter->Push([items](TWriter& w) {
            for (const auto& item : *items)
                TclMailMessageList::WriteItem(w, *item);
        });
}

bool TclMailMessageAppender::Unchanged() const {
    if (!FFile || FFailed || FList.FRemovals != FRemovals ||
        FList.FItems.size() != FWrittenStamps.size())
        return false;
    for (size_t i = 0; i < FWrittenStamps.size(); ++i)
        if (FList.FItems[i]->FStamp != FWrittenStamps[i])
            return false;
    return true;
}

void TclMailMessageAppender::Commit() {
    bool whole = Unchanged();
    if (FWriter) {
        if (whole)
            FWriter->Push([](TWriter& w) { w.WriteListEnd(); });
        whole = FWriter->Finish() && whole;
        FWriter.reset();
    }
    if (whole && FFile->Commit()) {
        FFile.reset();
        return;
    }
    FFile.reset();
    FList.Store(FFileName);
}

// ---------------------------------------------------------------------------------------------
// Account

TclMailAccounts::TclMailAccounts(QObject* owner) : QObject(owner) {}

QByteArray TclMailAccounts::ToBytes() const {
    QByteArray out;
    TWriter w(out);
    w.WriteSignature();
    w.WriteName(u"TclMailAccounts");
    w.WriteName(u"");
    auto text = [&](const char16_t* name, const QString& value) {
        if (value.isEmpty())
            return;
        w.WriteName(name);
        w.WriteString(value);
    };
    auto boolean = [&](const char16_t* name, bool value) {
        w.WriteName(name);
        w.WriteBoolean(value);
    };
    auto integer = [&](const char16_t* name, qint32 value) {
        w.WriteName(name);
        w.WriteInteger(value);
    };
    text(u"Name", Name);
    text(u"EMail", EMail);
    text(u"POP3Server", POP3Server);
    text(u"POP3User", POP3User);
    text(u"POP3Password", POP3Password);
    text(u"SMTPServer", SMTPServer);
    text(u"SMTPUser", SMTPUser);
    text(u"SMTPPassword", SMTPPassword);
    boolean(u"POP3SPA", POP3SPA);
    boolean(u"SMTPSPA", SMTPSPA);
    integer(u"POP3Port", POP3Port);
    integer(u"SMTPPort", SMTPPort);
    boolean(u"POP3UseSSL", POP3UseSSL);
    boolean(u"SMTPUseSSL", SMTPUseSSL);
    boolean(u"LeaveMessage", LeaveMessage);
    integer(u"TimeOut", TimeOut);
    if (!SendImmediately)
        boolean(u"SendImmediately", false); // True is the default and is not written
    w.WriteListEnd();
    w.WriteListEnd();
    return out;
}

void TclMailAccounts::FromBytes(const QByteArray& bytes) {
    TReader r(bytes);
    r.ReadSignature();
    r.ReadName(); // the class name, not checked
    r.ReadName(); // the component's name, which is none of the account's settings
    struct Text {
        const char* name;
        QString TclMailAccounts::*field;
    };
    static const Text texts[] = {{"Name", &TclMailAccounts::Name},
                                 {"EMail", &TclMailAccounts::EMail},
                                 {"POP3Server", &TclMailAccounts::POP3Server},
                                 {"POP3User", &TclMailAccounts::POP3User},
                                 {"POP3Password", &TclMailAccounts::POP3Password},
                                 {"SMTPServer", &TclMailAccounts::SMTPServer},
                                 {"SMTPUser", &TclMailAccounts::SMTPUser},
                                 {"SMTPPassword", &TclMailAccounts::SMTPPassword}};
    struct Flag {
        const char* name;
        bool TclMailAccounts::*field;
    };
    static const Flag flags[] = {{"POP3SPA", &TclMailAccounts::POP3SPA},
                                 {"SMTPSPA", &TclMailAccounts::SMTPSPA},
                                 {"POP3UseSSL", &TclMailAccounts::POP3UseSSL},
                                 {"SMTPUseSSL", &TclMailAccounts::SMTPUseSSL},
                                 {"LeaveMessage", &TclMailAccounts::LeaveMessage},
                                 {"SendImmediately", &TclMailAccounts::SendImmediately}};
    struct Number {
        const char* name;
        qint32 TclMailAccounts::*field;
    };
    static const Number numbers[] = {{"POP3Port", &TclMailAccounts::POP3Port},
                                     {"SMTPPort", &TclMailAccounts::SMTPPort},
                                     {"TimeOut", &TclMailAccounts::TimeOut},
                                     {"Tag", nullptr}};
    while (!r.EndOfList()) {
        const QString name = r.ReadName();
        bool known = false;
        for (const Text& t : texts)
            if (name == QLatin1String(t.name)) {
                this->*t.field = r.ReadString();
                known = true;
            }
        for (const Flag& f : flags)
            if (!known && name == QLatin1String(f.name)) {
                this->*f.field = r.ReadBoolean();
                known = true;
            }
        for (const Number& n : numbers)
            if (!known && name == QLatin1String(n.name)) {
                const qint32 v = r.ReadInteger();
                if (n.field)
                    this->*n.field = v;
                known = true;
            }
        if (!known)
            throw EReadError(
                QStringLiteral("Error reading TclMailAccounts: property \"%1\" does not exist")
                    .arg(name));
    }
    r.ReadListEnd();
    while (!r.EndOfList()) // owned components: none are written
        r.SkipValue();
    r.ReadListEnd();
    r.CheckEnd();
}

void TclMailAccounts::Load(const QString& fileName) {
    loadFile(fileName, [this](const QByteArray& bytes) { FromBytes(bytes); });
}

void TclMailAccounts::Store(const QString& fileName) const {
    writeFile(fileName, ToBytes());
}

namespace {
// Whether `name` is a temporary of the store file `storeName` or of a copy kept of it when it
// was damaged ("messages.dat.bad", "messages.dat.bad1", ...), in a folder whose names may have
// up to `nameMax` bytes.
bool isStoreTemporary(const QString& storeName, const QString& name, long nameMax) {
    if (TAtomicFile::IsTemporaryName(storeName, name, nameMax))
        return true;
    const QString copy = u'.' + storeName + QStringLiteral(".bad");
    if (!name.startsWith(copy))
        return false;
    qsizetype end = copy.size();
    while (end < name.size() && name[end].isDigit())
        ++end;
    return TAtomicFile::IsTemporaryName(name.sliced(1, end - 1), name, nameMax);
}
} // namespace

void RemoveLeftoverTemporaries(const QString& fileName) {
    // Temporaries are made beside the file the bytes really go to, also before there is one.
    const QFileInfo file(TAtomicFile::Target(fileName));
    // Only names with the store's own mark: whatever else is there is the person's.
    const QDir folder = file.absoluteDir();
    // A long name is cut short in its temporaries' names as far as this folder's limit asks.
    const long nameMax = TAtomicFile::NameMaxIn(folder.path());
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (!entry.isSymLink() && isStoreTemporary(file.fileName(), entry.fileName(), nameMax))
            QFile::remove(entry.absoluteFilePath());
    }
}

QString GetMessagesFileName() {
    return platform::ProgramFolder() + QStringLiteral("messages.dat");
}
QString GetAccountsFileName() {
    return platform::ProgramFolder() + QStringLiteral("accounts.dat");
}

void LoadMessages(TclMailMessageList& AList) {
    AList.Load(GetMessagesFileName());
}
void StoreMessages(const TclMailMessageList& AList) {
    AList.Store(GetMessagesFileName());
}
void LoadAccounts(TclMailAccounts& AAccount) {
    AAccount.Load(GetAccountsFileName());
}
void StoreAccounts(const TclMailAccounts& AAccount) {
    AAccount.Store(GetAccountsFileName());
}
