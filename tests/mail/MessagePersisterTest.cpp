#include "MessagePersister.h"
#include "FullDisk.h"
#include "SystemCallLog.h"
#include "TestEnv.h"
#include "core/AtomicFile.h"

#include "core/ComponentStream.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sys/stat.h>

namespace {
QByteArray name(const char* text) {
    return char(strlen(text)) + QByteArray(text);
}

// The example item: lines "Subject: Hi", "", "Grüße" (as message bytes); inbox; read; UID "abc".
const QByteArray kExampleStore =
    QByteArray("\x0e\x01", 2) + name("MailMessage.Strings") + '\x01' + '\x06' +
    name("Subject: Hi") + QByteArray("\x12\0\0\0\0", 5) + QByteArray("\x14\x07\0\0\0", 5) +
    "Gr\xc3\xbc\xc3\x9f"
    "e" +
    '\0' + name("Status") + '\x07' + name("msInbox") + name("MarkedAsRead") + '\x09' + name("UID") +
    '\x06' + name("abc") + '\0' + '\0';

// The buffer a byte array's data lives in.
const QArrayData* block(const QByteArray& bytes) {
    return const_cast<QByteArray&>(bytes).data_ptr().d_ptr();
}

// The bytes of the files this process holds open in a folder, other than the given one (a
// file being written may have no name yet).
qint64 bytesOpenInFolder(const QString& folder, const QString& except) {
    qint64 total = 0;
    const QString prefix = QDir(folder).canonicalPath() + u'/';
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System)) {
        const QString target = fd.symLinkTarget();
        if (target.startsWith(prefix) && target != QFileInfo(except).canonicalFilePath())
            total += QFileInfo(fd.absoluteFilePath()).size();
    }
    return total;
}

void fillExample(TclMailMessageList& list) {
    TclMailMessageItem* item = list.Add();
    item->SetMailMessage(TclLines{"Subject: Hi", "",
                                  "Gr\xfc\xdf"
                                  "e"});
    item->SetStatus(msInbox);
    item->SetMarkedAsRead(true);
    item->SetUID("abc");
}
// The example stored whole, and written while a check appends it.
void storeExample(const QString& file) {
    TclMailMessageList list;
    fillExample(list);
    list.Store(file);
}
void appendExample(const QString& file) {
    TclMailMessageList list;
    TclMailMessageAppender appender(list, file);
    fillExample(list);
    appender.WriteNewItems();
    appender.Commit();
}
} // namespace

TEST(MailAccounts, FreshAccountIsTheKnownBytes) {
    const QByteArray expected =
        QByteArray("TPF0") + name("TclMailAccounts") + '\0' + name("POP3SPA") + '\x08' +
        name("SMTPSPA") + '\x08' + name("POP3Port") + "\x02\x6e" + name("SMTPPort") + "\x02\x19" +
        name("POP3UseSSL") + '\x08' + name("SMTPUseSSL") + '\x08' + name("LeaveMessage") + '\x08' +
        name("TimeOut") + "\x02\x3c" + '\0' + '\0';
    ASSERT_EQ(expected.size(), 111);
    TclMailAccounts account;
    EXPECT_EQ(account.ToBytes().toHex(), expected.toHex());
}

TEST(MailAccounts, StoreAndLoadKeepEverySettingAndTheFileIsPrivate) {
    TestEnv env;
    TclMailAccounts a;
    a.Name = QString::fromUtf8("Jürgen's mail");
    a.EMail = "j@example.org";
    a.POP3Server = "pop.example.org";
    a.POP3User = "j";
    a.POP3Password = QString::fromUtf8("pässwörd");
    a.SMTPServer = "smtp.example.org";
    a.SMTPUser = "js";
    a.SMTPPassword = "s";
    a.POP3SPA = true;
    a.POP3Port = 995;
    a.SMTPPort = 70000;
    a.POP3UseSSL = true;
    a.LeaveMessage = true;
    a.TimeOut = -5;
    a.SendImmediately = false;
    a.Store(GetAccountsFileName());
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(GetAccountsFileName()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    TclMailAccounts b;
    b.Load(GetAccountsFileName());
    EXPECT_EQ(b.ToBytes(), a.ToBytes());
    EXPECT_EQ(b.Name, a.Name);
    EXPECT_EQ(b.SMTPPort, 70000);
    EXPECT_FALSE(b.SendImmediately);

    // A fresh account keeps its defaults through the file, SendImmediately included.
    TclMailAccounts fresh;
    fresh.Store(GetAccountsFileName());
    TclMailAccounts c;
    c.SendImmediately = false;
    c.POP3Port = 1;
    c.Load(GetAccountsFileName());
    EXPECT_EQ(c.POP3Port, 110);
    EXPECT_EQ(c.SMTPPort, 25);
    EXPECT_EQ(c.TimeOut, 60);
    EXPECT_FALSE(c.SendImmediately); // not in the file, so left as it was
}

TEST(MailAccounts, MissingFileLeavesTheValues) {
    TestEnv env;
    TclMailAccounts a;
    a.POP3Server = "kept";
    a.Load(env.File("none.dat"));
    EXPECT_EQ(a.POP3Server, "kept");
}

TEST(MailAccounts, ReaderToleratesFlagByteAndAnyOrder) {
    const QByteArray bytes =
        QByteArray("TPF0\xf0", 5) + name("TclMailAccounts") + name("Acc") + name("TimeOut") +
        "\x03\x10\x27" + name("Name") + QByteArray("\x12\x02\0\0\0A\0B\0", 9) + name("POP3Server") +
        QByteArray("\x14\x03\0\0\0p\xc3\xa9", 8) + name("Tag") + "\x02\x05" + '\0' + '\0';
    TclMailAccounts a;
    a.FromBytes(bytes);
    EXPECT_EQ(a.TimeOut, 10000);
    EXPECT_EQ(a.Name, "AB");
    EXPECT_EQ(a.POP3Server, QString::fromUtf8("pé"));
}

TEST(MailAccounts, DamagedFilesAreClearErrors) {
    const QByteArray good = TclMailAccounts().ToBytes();
    const QByteArray unknownProperty = QByteArray(good).insert(21, name("Colour") + "\x02\x01");
    const QByteArray wrongKind = QByteArray("TPF0") + name("TclMailAccounts") + '\0' +
                                 name("POP3Port") + '\x09' + '\0' + '\0';
    const QByteArray badSignature = QByteArray("TPF1") + good.mid(4);
    for (const QByteArray& bytes : {unknownProperty, wrongKind, badSignature}) {
        TclMailAccounts a;
        EXPECT_THROW(a.FromBytes(bytes), platform::EReadError) << bytes.toHex().toStdString();
    }
    try {
        TclMailAccounts().FromBytes(unknownProperty);
    } catch (const platform::EReadError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("Colour"));
    }
}

TEST(MessageStore, ExampleItemIsTheKnownBytesAndReadsBack) {
    TclMailMessageList list;
    fillExample(list);
    EXPECT_EQ(list.ToBytes().toHex(), kExampleStore.toHex());
    TclMailMessageList back;
    back.FromBytes(kExampleStore);
    ASSERT_EQ(back.Count(), 1);
    TclMailMessageItem* item = back.Items(0);
    EXPECT_EQ(item->MailMessage(), (TclLines{"Subject: Hi", "",
                                             "Gr\xfc\xdf"
                                             "e"}));
    EXPECT_EQ(item->Status(), msInbox);
    EXPECT_TRUE(item->MarkedAsRead());
    EXPECT_EQ(item->UID(), "abc");
}

TEST(MessageStore, LinesOfEveryKindRoundTripThroughTheFile) {
    TestEnv env;
    QByteArray high;
    for (int b = 0x80; b <= 0xFF; ++b)
        high += char(b);
    const TclLines lines{"",
                         "abc",
                         QByteArray(255, 'a'),
                         QByteArray(256, 'b'),
                         "\xe9",
                         "Gr\xfc\xdf"
                         "e",
                         "\xd0\x9f\xd1\x80\xd0\xb8",
                         high,
                         QByteArray("nul\0byte", 8)};
    TclMailMessageList list;
    list.Add()->SetMailMessage(lines);
    list.Add(); // an item with no lines
    list.Items(1)->SetStatus(msDeleted);
    list.Store(GetMessagesFileName());
    TclMailMessageList back;
    back.Load(GetMessagesFileName());
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Items(0)->MailMessage(), lines);
    EXPECT_TRUE(back.Items(1)->MailMessage().isEmpty());
    EXPECT_EQ(back.Items(1)->Status(), msDeleted);
    EXPECT_FALSE(back.Items(1)->MarkedAsRead());
}

// A loaded store's lines are the stored bytes exactly, the 8-bit ones pieces of the file's one
// buffer (no copy per line), and a loaded message parses from them as from its own lines.
TEST(MessageStore, LoadedLinesKeepEveryByteShareTheFileAndParse) {
    TestEnv env;
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    TclLines lines{"From: Ann <ann@example.org>",
                   "Subject: Stored bytes",
                   "MIME-Version: 1.0",
                   "Content-Type: multipart/mixed; boundary=\"b1\"",
                   "",
                   "--b1",
                   "Content-Type: text/plain; charset=iso-8859-1",
                   "Content-Transfer-Encoding: 8bit",
                   ""};
    for (int b = 0; b < 256; ++b)
        lines.append(QByteArray(1, char(b))); // NUL, CR and LF inside a line too
    lines.append(all);
    lines.append(all.left(128)); // 8-bit bytes only: stored with an 8-bit tag
    lines += TclLines{"--b1",
                      "Content-Type: application/octet-stream; name=\"all.bin\"",
                      "Content-Disposition: attachment; filename=\"all.bin\"",
                      "Content-Transfer-Encoding: base64",
                      "",
                      all.toBase64(),
                      "--b1--"};
    TclMailMessageList list;
    for (int i = 0; i < 2; ++i)
        list.Add()->SetMailMessage(lines);
    list.Store(GetMessagesFileName());

    TclMailMessageList back;
    back.Load(GetMessagesFileName());
    ASSERT_EQ(back.Count(), 2);
    const QArrayData* buffer = block(back.Items(0)->MailMessage().first());
    for (int i = 0; i < 2; ++i) {
        const TclLines& got = back.Items(i)->MailMessage();
        ASSERT_EQ(got, lines);
        for (qsizetype n = 0; n < got.size(); ++n) {
            const bool eightBit =
                !got[n].isEmpty() &&
                std::all_of(got[n].begin(), got[n].end(), [](char c) { return quint8(c) < 0x80; });
            if (eightBit)
                EXPECT_EQ(block(got[n]), buffer) << i << ' ' << n;
        }
        EXPECT_EQ(back.Items(i)->Subject(), "Stored bytes");
        TclMailMessage message;
        message.SetMessageSource(got);
        ASSERT_EQ(message.Attachments().Count(), 1);
        EXPECT_EQ(message.Attachments().Items(0)->GetData(), all);
        ASSERT_NE(message.Text(), nullptr);
        EXPECT_TRUE(message.Text()
                        ->Strings()
                        .join(QChar('\n'))
                        .contains(QString::fromLatin1(all.mid(0x20))));
    }
    // A changed line gets its own copy; the other item's lines stay as stored.
    TclLines changed = back.Items(0)->MailMessage();
    changed[1][0] = 'X';
    back.Items(0)->SetMailMessage(changed);
    EXPECT_EQ(back.Items(1)->MailMessage(), lines);
}

TEST(MessageStore, ReaderTolerances) {
    // First byte unchecked, an integer before an item, properties in any order, any text tag.
    const QByteArray bytes =
        QByteArray("\x7f\x02\x05\x01", 4) + name("UID") + QByteArray("\x14\x02\0\0\0id", 7) +
        name("MarkedAsRead") + '\x09' + name("Status") + '\x07' + name("msSent") +
        name("MailMessage.Strings") + '\x01' + QByteArray("\x0c\x03\0\0\0abc", 8) +
        QByteArray("\x12\x01\0\0\0\x1f\x04", 7) + '\0' + '\0' + '\0';
    TclMailMessageList list;
    list.FromBytes(bytes);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->UID(), "id");
    EXPECT_EQ(list.Items(0)->Status(), msSent);
    EXPECT_TRUE(list.Items(0)->MarkedAsRead());
    // A line holding a character beyond Latin-1 comes back as its UTF-8 bytes.
    EXPECT_EQ(list.Items(0)->MailMessage(), (TclLines{"abc", "\xd0\x9f"}));
}

// A store file cut short (a crash of the disk, a copy that ended early), at any byte: reading it
// is an error that keeps exactly the messages before the cut; the one cut short is none of
// them. Cut inside the last message, the file is kept aside as it was, and the next store
// writes only the whole messages.
TEST(MessageStore, AStoreFileCutAtAnyByteKeepsExactlyTheWholeItems) {
    auto add = [](TclMailMessageList& list, const QByteArray& uid, TclMailMessageStatus status) {
        TclMailMessageItem* item = list.Add();
        item->SetMailMessage(TclLines{"Subject: " + uid, "", "Body of " + uid});
        item->SetStatus(status);
        item->SetMarkedAsRead(status == msSent);
        item->SetUID(QString::fromLatin1(uid));
    };
    // The store of its first 0, 1, 2 and 3 items.
    const std::pair<QByteArray, TclMailMessageStatus> items[] = {
        {"first", msInbox}, {"second", msInbox}, {"third", msSent}};
    QList<QByteArray> stores;
    for (int count = 0; count <= 3; ++count) {
        TclMailMessageList list;
        for (int i = 0; i < count; ++i)
            add(list, items[i].first, items[i].second);
        stores.append(list.ToBytes());
    }
    const QByteArray golden = stores[3];
    // An item is whole once its closing byte is read; the store's own closing byte follows.
    auto wholeItems = [&](qsizetype cut) {
        int count = 0;
        while (count < 3 && cut >= stores[count + 1].size() - 1)
            ++count;
        return count;
    };
    for (qsizetype cut = 0; cut < golden.size(); ++cut) {
        TclMailMessageList list;
        EXPECT_THROW(list.FromBytes(golden.left(cut)), platform::EReadError) << cut;
        const int count = wholeItems(cut);
        ASSERT_EQ(list.Count(), count) << cut;
        EXPECT_EQ(list.ToBytes(), stores[count]) << cut;
    }

    // Through the file, cut anywhere inside the last message.
    TestEnv env;
    const QString file = GetMessagesFileName();
    for (qsizetype cut = stores[2].size(); cut < golden.size() - 1; ++cut) {
        SCOPED_TRACE(cut);
        QFile::remove(file + ".bad");
        ASSERT_TRUE(WriteFile(file, golden.left(cut)));
        TclMailMessageList list;
        EXPECT_THROW(list.Load(file), platform::EReadError);
        EXPECT_EQ(ReadFile(file + ".bad"), golden.left(cut));
        EXPECT_EQ(list.ToBytes(), stores[2]);

        list.Store(file);
        TclMailMessageList back;
        back.Load(file);
        EXPECT_EQ(ReadFile(file), stores[2]);
        ASSERT_EQ(back.Count(), 2);
        EXPECT_EQ(back.Items(1)->UID(), "second");
    }
}

TEST(MessageStore, DamagedFileIsSetAsideAndReported) {
    TestEnv env;
    const QString file = GetMessagesFileName();
    TclMailMessageList list;
    fillExample(list);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(WriteFile(file, list.ToBytes().left(30)));
        TclMailMessageList back;
        try {
            back.Load(file);
            FAIL() << "a truncated store loaded without an error";
        } catch (const platform::EReadError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(".bad")) << e.what();
        }
    }
    // Each damaged file keeps its own copy; an earlier copy is never overwritten.
    EXPECT_EQ(ReadFile(file + ".bad"), list.ToBytes().left(30));
    EXPECT_EQ(ReadFile(file + ".bad1"), list.ToBytes().left(30));
}

// What a crash or a fault may leave in a store file: each is reported and kept aside, never
// taken for an empty store that the next Store would write over.
TEST(StoreFiles, DamagedFilesAreReportedAndKeptAside) {
    TclMailMessageList two;
    fillExample(two);
    fillExample(two);
    QByteArray zeroedTail = two.ToBytes(); // zeros from the second item on
    zeroedTail.fill('\0').replace(0, kExampleStore.size() - 1,
                                  kExampleStore.left(kExampleStore.size() - 1));
    const QByteArray accountHead = QByteArray("TPF0") + name("TclMailAccounts") + '\0' + '\0';
    const QByteArray deep = accountHead + QByteArray(86000, '\x01');
    struct Case {
        const char* what;
        bool messages; // else accounts.dat
        QByteArray bytes;
        int itemsKept;
    };
    const Case cases[] = {
        {"messages of zeros", true, QByteArray(4096, '\0'), 0},
        {"messages zeroed after the first item", true, zeroedTail, 1},
        {"account of zeros", false, QByteArray(4096, '\0'), 0},
        {"account with 86000 open lists", false, deep, 0},
        {"account with 86000 nested lists", false, deep + QByteArray(86000 + 1, '\0'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestEnv env;
        const QString file = c.messages ? GetMessagesFileName() : GetAccountsFileName();
        ASSERT_TRUE(WriteFile(file, c.bytes));
        TclMailMessageList list;
        TclMailAccounts account;
        try {
            if (c.messages)
                list.Load(file);
            else
                account.Load(file);
            ADD_FAILURE() << "loaded without an error";
        } catch (const platform::EReadError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(file + ".bad")) << e.what();
        }
        EXPECT_TRUE(ReadFile(file + ".bad") == c.bytes) << "the copy differs from the file";
        ASSERT_EQ(list.Count(), c.itemsKept);
        if (c.itemsKept > 0) {
            EXPECT_EQ(list.Items(0)->UID(), "abc");
        }
    }
}

// A damaged store file whose copy cannot be made (the disk is nearly full) is never written over,
// by any way of writing it, until the person has moved it away; then it is written again.
TEST(StoreFiles, ADamagedFileThatCannotBeKeptAsideIsNeverWrittenOver) {
    const QByteArray damagedStore = QByteArray(100 * 1024, '\x01');
    const QByteArray damagedAccount = "TPF0" + QByteArray(100 * 1024, '\x01');
    struct Case {
        const char* what;
        bool messages;
        std::function<void(const QString&)> store;
    };
    const Case cases[] = {
        {"messages.dat stored", true, storeExample},
        {"messages.dat written while a check appends", true, appendExample},
        {"accounts.dat", false, [](const QString& file) { TclMailAccounts().Store(file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestEnv env;
        const QString file = c.messages ? GetMessagesFileName() : GetAccountsFileName();
        const QByteArray damaged = c.messages ? damagedStore : damagedAccount;
        ASSERT_TRUE(WriteFile(file, damaged));
        const QString error = errorOnAFullDisk([&] {
            TclMailMessageList list;
            TclMailAccounts account;
            if (c.messages)
                list.Load(file);
            else
                account.Load(file);
        });
        EXPECT_TRUE(error.contains("could not be kept aside") && !error.contains("was kept as"))
            << error;
        // Nothing of the copy that failed, not even its temporary.
        EXPECT_EQ(QDir(env.Folder()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  QStringList{QFileInfo(file).fileName()});

        try {
            c.store(file);
            ADD_FAILURE() << "written over";
        } catch (const std::exception& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(file)) << e.what();
        }
        EXPECT_TRUE(ReadFile(file) == damaged);

        // Moved away by the person: the file is written again.
        ASSERT_TRUE(QFile::rename(file, file + ".mine"));
        c.store(file);
        EXPECT_TRUE(QFile::exists(file));
        EXPECT_TRUE(ReadFile(file + ".mine") == damaged);
    }
}

// All of the user's mail is private, not only the passwords: every file the store makes is
// readable by its owner only, also under a umask that lets everyone read, and also where it
// replaces a file that everyone could read.
TEST(StoreFiles, EveryStoreFileIsOwnerOnlyWhateverTheUmask) {
    const mode_t savedMask = umask(0);
    struct Case {
        const char* what;
        const char* file;
        std::function<void(const QString&)> make;
    };
    const Case cases[] = {
        {"messages.dat", "messages.dat", storeExample},
        {"messages.dat over a file everyone reads", "messages.dat",
         [](const QString& file) {
             ASSERT_TRUE(WriteFile(file, "old"));
             ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner |
                                                         QFile::ReadGroup | QFile::ReadOther));
             TclMailMessageList list;
             list.Store(file);
         }},
        {"messages.dat written while a check appends", "messages.dat", appendExample},
        {"accounts.dat", "accounts.dat",
         [](const QString& file) { TclMailAccounts().Store(file); }},
        {"the copy of a damaged messages.dat", "messages.dat.bad",
         [](const QString& file) {
             const QString store = file.chopped(4);
             ASSERT_TRUE(WriteFile(store, QByteArray(10, '\x01')));
             TclMailMessageList list;
             EXPECT_THROW(list.Load(store), platform::EReadError);
         }},
        {"the copy of a damaged accounts.dat", "accounts.dat.bad",
         [](const QString& file) {
             const QString store = file.chopped(4);
             ASSERT_TRUE(WriteFile(store, "TPF0"));
             TclMailAccounts account;
             EXPECT_THROW(account.Load(store), platform::EReadError);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestEnv env;
        const QString file = env.File(QLatin1String(c.file));
        c.make(file);
        struct stat st {};
        ASSERT_EQ(stat(QFile::encodeName(file).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    umask(savedMask);
}

TEST(MessageStore, UnknownPropertyAndStatusAreClearErrors) {
    const QByteArray unknownStatus =
        QByteArray("\x0e\x01", 2) + name("Status") + '\x07' + name("msSpam") + '\0' + '\0';
    const QByteArray unknownProperty =
        QByteArray("\x0e\x01", 2) + name("Flag") + '\x08' + '\0' + '\0';
    const QByteArray wrongKind =
        QByteArray("\x0e\x01", 2) + name("MarkedAsRead") + "\x02\x01" + '\0' + '\0';
    for (const QByteArray& bytes : {unknownStatus, unknownProperty, wrongKind}) {
        TclMailMessageList list;
        EXPECT_THROW(list.FromBytes(bytes), platform::EReadError);
    }
}

// A disk that fills up, whether the store is written whole or while messages are appended:
// the error names the file and the system's reason, and the old store stays as it was.
TEST(MessageStore, FailingStoreKeepsTheOldFile) {
    const std::pair<const char*, std::function<void(TclMailMessageList&, const QString&)>> ways[] =
        {
            {"whole",
             [](auto& list, const QString& file) {
                 list.Add()->SetMailMessage(TclLines(2000, QByteArray(500, 'x')));
                 list.Store(file);
             }},
            {"appending",
             [](auto& list, const QString& file) {
                 TclMailMessageAppender appender(list, file);
                 for (int n = 0; n < 4; ++n) {
                     list.Add()->SetMailMessage(TclLines(100, QByteArray(500, 'x')));
                     appender.WriteNewItems();
                 }
                 appender.Commit();
             }},
        };
    for (const auto& [name, write] : ways) {
        SCOPED_TRACE(name);
        TestEnv env;
        const QString file = GetMessagesFileName();
        TclMailMessageList list;
        fillExample(list);
        list.Store(file);
        const QByteArray before = ReadFile(file);

        const QString error = errorOnAFullDisk([&] { write(list, file); });
        EXPECT_TRUE(error.contains(file) && error.contains("File too large")) << error;
        EXPECT_EQ(ReadFile(file), before);
        EXPECT_EQ(QDir(env.Folder()).entryList(QDir::Files | QDir::Hidden),
                  QStringList({"messages.dat"}));
    }
}

// A store file whose sync the file system refuses (EINVAL, ENOTSUP) is not known to be on disk:
// its write fails with the file's name and the reason, and the old file stays as it was.
TEST(StoreFiles, AStoreFileWhoseSyncIsRefusedIsNotWritten) {
    const std::pair<const char*, std::function<void(const QString&)>> ways[] = {
        {"messages.dat", storeExample},
        {"messages.dat written while a check appends", appendExample},
        {"accounts.dat", [](const QString& file) { TclMailAccounts().Store(file); }},
    };
    for (const auto& [what, write] : ways)
        for (const int error : {EINVAL, ENOTSUP}) {
            SCOPED_TRACE(std::string(what) + ", " + strerror(error));
            TestEnv env;
            const QString file = env.File(QStringLiteral("store.dat"));
            ASSERT_TRUE(WriteFile(file, "old"));
            SystemCallLog::Start(
                [&](const QString& call) { return call == "sync file" ? error : 0; });
            const auto stop = qScopeGuard([] { SystemCallLog::Stop(); });
            try {
                write(file);
                ADD_FAILURE() << "written";
            } catch (const std::runtime_error& e) {
                const QString message = QString::fromUtf8(e.what());
                EXPECT_TRUE(message.contains(file) &&
                            message.contains(QString::fromLocal8Bit(strerror(error))))
                    << message;
            }
            EXPECT_EQ(ReadFile(file), "old");
            EXPECT_EQ(QDir(env.Folder()).entryList(QDir::Files | QDir::Hidden),
                      QStringList({"store.dat"}));
        }
}

// A store file that is a link to a file with a long name is written beside that file, under a
// temporary name cut short to the folder's limit with the store's mark kept. What a kill leaves
// of it is removed at the next start, and nothing else: not a name cut elsewhere, nor the
// temporary of another file.
TEST(StoreFiles, LeftoverTemporariesOfALongNamedStoreGoAndNothingElse) {
    TestEnv env;
    QTemporaryDir elsewhere;
    const QString longName =
        QString(120, u'm') + QString::fromUtf8("\u00e9").repeated(65); // 250 bytes
    ASSERT_EQ(QFile::encodeName(longName).size(), 250);
    const QString target = elsewhere.filePath(longName);
    const QString store = GetMessagesFileName();
    ASSERT_TRUE(QFile::link(target, store));
    storeExample(store);
    ASSERT_TRUE(QFile::exists(target));

    QString leftover; // the name a write without unnamed temporaries gives its temporary
    {
        SystemCallLog::Start(
            [](const QString& call) { return call == "create unnamed" ? EOPNOTSUPP : 0; });
        const auto stop = qScopeGuard([] { SystemCallLog::Stop(); });
        platform::TAtomicFile file(store);
        ASSERT_TRUE(file.Open(0600)) << file.ErrorString();
        leftover = QFileInfo(file.TemporaryName()).fileName();
    }
    ASSERT_LE(QFile::encodeName(leftover).size(), 255) << leftover;
    const qsizetype cut = leftover.indexOf(QStringLiteral(".norvalith-tmp-")) - 1;
    ASSERT_TRUE(cut > 0 && cut < longName.size() && longName.startsWith(leftover.mid(1, cut)))
        << leftover;
    const QString marked = leftover.mid(1 + cut); // ".norvalith-tmp-" and the letters
    const QStringList others{
        '.' + longName.left(cut - 1) + marked,             // cut one character shorter
        '.' + (u'n' + longName.mid(1)).left(cut) + marked, // another file's
        longName.left(cut) + marked,                       // not hidden
    };
    for (const QString& name : QStringList{leftover} + others)
        ASSERT_TRUE(WriteFile(elsewhere.filePath(name), "bytes")) << name;

    RemoveLeftoverTemporaries(store);
    EXPECT_FALSE(QFile::exists(elsewhere.filePath(leftover)));
    for (const QString& name : others)
        EXPECT_EQ(ReadFile(elsewhere.filePath(name)), "bytes") << name;
    EXPECT_TRUE(QFile::exists(target));
}

// Writing while a check appends messages always ends in the store Store would write, whatever
// else changed meanwhile; the old file stays until Commit, and an abandoned write leaves
// nothing behind.
TEST(MessageStore, AppendingWriterEndsInTheWholeStore) {
    struct Case {
        const char* name;
        std::function<void(TclMailMessageList&, TclMailMessageAppender&)> run;
        bool commit;
    } cases[] = {
        {"appended only", [](auto&, auto&) {}, true},
        {"a written item marked", [](auto& l, auto&) { l.Items(0)->SetMarkedAsRead(false); }, true},
        {"a written item renamed", [](auto& l, auto&) { l.Items(3)->SetUID("other"); }, true},
        {"an item removed, one appended",
         [](auto& l, auto& a) {
             l.Delete(1);
             l.Add()->SetUID("late");
             a.WriteNewItems();
         },
         true},
        {"an item added, not written", [](auto& l, auto&) { l.Add()->SetUID("unwritten"); }, true},
        {"abandoned", [](auto&, auto&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestEnv env;
        const QString file = GetMessagesFileName();
        TclMailMessageList list;
        fillExample(list);
        list.Add()->SetMailMessage(TclLines{"Subject: second", "", "text"});
        list.Store(file);
        const QByteArray before = ReadFile(file);
        {
            TclMailMessageAppender appender(list, file);
            for (int n = 0; n < 3; ++n) {
                TclMailMessageItem* item = list.Add();
                item->SetStatus(msInbox);
                item->SetUID(QStringLiteral("new%1").arg(n));
                item->SetMailMessage(TclLines(200, "line of message " + QByteArray::number(n)));
                appender.WriteNewItems();
            }
            // The new file is on its way beside the old one, which is still whole.
            // (written on a thread of its own: it gets there without Commit)
            QDeadlineTimer deadline(10000);
            while (bytesOpenInFolder(env.Folder(), file) <= 3 * 200 * 15 && !deadline.hasExpired())
                QThread::msleep(2);
            EXPECT_GT(bytesOpenInFolder(env.Folder(), file), 3 * 200 * 15);
            EXPECT_EQ(ReadFile(file), before);
            // Without a name where the file system allows, else under the store's own mark,
            // which the clean-up at the next start knows.
            QStringList names = QDir(env.Folder()).entryList(QDir::Files | QDir::Hidden);
            ASSERT_TRUE(names.removeOne(QStringLiteral("messages.dat")));
            ASSERT_LE(names.size(), 1) << names.join(u' ').toStdString();
            for (const QString& name : names)
                EXPECT_TRUE(
                    platform::TAtomicFile::IsTemporaryName(QStringLiteral("messages.dat"), name))
                    << name.toStdString();
            c.run(list, appender);
            if (c.commit)
                appender.Commit();
        }
        EXPECT_EQ(ReadFile(file), c.commit ? list.ToBytes() : before);
        EXPECT_EQ(QDir(env.Folder()).entryList(QDir::Files | QDir::Hidden),
                  QStringList({"messages.dat"}));
        TclMailMessageList back;
        back.Load(file);
        EXPECT_EQ(back.Count(), c.commit ? list.Count() : 2);
    }
}

TEST(MessageStore, FindIsExactAndEmptyFindsTheFirstWithoutIdentifier) {
    TclMailMessageList list;
    list.Add()->SetUID("AbC");
    list.Add();
    list.Add()->SetUID("abc");
    list.Add();
    EXPECT_EQ(list.Find("abc"), list.Items(2));
    EXPECT_EQ(list.Find("AbC"), list.Items(0));
    EXPECT_EQ(list.Find("ABC"), nullptr);
    EXPECT_EQ(list.Find(""), list.Items(1));
}

TEST(MessageStore, NotificationsFireOncePerChange) {
    TclMailMessageList list;
    int fired = 0;
    list.OnMessageChanged = [&](TclMailMessageList* sender) {
        EXPECT_EQ(sender, &list);
        ++fired;
    };
    TclMailMessageItem* item = list.Add();
    EXPECT_EQ(fired, 1);
    item->SetStatus(msDraft); // the value it has
    item->SetMarkedAsRead(false);
    EXPECT_EQ(fired, 1);
    item->SetStatus(msInbox);
    EXPECT_EQ(fired, 2);
    item->SetUID("x"); // a plain field
    EXPECT_EQ(fired, 2);
    item->SetMailMessage(TclLines{"a", "b"});
    EXPECT_EQ(fired, 3);

    // Loading: once per item whose lines or flags were set, once at the end of the batch.
    const QByteArray bytes = list.ToBytes();
    TclMailMessageList loaded;
    int loadFired = 0;
    loaded.OnMessageChanged = [&](TclMailMessageList*) { ++loadFired; };
    loaded.FromBytes(bytes);
    EXPECT_EQ(loadFired, 3); // lines, status, end of batch (read mark is the default)
}

TEST(MessageStore, MissingFileGivesAnEmptyStore) {
    TestEnv env;
    TclMailMessageList list;
    list.Add();
    list.Load(GetMessagesFileName());
    EXPECT_EQ(list.Count(), 0);
}

TEST(MessageStore, HeaderValuesAreReadOnceAndFollowChanges) {
    TclMailMessageList list;
    TclMailMessageItem* item = list.Add();
    item->SetMailMessage(
        TclLines{"From: \"Ann Example\" <ann@example.org>",
                 "Subject: =?utf-8?Q?Gr=C3=BC=C3=9Fe?=", "Date: Sat, 12 Dec 2026 10:00:00 +0000",
                 "X-Priority: 1", "", "Body line", ".", "more body"});
    const int before = TclMailMessageItem::ParseCount;
    EXPECT_EQ(item->From(), "\"Ann Example\" <ann@example.org>");
    EXPECT_EQ(item->Subject(), QString::fromUtf8("Grüße"));
    EXPECT_NE(item->Date(), 0.0);
    EXPECT_EQ(item->Priority(), mpHigh);
    EXPECT_EQ(TclMailMessageItem::ParseCount, before + 1);

    // A change clears the values; the next read sees the new lines.
    item->SetMailMessage(TclLines{"Subject: second", "", "x"});
    EXPECT_EQ(item->Subject(), "second");
    EXPECT_EQ(item->From(), "");
    EXPECT_EQ(TclMailMessageItem::ParseCount, before + 2);
    item->SetMarkedAsRead(true);
    EXPECT_EQ(item->Subject(), "second");
    EXPECT_EQ(TclMailMessageItem::ParseCount, before + 3);
}

TEST(MessageStore, EmptyValuesAreParsedOnceToo) {
    TclMailMessageList list;
    TclMailMessageItem* item = list.Add();
    item->SetMailMessage(
        TclLines{"X-Priority: 5", "", "no sender, no subject, no date, low priority"});
    const int before = TclMailMessageItem::ParseCount;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(item->From(), "");
        EXPECT_EQ(item->Subject(), "");
        EXPECT_EQ(item->Priority(), mpLow);
    }
    EXPECT_EQ(TclMailMessageItem::ParseCount, before + 1);
}

TEST(MessageStore, FilesLiveInTheProgramFolder) {
    TestEnv env;
    EXPECT_EQ(GetMessagesFileName(), env.File("messages.dat"));
    EXPECT_EQ(GetAccountsFileName(), env.File("accounts.dat"));
    TclMailMessageList list;
    fillExample(list);
    StoreMessages(list);
    TclMailAccounts account;
    account.POP3Server = "pop.example.org";
    StoreAccounts(account);
    EXPECT_EQ(ReadFile(env.File("messages.dat")), kExampleStore);

    TclMailMessageList back;
    LoadMessages(back);
    ASSERT_EQ(back.Count(), 1);
    EXPECT_EQ(back.Items(0)->UID(), "abc");
    TclMailAccounts accountBack;
    LoadAccounts(accountBack);
    EXPECT_EQ(accountBack.POP3Server, "pop.example.org");
}
