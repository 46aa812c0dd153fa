// Check mail in the mail window: against a real Dovecot (what is stored, what is deleted, Stop,
// the certificate question, the program killed mid-run) and against the scripted server (the
// faults a real server does not make on request: a dropped connection, odd UIDL lines, an
// empty or unparseable message, a reply that trickles in).
#include "DovecotSuite.h"
#include "MailWindowFixture.h"
#include "ScriptedServer.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

namespace {

QByteArray Joined(const TclLines& lines) {
    QByteArray bytes;
    for (const QByteArray& line : lines)
        bytes += line + "\r\n";
    return bytes;
}

// Message bytes as the store holds them (one entry per item, in store order).
QList<QByteArray> StoredBytes(const TclMailMessageList& list) {
    QList<QByteArray> out;
    for (int i = 0; i < list.Count(); ++i)
        out.append(Joined(list.Items(i)->MailMessage()));
    return out;
}

QByteArray SimpleMessage(int n) {
    return "From: s@example.org\r\nSubject: message " + QByteArray::number(n) + "\r\n\r\nbody " +
           QByteArray::number(n) + "\r\n";
}

// A message of every 8-bit byte, with lines that need dot-stuffing on the wire.
QByteArray EightBitMessage() {
    QByteArray m = "Subject: bytes\r\n\r\n";
    for (int b = 0x80; b <= 0xFF; ++b)
        m += char(b);
    m += "\r\n.leading dot\r\n..\r\n.\r\n";
    return m;
}

} // namespace

class CheckMailTest : public DovecotSuite<MailWindowTest> {
protected:
    static void SetAccount(TclMailAccounts& account, quint16 port, bool leave, bool tls = false) {
        account.POP3Server = QStringLiteral("127.0.0.1");
        account.POP3Port = port;
        account.POP3User = FServer->User();
        account.POP3Password = FServer->Password();
        account.LeaveMessage = leave;
        account.POP3UseSSL = tls;
    }
    // Opens the window on the account and records the commands its client sends.
    void OpenOn(quint16 port, bool leave, bool tls = false) {
        Open();
        SetAccount(*Form->FAccounts, port, leave, tls);
        Form->clPOP3->OnSendCommand = [this](QObject*, const QString& text) {
            Sent.append(text.trimmed());
            if (OnCommand)
                OnCommand(Sent.last());
        };
    }
    QStringList SentLike(const QString& prefix) const {
        QStringList out;
        for (const QString& c : Sent)
            if (c.startsWith(prefix))
                out.append(c);
        return out;
    }
    // The window is back to idle after a run.
    void ExpectIdle() {
        EXPECT_TRUE(Form->isEnabled());
        EXPECT_FALSE(Form->FProgress->isVisible());
        EXPECT_FALSE(Form->clPOP3->Active());
    }
    QList<QByteArray> ServerMessages() const {
        QList<QByteArray> out;
        for (const QString& f : FServer->MessageFiles())
            out.append(FServer->ReadMessageFile(f));
        std::sort(out.begin(), out.end());
        return out;
    }

    QStringList Sent;
    std::function<void(const QString&)> OnCommand;
};

TEST_F(CheckMailTest, NewMessagesAreStoredByteExactAndDeletedOnlyAfterTheStoreIsWritten) {
    const QList<QByteArray> seeded{SimpleMessage(1), EightBitMessage(), SimpleMessage(3)};
    for (const QByteArray& m : seeded)
        FServer->SeedMessage(m);
    OpenOn(FServer->Pop3Port(), false);
    Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    int onDiskAtLastDele = -1, onDiskAtQuit = -1;
    OnCommand = [&](const QString& command) {
        if (command == "DELE 3")
            onDiskAtLastDele = StoreOnDisk()->Count();
        if (command == "QUIT")
            onDiskAtQuit = StoreOnDisk()->Count();
    };
    Click("CheckMailBtn");

    ExpectIdle();
    EXPECT_TRUE(ErrorsShown().isEmpty()) << ErrorsShown().join('\n').toStdString();
    EXPECT_EQ(Find<QTabWidget>("PageControl1")->currentIndex(), 0);
    EXPECT_EQ(Sent.mid(0, 4), QStringList({"USER alice", "PASS tanstaaf", "UIDL", "STAT"}));
    EXPECT_EQ(SentLike("RETR"), QStringList({"RETR 1", "RETR 2", "RETR 3"}));
    EXPECT_EQ(SentLike("DELE"), QStringList({"DELE 1", "DELE 2", "DELE 3"}));
    EXPECT_EQ(Sent.last(), "QUIT");
    // Written once, after the last deletion was asked for and before QUIT.
    EXPECT_EQ(onDiskAtLastDele, 0);
    EXPECT_EQ(onDiskAtQuit, 3);

    const auto stored = StoreOnDisk();
    EXPECT_EQ(StoredBytes(*stored), seeded);
    QSet<QString> uids;
    for (int i = 0; i < stored->Count(); ++i) {
        EXPECT_EQ(stored->Items(i)->Status(), msInbox);
        uids.insert(stored->Items(i)->UID());
    }
    EXPECT_EQ(uids.size(), 3);
    EXPECT_FALSE(uids.contains(QString()));
    EXPECT_TRUE(ServerMessages().isEmpty());
    EXPECT_EQ(Rows(), 3);
    EXPECT_EQ(FolderCaptions().first(), "Inbox (3)");
}

TEST_F(CheckMailTest, WithEverythingStoredAndLeftOnTheServerOnlyTheSessionCommandsAreSent) {
    FServer->SeedMessage(SimpleMessage(1));
    FServer->SeedMessage(SimpleMessage(2));
    OpenOn(FServer->Pop3Port(), true);
    Click("CheckMailBtn");
    ASSERT_EQ(Form->FMessageList->Count(), 2);
    EXPECT_TRUE(SentLike("DELE").isEmpty());

    Sent.clear();
    Click("CheckMailBtn");
    ExpectIdle();
    EXPECT_EQ(Sent, QStringList({"USER alice", "PASS tanstaaf", "UIDL", "STAT", "QUIT"}));
    EXPECT_EQ(Form->FMessageList->Count(), 2);
    EXPECT_EQ(ServerMessages().size(), 2);
    EXPECT_TRUE(ErrorsShown().isEmpty());
}

TEST_F(CheckMailTest, StopDuringTheSecondRetrievalKeepsTwoAndDeletesOnlyThem) {
    for (int n = 1; n <= 3; ++n)
        FServer->SeedMessage(SimpleMessage(n));
    OpenOn(FServer->Pop3Port(), false);
    bool closed = true;
    OnCommand = [&](const QString& command) {
        if (command == "RETR 1") {
            // While mail is being retrieved the window refuses to close.
            EXPECT_FALSE(Form->isEnabled());
            EXPECT_TRUE(Form->FProgress->isVisible());
            closed = Form->close();
        }
        if (command == "RETR 2")
            Form->FProgress->btnStop->click();
    };
    Click("CheckMailBtn");

    EXPECT_FALSE(closed);
    EXPECT_TRUE(Env.ShownTexts().contains(QStringLiteral("Mail retrieving is in progress")));
    ExpectIdle();
    EXPECT_TRUE(ErrorsShown().isEmpty());
    EXPECT_EQ(SentLike("RETR"), QStringList({"RETR 1", "RETR 2"}));
    EXPECT_EQ(SentLike("DELE"), QStringList({"DELE 1", "DELE 2"}));
    EXPECT_EQ(StoredBytes(*StoreOnDisk()), QList<QByteArray>({SimpleMessage(1), SimpleMessage(2)}));
    EXPECT_EQ(ServerMessages(), QList<QByteArray>{SimpleMessage(3)});

    // The next run takes the rest, and nothing twice.
    Click("CheckMailBtn");
    EXPECT_EQ(StoredBytes(*StoreOnDisk()),
              QList<QByteArray>({SimpleMessage(1), SimpleMessage(2), SimpleMessage(3)}));
    EXPECT_TRUE(ServerMessages().isEmpty());
}

// Over TLS from the first byte: the self-signed certificate is asked about once; the same one
// again is not; another certificate for the same server is; so is the same one after the
// account page was visited.
TEST_F(CheckMailTest, TheCertificateQuestionIsAskedOncePerServerCertificate) {
    FServer->SeedMessage(SimpleMessage(1));
    OpenOn(FServer->Pop3sPort(), true, true);
    auto questions = [&] {
        int n = 0;
        for (const platform::DialogRequest& r : Env.Shown)
            if (r.text.endsWith(QStringLiteral("\r\n Do you wish to proceed ?")) &&
                r.icon == platform::MsgIcon::Warning &&
                r.buttons == (platform::mbYes | platform::mbNo))
                ++n;
        return n;
    };
    Click("CheckMailBtn");
    EXPECT_EQ(questions(), 1);
    EXPECT_EQ(Form->FMessageList->Count(), 1);
    Click("CheckMailBtn");
    EXPECT_EQ(questions(), 1);

    ScriptedServer other({Greeting(),
                          {"USER alice", "+OK\r\n"},
                          {"PASS tanstaaf", "+OK\r\n"},
                          {"UIDL", "+OK\r\n.\r\n"},
                          {"STAT", "+OK 0 0\r\n"},
                          Quit()});
    other.SetTls(SelfSignedCertificate(), true);
    Form->FAccounts->POP3Port = other.Port();
    Click("CheckMailBtn");
    EXPECT_EQ(questions(), 2);
    EXPECT_TRUE(other.Done()) << other.Mismatches().join('\n').toStdString();
    EXPECT_EQ(Form->FProgress->ProgressBar->maximum(), 0); // the maildrop was empty

    Form->FAccounts->POP3Port = FServer->Pop3sPort();
    Click("CheckMailBtn");
    EXPECT_EQ(questions(), 3); // the server's certificate differs from the last one accepted
    Click("CheckMailBtn");
    EXPECT_EQ(questions(), 3);
    Find<QTabWidget>("PageControl1")->setCurrentIndex(3);
    Click("CheckMailBtn");
    EXPECT_EQ(questions(), 4);
    EXPECT_TRUE(ErrorsShown().isEmpty()) << ErrorsShown().join('\n').toStdString();

    // Declined: the run ends with the TLS status text, nothing stored or deleted.
    Find<QTabWidget>("PageControl1")->setCurrentIndex(3);
    Env.Answer(platform::mrNo);
    Click("CheckMailBtn");
    EXPECT_EQ(questions(), 5);
    EXPECT_EQ(ErrorsShown().size(), 1);
    ExpectIdle();
}

// The program ends abruptly (SIGKILL) at points of a run, then runs again: every message is on
// the server or in the store at each moment, and in the end in the store exactly once.
TEST_F(CheckMailTest, KilledAtAnyPointOfARunNoMessageIsLostOrStoredTwice) {
    const QList<QByteArray> seeded{SimpleMessage(1), EightBitMessage(), SimpleMessage(3)};
    for (const char* point : {"retr", "before-quit", "during-quit"}) {
        SCOPED_TRACE(point);
        FServer->ClearMailbox();
        for (const QByteArray& m : seeded)
            FServer->SeedMessage(m);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        TclMailAccounts account;
        SetAccount(account, FServer->Pop3Port(), false);
        account.Store(folder.filePath(QStringLiteral("accounts.dat")));
        const QString storeFile = folder.filePath(QStringLiteral("messages.dat"));

        auto runChild = [&](const char* at) {
            QProcess child;
            child.start(QStringLiteral(NORVALITH_BINARY_DIR "/tests/mail_checkmail_child"),
                        {folder.path() + u'/', QString::fromLatin1(at)});
            EXPECT_TRUE(child.waitForFinished(60000)) << child.errorString().toStdString();
            return std::make_pair(child.exitStatus(), child.exitCode());
        };
        auto storedNow = [&] {
            TclMailMessageList list;
            list.Load(storeFile);
            return StoredBytes(list);
        };

        const auto killed = runChild(point);
        EXPECT_EQ(killed.first, QProcess::CrashExit);
        const QList<QByteArray> afterKill = storedNow();
        EXPECT_EQ(QSet<QByteArray>(afterKill.begin(), afterKill.end()).size(), afterKill.size());
        const QList<QByteArray> onServer = ServerMessages();
        for (const QByteArray& m : seeded)
            EXPECT_TRUE(afterKill.contains(m) || onServer.contains(m)) << m.left(30).constData();

        const auto again = runChild("none");
        EXPECT_EQ(again.first, QProcess::NormalExit);
        EXPECT_EQ(again.second, 0);
        QList<QByteArray> finally = storedNow();
        std::sort(finally.begin(), finally.end());
        QList<QByteArray> expected = seeded;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(finally, expected);
        EXPECT_TRUE(ServerMessages().isEmpty());
    }
}

namespace {
// Counts the paintings of a widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};
} // namespace

// Dovecot takes commands ahead of their replies: several RETRs are in flight at once, whether
// the messages are deleted or left on the server; each DELE goes out only once its message is
// held in the store, and the store is on disk before QUIT. The progress bar is brought up to
// date at a bounded rate, not once per message, and ends full.
TEST_F(CheckMailTest, SeveralRetrievalsAreInFlightAndEachDeleteFollowsItsMessage) {
    constexpr int Total = 40;
    QList<QByteArray> seeded;
    for (int n = 1; n <= Total; ++n)
        seeded.append(SimpleMessage(n));
    for (const bool leave : {false, true}) {
        SCOPED_TRACE(leave ? "leaving mail on the server" : "deleting");
        Form.reset();
        QFile::remove(Env.File(QStringLiteral("messages.dat")));
        Sent.clear();
        FServer->ClearMailbox();
        for (const QByteArray& m : seeded)
            FServer->SeedMessage(m);
        OpenOn(FServer->Pop3Port(), leave);
        // Commands go out without waiting for replies: what the window holds when a RETR is
        // sent shows how many were ahead of it, whatever the machine's speed.
        int mostAhead = 0, onDiskAtQuit = -1;
        QStringList deletedEarly;
        OnCommand = [&](const QString& command) {
            const int held = Form->FMessageList->Count();
            if (command.startsWith(QLatin1String("RETR ")))
                mostAhead = std::max(mostAhead, command.mid(5).toInt() - held);
            if (command.startsWith(QLatin1String("DELE ")) && command.mid(5).toInt() > held)
                deletedEarly.append(command);
            if (command == "QUIT")
                onDiskAtQuit = StoreOnDisk()->Count();
        };
        int shown = 0;
        PaintCounter bar;
        Form->FProgress->ProgressBar->installEventFilter(&bar);
        QObject::connect(Form->FProgress->ProgressBar, &QProgressBar::valueChanged, &bar,
                         [&] { ++shown; });
        QElapsedTimer took;
        took.start();
        Click("CheckMailBtn");
        const qint64 ms = took.elapsed();

        ExpectIdle();
        EXPECT_TRUE(ErrorsShown().isEmpty()) << ErrorsShown().join('\n').toStdString();
        // Each showing but the first and the last waits for its interval since the one before:
        // a bound however slow the machine is.
        EXPECT_LE(shown, 3 + ms / TfrmProgress::kRepaintMs) << "in " << ms << " ms";
        // Drawn once per showing, and a few times as its window comes and goes.
        EXPECT_LE(bar.paints, 10 + 2 * shown);
        EXPECT_GE(mostAhead, 3);
        EXPECT_TRUE(deletedEarly.isEmpty()) << deletedEarly.join(' ').toStdString();
        EXPECT_EQ(SentLike("RETR").size(), Total);
        EXPECT_EQ(SentLike("DELE").size(), leave ? 0 : Total);
        EXPECT_EQ(onDiskAtQuit, Total);
        EXPECT_EQ(StoredBytes(*StoreOnDisk()), seeded);
        EXPECT_EQ(ServerMessages().size(), leave ? Total : 0);
        EXPECT_EQ(Form->FProgress->ProgressBar->value(), Total);
    }
}

// ---- Against the scripted server

namespace {
QList<ScriptStep> LoggedIn(const QList<ScriptStep>& steps) {
    QList<ScriptStep> all{Greeting(), {"USER alice", "+OK\r\n"}, {"PASS tanstaaf", "+OK\r\n"}};
    all += steps;
    return all;
}
QByteArray Retrieved(const QByteArray& message) {
    return "+OK message follows\r\n" + message + ".\r\n";
}
} // namespace

// A failure of the connection during RETR 2 (dropped, or a reply past the client's bound) ends
// the run with the error shown; message 1 stays stored, and no QUIT commits its deletion.
TEST_F(CheckMailTest, AFailedConnectionEndsTheRunWithAnErrorAndKeepsWhatWasStored) {
    struct Case {
        const char* name;
        ScriptStep retr2;
        qint64 maxResponse;
        const char* error;
    } cases[] = {
        {"dropped",
         {"RETR 2", "+OK message follows\r\nFrom: s@example.org\r\n", {}, 0, true},
         0,
         "The remote host closed the connection."},
        {"reply too large",
         {"RETR 2", Retrieved(QByteArray(9000, 'x') + "\r\n")},
         4096,
         "The received response is larger than MaxResponseSize."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh();
        ScriptedServer server(LoggedIn({
            {"UIDL", "+OK\r\n1 aaa\r\n2 bbb\r\n3 ccc\r\n.\r\n"},
            {"STAT", "+OK 3 300\r\n"},
            Sizes({SimpleMessage(1), SimpleMessage(2), SimpleMessage(3)}),
            {"RETR 1", Retrieved(SimpleMessage(1))},
            Capabilities(),
            {"DELE 1", "+OK\r\n"},
            c.retr2,
            Quit(),
        }));
        OpenOn(server.Port(), false);
        if (c.maxResponse > 0)
            Form->clPOP3->SetMaxResponseSize(c.maxResponse);
        Click("CheckMailBtn");

        ExpectIdle();
        EXPECT_EQ(ErrorsShown(), QStringList{QString::fromLatin1(c.error)});
        EXPECT_FALSE(server.Received().contains("QUIT"));
        EXPECT_EQ(StoredBytes(*StoreOnDisk()), QList<QByteArray>{SimpleMessage(1)});
        EXPECT_EQ(Form->FMessageList->Count(), 1);
    }
}

// Numbers come from the UIDL lines themselves (a skipped line shifts nothing); an item stored
// without lines is filled by retrieving again, or holds the message when it is empty, which is
// then deleted; a message the parser refuses is stored as received and the run goes on; an
// identifier listed twice brings both its messages, each into an item of its own.
TEST_F(CheckMailTest, EachIdentifierTakesItsOwnNumberAndAnItemWithoutLinesIsFilled) {
    QByteArray nested = "Subject: nested\r\nContent-Type: multipart/mixed; boundary=c\r\n\r\n";
    for (int i = 0; i <= MaxNestingLevel; ++i)
        nested += "--c\r\nContent-Type: multipart/mixed; boundary=c\r\n\r\n";
    ScriptedServer server(LoggedIn({
        {"UIDL", "+OK\r\n1 aaa\r\n2 bbb\r\n3\r\n4 ddd\r\n5 aaa\r\n.\r\n"},
        {"STAT", "+OK 5 900\r\n"},
        Sizes({SimpleMessage(1), {}, "Subject: 3\r\n", nested, SimpleMessage(5)}),
        {"RETR 1", Retrieved(SimpleMessage(1))},
        Capabilities(),
        {"DELE 1", "+OK\r\n"},
        {"RETR 2", Retrieved("")},
        {"RETR 4", Retrieved(nested)},
        {"RETR 5", Retrieved(SimpleMessage(5))},
        {"DELE 2", "+OK\r\n"},
        {"DELE 4", "+OK\r\n"},
        {"DELE 5", "+OK\r\n"},
        Quit(),
    }));
    {
        TclMailMessageList list;
        list.Add()->SetUID(QStringLiteral("aaa")); // left by a retrieval that failed
        list.Add()->SetUID(QStringLiteral("bbb"));
        list.Store(Env.File(QStringLiteral("messages.dat")));
    }
    OpenOn(server.Port(), false);
    Click("CheckMailBtn");

    ExpectIdle();
    EXPECT_TRUE(ErrorsShown().isEmpty()) << ErrorsShown().join('\n').toStdString();
    EXPECT_TRUE(server.Done());
    EXPECT_TRUE(server.Mismatches().isEmpty()) << server.Mismatches().join('\n').toStdString();
    EXPECT_EQ(Sent, QStringList({"USER alice", "PASS tanstaaf", "UIDL", "STAT", "LIST", "RETR 1",
                                 "CAPA", "DELE 1", "RETR 2", "RETR 4", "RETR 5", "DELE 2",
                                 "DELE 4", "DELE 5", "QUIT"}));
    const auto stored = StoreOnDisk();
    ASSERT_EQ(stored->Count(), 4);
    EXPECT_EQ(stored->Items(0)->UID(), "aaa");
    EXPECT_EQ(Joined(stored->Items(0)->MailMessage()), SimpleMessage(1));
    EXPECT_EQ(stored->Items(1)->UID(), "bbb");
    EXPECT_TRUE(stored->Items(1)->MailMessage().isEmpty());
    EXPECT_EQ(stored->Items(2)->UID(), "ddd");
    EXPECT_EQ(Joined(stored->Items(2)->MailMessage()), nested);
    EXPECT_EQ(stored->Items(2)->Status(), msInbox);
    EXPECT_EQ(stored->Items(3)->UID(), "aaa");
    EXPECT_EQ(Joined(stored->Items(3)->MailMessage()), SimpleMessage(5));
}

namespace {
// A maildrop as UIDL lists it: each message's identifier and bytes, numbered from 1.
using Listing = QList<std::pair<QByteArray, QByteArray>>;

// How a scripted run goes: which listed messages (numbered from 1) it asks for, which of them
// the server refuses, whether it deletes them, and how QUIT is answered.
struct RunShape {
    bool pipelining = true;
    bool deleting = true;
    QSet<int> skipped; // not asked for (leaving mail on the server: already stored)
    QSet<int> refused; // RETR answered with -ERR
    ScriptStep quit = Quit();
};

QByteArray RefusalOf(int number) {
    return "-ERR message " + QByteArray::number(number) + " cannot be read";
}

// A run that retrieves each message asked for and deletes each once it is held: the first
// alone, then (with a server that takes commands ahead of their replies) every other RETR
// before their DELEs, or each RETR followed by its DELE. A refused message is not deleted.
QList<ScriptStep> Checking(const Listing& listing, const RunShape& shape) {
    QByteArray uidl = "+OK\r\n";
    qint64 size = 0;
    QList<int> wanted;
    QList<QByteArray> messages;
    for (qsizetype i = 0; i < listing.size(); ++i) {
        const int number = int(i + 1);
        uidl += QByteArray::number(number) + ' ' + listing[i].first + "\r\n";
        size += listing[i].second.size();
        if (!shape.skipped.contains(number))
            wanted.append(number);
        messages.append(listing[i].second);
    }
    QList<ScriptStep> steps{{"UIDL", uidl + ".\r\n"},
                            {"STAT", "+OK " + QByteArray::number(listing.size()) + ' ' +
                                         QByteArray::number(size) + "\r\n"}};
    // The sizes are asked for with the first RETR.
    if (!wanted.isEmpty())
        steps.append(Sizes(messages));
    auto retr = [&](int n) -> ScriptStep {
        return {"RETR " + QByteArray::number(n), shape.refused.contains(n)
                                                     ? RefusalOf(n) + "\r\n"
                                                     : Retrieved(listing[n - 1].second)};
    };
    auto deleted = [&](int n) { return shape.deleting && !shape.refused.contains(n); };
    auto dele = [&](int n) -> ScriptStep { return {"DELE " + QByteArray::number(n), "+OK\r\n"}; };
    if (!wanted.isEmpty()) {
        steps.append(retr(wanted.first()));
        if (deleted(wanted.first()) || wanted.size() > 1)
            steps.append(Capabilities(shape.pipelining));
        if (deleted(wanted.first()))
            steps.append(dele(wanted.first()));
    }
    for (qsizetype i = 1; i < wanted.size(); ++i) {
        steps.append(retr(wanted[i]));
        if (!shape.pipelining && deleted(wanted[i]))
            steps.append(dele(wanted[i]));
    }
    for (qsizetype i = 1; shape.pipelining && i < wanted.size(); ++i)
        if (deleted(wanted[i]))
            steps.append(dele(wanted[i]));
    steps.append(shape.quit);
    return LoggedIn(steps);
}

// A deleting run that takes every listed message. QUIT is answered, or (quitCut) the connection
// is cut instead, as when the program ends before QUIT: nothing is deleted then.
QList<ScriptStep> TakingEverything(const Listing& listing, bool pipelining, bool quitCut = false) {
    RunShape shape;
    shape.pipelining = pipelining;
    if (quitCut)
        shape.quit = ScriptStep{"QUIT", {}, {}, 0, true};
    return Checking(listing, shape);
}

Listing Numbered(int first, int last, int uidFrom = 1) {
    Listing out;
    for (int n = first; n <= last; ++n)
        out.append({"U" + QByteArray::number(uidFrom + n - first), SimpleMessage(n)});
    return out;
}
} // namespace

// An identifier the store knows does not make a message stored: a server gives it to a new
// message once the old one is gone, and one that makes it from the content gives it to each
// copy. With deletion every message is retrieved and deleted only once held; one that an item
// already holds byte for byte (left on the server by a run that ended before QUIT) is deleted
// without being stored twice, each item standing for one message. An empty message is no
// exception.
TEST_F(CheckMailTest, AMessageIsDeletedOnlyWhenTheStoreHoldsThatVeryMessage) {
    const QByteArray copy = SimpleMessage(7);
    struct Case {
        const char* name;
        Listing first;
        bool firstQuitCut;
        Listing second; // none: one run only
        QList<QByteArray> stored;
    };
    QList<QByteArray> twenty, eleven;
    for (int n = 1; n <= 20; ++n) {
        twenty.append(SimpleMessage(n));
        if (n <= 11)
            eleven.append(SimpleMessage(n));
    }
    const Case cases[] = {
        {"identifiers reused once their messages were deleted", Numbered(1, 10), false,
         Numbered(11, 20), twenty},
        {"two messages under one identifier",
         {{"D", SimpleMessage(1)}, {"E", SimpleMessage(2)}, {"D", SimpleMessage(3)}},
         false,
         {},
         {SimpleMessage(1), SimpleMessage(2), SimpleMessage(3)}},
        {"two copies under one identifier", {{"D", copy}, {"D", copy}}, false, {}, {copy, copy}},
        {"the run before ended without QUIT", Numbered(1, 10), true, Numbered(1, 11), eleven},
        {"copies left by a run that ended without QUIT",
         {{"D", copy}, {"D", copy}},
         true,
         {{"D", copy}, {"D", copy}, {"D", SimpleMessage(8)}},
         {copy, copy, SimpleMessage(8)}},
        // An empty message is held by an item without lines: it is deleted like any other.
        {"an empty message",
         {{"A", SimpleMessage(1)}, {"E", ""}, {"B", SimpleMessage(2)}},
         false,
         {{"F", SimpleMessage(3)}},
         {SimpleMessage(1), "", SimpleMessage(2), SimpleMessage(3)}},
        {"empty messages left by a run that ended without QUIT",
         {{"E", ""}, {"A", SimpleMessage(1)}},
         true,
         {{"E", ""}, {"A", SimpleMessage(1)}, {"E", ""}},
         {"", SimpleMessage(1), ""}},
    };
    for (const Case& c : cases) {
        for (const bool pipelining : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (pipelining ? ", pipelining" : ", one by one"));
            StartAfresh();
            ScriptedServer first(TakingEverything(c.first, pipelining, c.firstQuitCut));
            OpenOn(first.Port(), false);
            Click("CheckMailBtn");
            EXPECT_TRUE(first.Done()) << first.Mismatches().join('\n').toStdString();
            EXPECT_TRUE(first.Mismatches().isEmpty())
                << first.Mismatches().join('\n').toStdString();
            if (!c.second.isEmpty()) {
                ScriptedServer second(TakingEverything(c.second, pipelining));
                Form->FAccounts->POP3Port = second.Port();
                Click("CheckMailBtn");
                EXPECT_TRUE(second.Done()) << second.Mismatches().join('\n').toStdString();
                EXPECT_TRUE(second.Mismatches().isEmpty())
                    << second.Mismatches().join('\n').toStdString();
            }
            ExpectIdle();
            EXPECT_EQ(StoredBytes(*StoreOnDisk()), c.stored);
            EXPECT_EQ(StoredBytes(*Form->FMessageList), c.stored);
        }
    }
}

// Leaving mail on the server, a server that takes commands ahead of their replies gets the
// RETRs of the new messages all at once (the window holds only the first message when the last
// RETR goes out), and none is deleted; a stored identifier is not retrieved again.
TEST_F(CheckMailTest, LeavingMailOnTheServerKeepsSeveralRetrievalsInFlight) {
    QList<ScriptStep> steps{
        {"UIDL", "+OK\r\n1 U1\r\n2 U2\r\n3 U3\r\n4 U4\r\n5 U5\r\n6 U6\r\n.\r\n"},
        {"STAT", "+OK 6 600\r\n"},
        Sizes({SimpleMessage(1), SimpleMessage(2), SimpleMessage(3), SimpleMessage(4),
               SimpleMessage(5), SimpleMessage(6)}),
        {"RETR 1", Retrieved(SimpleMessage(1))},
        Capabilities(),
    };
    for (int n : {2, 4, 5, 6})
        steps.append({"RETR " + QByteArray::number(n), Retrieved(SimpleMessage(n))});
    steps.append(Quit());
    ScriptedServer server(LoggedIn(steps));
    {
        TclMailMessageList list;
        TclMailMessageItem* item = list.Add();
        item->SetUID(QStringLiteral("U3"));
        item->SetMailMessage(Lines({"Subject: stored", "", "held"}));
        list.Store(Env.File(QStringLiteral("messages.dat")));
    }
    OpenOn(server.Port(), true);
    QList<int> heldAtRetr;
    OnCommand = [&](const QString& command) {
        if (command.startsWith(QLatin1String("RETR ")))
            heldAtRetr.append(Form->FMessageList->Count());
    };
    Click("CheckMailBtn");

    ExpectIdle();
    EXPECT_TRUE(ErrorsShown().isEmpty()) << ErrorsShown().join('\n').toStdString();
    EXPECT_TRUE(server.Done()) << server.Mismatches().join('\n').toStdString();
    EXPECT_TRUE(server.Mismatches().isEmpty()) << server.Mismatches().join('\n').toStdString();
    EXPECT_TRUE(SentLike("DELE").isEmpty());
    // The stored one, then the first new one: every later RETR went out before a reply.
    EXPECT_EQ(heldAtRetr, QList<int>({1, 2, 2, 2, 2}));
    EXPECT_EQ(
        StoredBytes(*StoreOnDisk()),
        QList<QByteArray>({"Subject: stored\r\n\r\nheld\r\n", SimpleMessage(1), SimpleMessage(2),
                           SimpleMessage(4), SimpleMessage(5), SimpleMessage(6)}));
}

// A server that sends one byte every 100 ms keeps the idle time-out from ever firing: Stop
// alone ends such a run, and it does so at once, without QUIT.
TEST_F(CheckMailTest, StopEndsARunWhoseReplyTrickles) {
    ScriptedServer server(LoggedIn({
        {"UIDL", "+OK\r\n1 aaa\r\n.\r\n"},
        {"STAT", "+OK 1 3000\r\n"},
        Sizes({SimpleMessage(1) + QByteArray(3000, 'x') + "\r\n"}),
        {"RETR 1", Retrieved(SimpleMessage(1) + QByteArray(3000, 'x') + "\r\n"), {1}, 100},
    }));
    OpenOn(server.Port(), false);
    QElapsedTimer sinceStop;
    OnCommand = [&](const QString& command) {
        if (command == "RETR 1")
            QTimer::singleShot(300, Form.get(), [&] {
                sinceStop.start();
                Form->FProgress->btnStop->click();
            });
    };
    Click("CheckMailBtn");
    const qint64 ms = sinceStop.elapsed();

    ASSERT_TRUE(sinceStop.isValid());
    EXPECT_LT(ms, 1000) << "Stop took " << ms << " ms";
    std::printf("Stop ended the run after %lld ms\n", static_cast<long long>(ms));
    ExpectIdle();
    EXPECT_TRUE(ErrorsShown().isEmpty()) << ErrorsShown().join('\n').toStdString();
    EXPECT_FALSE(server.Received().contains("QUIT"));
    EXPECT_EQ(Form->FMessageList->Count(), 0);
}

// A refused DELE ends the run with the server's text: its message stays stored and on the
// server, and the session ends with QUIT in step. A server that takes commands ahead of its
// replies got the next RETR with the DELE: that message is neither stored nor deleted. Any
// other server never sees that RETR.
TEST_F(CheckMailTest, ARefusedDeleteEndsTheRunAndTakesNoFurtherMessage) {
    for (const bool pipelining : {true, false}) {
        SCOPED_TRACE(pipelining ? "pipelining" : "one by one");
        StartAfresh();
        Sent.clear();
        QList<ScriptStep> steps{
            {"UIDL", "+OK\r\n1 aaa\r\n2 bbb\r\n.\r\n"},
            {"STAT", "+OK 2 200\r\n"},
            Sizes({SimpleMessage(1), SimpleMessage(2)}),
            {"RETR 1", Retrieved(SimpleMessage(1))},
            Capabilities(pipelining),
            {"DELE 1", "-ERR message locked\r\n"},
        };
        if (pipelining)
            steps.append({"RETR 2", Retrieved(SimpleMessage(2)), {}, 50});
        steps.append(Quit());
        ScriptedServer server(LoggedIn(steps));
        OpenOn(server.Port(), false);
        Click("CheckMailBtn");

        ExpectIdle();
        EXPECT_EQ(ErrorsShown(), QStringList{"-ERR message locked."});
        EXPECT_TRUE(server.Done()) << server.Mismatches().join('\n').toStdString();
        EXPECT_TRUE(server.Mismatches().isEmpty()) << server.Mismatches().join('\n').toStdString();
        QStringList expected{"USER alice", "PASS tanstaaf", "UIDL", "STAT",
                             "LIST",       "RETR 1",        "CAPA", "DELE 1"};
        if (pipelining)
            expected.append("RETR 2");
        expected.append("QUIT");
        EXPECT_EQ(Sent, expected);
        EXPECT_EQ(StoredBytes(*StoreOnDisk()), QList<QByteArray>{SimpleMessage(1)});
    }
}

// A message the server refuses to send (-ERR to its RETR) holds up none behind it: it stays on
// the server, is neither stored nor deleted, and the run ends by naming it, after the store
// was written and QUIT sent. The next check takes it once the server can read it.
TEST_F(CheckMailTest, AMessageTheServerRefusesIsSkippedAndTakenByTheNextCheck) {
    const Listing twenty = Numbered(1, 20);
    const QList<QList<int>> refusals{{4}, {1, 4, 20}};
    for (const QList<int>& refusedList : refusals) {
        const QSet<int> refused(refusedList.begin(), refusedList.end());
        QString error = refused.size() == 1
                            ? QStringLiteral("The server refused to send 1 message; it stays on "
                                             "the server, and the next check tries it again:")
                            : QStringLiteral("The server refused to send %1 messages; they stay "
                                             "on the server, and the next check tries them again:")
                                  .arg(refused.size());
        QList<QByteArray> kept;
        QStringList deletions;
        Listing left;
        QSet<int> knownAfter;
        for (int n = 1; n <= 20; ++n) {
            if (refused.contains(n)) {
                error += QStringLiteral("\nmessage %1 (U%1): %2")
                             .arg(n)
                             .arg(QString::fromLatin1(RefusalOf(n)));
                left.append(twenty[n - 1]);
            } else {
                kept.append(SimpleMessage(n));
                deletions.append(QStringLiteral("DELE %1").arg(n));
                knownAfter.insert(n);
            }
        }
        error += u'.';
        for (const bool pipelining : {true, false}) {
            for (const bool leave : {false, true}) {
                SCOPED_TRACE(std::to_string(refused.size()) + " refused, " +
                             (pipelining ? "pipelining, " : "one by one, ") +
                             (leave ? "leaving mail on the server" : "deleting"));
                StartAfresh();
                Sent.clear();
                RunShape shape;
                shape.pipelining = pipelining;
                shape.deleting = !leave;
                shape.refused = refused;
                ScriptedServer first(Checking(twenty, shape));
                OpenOn(first.Port(), leave);
                Click("CheckMailBtn");

                ExpectIdle();
                EXPECT_TRUE(first.Done()) << first.Mismatches().join('\n').toStdString();
                EXPECT_TRUE(first.Mismatches().isEmpty())
                    << first.Mismatches().join('\n').toStdString();
                EXPECT_EQ(ErrorsShown(), QStringList{error});
                EXPECT_EQ(SentLike("RETR").size(), 20);
                EXPECT_EQ(SentLike("DELE"), leave ? QStringList() : deletions);
                EXPECT_EQ(Sent.last(), "QUIT");
                EXPECT_EQ(StoredBytes(*StoreOnDisk()), kept);
                EXPECT_EQ(Form->FProgress->ProgressBar->value(), 20);

                // The server reads them now: deleting, they are all that is left; leaving mail
                // there, everything is listed again and only they are asked for.
                Env.Shown.clear();
                RunShape again;
                again.pipelining = pipelining;
                again.deleting = !leave;
                if (leave)
                    again.skipped = knownAfter;
                ScriptedServer second(Checking(leave ? twenty : left, again));
                Form->FAccounts->POP3Port = second.Port();
                Click("CheckMailBtn");

                ExpectIdle();
                EXPECT_TRUE(second.Done()) << second.Mismatches().join('\n').toStdString();
                EXPECT_TRUE(second.Mismatches().isEmpty())
                    << second.Mismatches().join('\n').toStdString();
                EXPECT_TRUE(ErrorsShown().isEmpty()) << ErrorsShown().join('\n').toStdString();
                QList<QByteArray> all = kept;
                for (const auto& message : left)
                    all.append(message.second);
                EXPECT_EQ(StoredBytes(*StoreOnDisk()), all);
            }
        }
    }
}

// A run that fails after a refused message names both: its error first.
TEST_F(CheckMailTest, AFailureAfterARefusedMessageIsShownWithIt) {
    ScriptedServer server(LoggedIn({
        {"UIDL", "+OK\r\n1 aaa\r\n2 bbb\r\n.\r\n"},
        {"STAT", "+OK 2 200\r\n"},
        Sizes({SimpleMessage(1), SimpleMessage(2)}),
        {"RETR 1", "-ERR message locked\r\n"},
        Capabilities(false),
        {"RETR 2", "+OK message follows\r\nFrom: s@example.org\r\n", {}, 0, true},
    }));
    OpenOn(server.Port(), false);
    Click("CheckMailBtn");

    ExpectIdle();
    EXPECT_EQ(ErrorsShown(),
              QStringList{"The remote host closed the connection.\n\nThe server refused to send 1 "
                          "message; it stays on the server, and the next check tries it "
                          "again:\nmessage 1 (aaa): -ERR message locked."});
    EXPECT_TRUE(server.Done()) << server.Mismatches().join('\n').toStdString();
    EXPECT_FALSE(server.Received().contains("QUIT"));
    EXPECT_EQ(Form->FMessageList->Count(), 0);
}

// A server that answers QUIT with -ERR has not committed the deletions: the run says so. The
// messages are stored, and the next check, finding them on the server again, deletes them
// without storing them twice. Leaving mail on the server, there was nothing to commit.
TEST_F(CheckMailTest, AQuitTheServerRefusesIsReportedAndNothingIsStoredTwice) {
    const Listing three = Numbered(1, 3);
    const QList<QByteArray> messages{SimpleMessage(1), SimpleMessage(2), SimpleMessage(3)};
    for (const bool pipelining : {true, false}) {
        for (const bool leave : {false, true}) {
            SCOPED_TRACE(std::string(pipelining ? "pipelining, " : "one by one, ") +
                         (leave ? "leaving mail on the server" : "deleting"));
            StartAfresh();
            RunShape shape;
            shape.pipelining = pipelining;
            shape.deleting = !leave;
            shape.quit = {"QUIT", "-ERR some deleted messages not removed\r\n", {}, 0, true};
            ScriptedServer first(Checking(three, shape));
            OpenOn(first.Port(), leave);
            Click("CheckMailBtn");

            ExpectIdle();
            EXPECT_TRUE(first.Done()) << first.Mismatches().join('\n').toStdString();
            EXPECT_TRUE(first.Mismatches().isEmpty())
                << first.Mismatches().join('\n').toStdString();
            EXPECT_EQ(ErrorsShown(),
                      leave ? QStringList()
                            : QStringList{"The server did not confirm the end of the session "
                                          "(-ERR some deleted messages not removed): the "
                                          "messages it was asked to delete stay on the server. "
                                          "They are stored, and the next check does not store "
                                          "them again."});
            EXPECT_EQ(StoredBytes(*StoreOnDisk()), messages);

            Env.Shown.clear();
            RunShape again;
            again.pipelining = pipelining;
            again.deleting = !leave;
            if (leave)
                again.skipped = {1, 2, 3};
            ScriptedServer second(Checking(three, again));
            Form->FAccounts->POP3Port = second.Port();
            Click("CheckMailBtn");

            ExpectIdle();
            EXPECT_TRUE(second.Done()) << second.Mismatches().join('\n').toStdString();
            EXPECT_TRUE(second.Mismatches().isEmpty())
                << second.Mismatches().join('\n').toStdString();
            EXPECT_TRUE(ErrorsShown().isEmpty()) << ErrorsShown().join('\n').toStdString();
            EXPECT_EQ(StoredBytes(*StoreOnDisk()), messages);
        }
    }
}

// The account's time-out is the POP3 client's wait limit: a server that stays silent, at the
// greeting or in the middle of a session, ends the run after it with the error shown.
TEST_F(CheckMailTest, TheAccountsTimeOutEndsARunWithASilentServer) {
    for (const bool greeted : {false, true}) {
        SCOPED_TRACE(greeted ? "silent at UIDL" : "silent at the greeting");
        Form.reset();
        Env.Shown.clear();
        ScriptedServer server(greeted ? LoggedIn({{"UIDL", {}}}) : QList<ScriptStep>{});
        OpenOn(server.Port(), false);
        Form->FAccounts->TimeOut = 1;
        QElapsedTimer took;
        took.start();
        Click("CheckMailBtn");
        const qint64 ms = took.elapsed();

        ExpectIdle();
        EXPECT_EQ(ErrorsShown(), QStringList{"Timeout error occured."});
        EXPECT_GE(ms, 900);
        EXPECT_LT(ms, 5000) << "the run waited " << ms << " ms";
        EXPECT_EQ(Form->clPOP3->TimeOut(), 1000);
    }
}

// A message whose data grows far past the size LIST gave for it ends the run with an error
// once it passes twice that size and a mebibyte: nothing of it is stored, the message before
// it stays stored, and no QUIT commits the deletion of either.
TEST_F(CheckMailTest, AMessageFarPastItsListedSizeEndsTheRunWithoutQuit) {
    ScriptStep endless{{}, "Subject: more and more\r\n"};
    endless.Endless = true;
    ScriptedServer server(LoggedIn({
        {"UIDL", "+OK\r\n1 aaa\r\n2 bbb\r\n.\r\n"},
        {"STAT", "+OK 2 300\r\n"},
        Sizes({SimpleMessage(1), QByteArray(200, 'x')}),
        {"RETR 1", Retrieved(SimpleMessage(1))},
        Capabilities(),
        {"DELE 1", "+OK\r\n"},
        {"RETR 2", "+OK message follows\r\n"},
        endless,
    }));
    OpenOn(server.Port(), false);
    Click("CheckMailBtn");

    ExpectIdle();
    EXPECT_EQ(ErrorsShown(), QStringList{QString::fromLatin1(clMessageTooLargeText) + u'.'});
    EXPECT_LT(server.EndlessSent(), server.EndlessCap);
    ASSERT_TRUE(PumpUntil([&] { return server.PeerClosed(); }));
    EXPECT_FALSE(server.Received().contains("QUIT"));
    EXPECT_EQ(StoredBytes(*StoreOnDisk()), QList<QByteArray>{SimpleMessage(1)});
    EXPECT_EQ(Form->FMessageList->Count(), 1);
}

// With the account's time-out at one second, a server that holds a reply back with lines that
// carry no status, one every 800 ms, ends the run as a time-out within two seconds of the wait's
// start, without QUIT and with nothing stored; the status line would follow after eight.
TEST_F(CheckMailTest, LinesWithoutAStatusEndTheRunAsATimeOut) {
    constexpr int TimeOut = 1000;
    const ScriptStep greeting = HeldReply({}, "* busy\r\n", "+OK ready\r\n", TimeOut * 4 / 5);
    const ScriptStep retrieve =
        HeldReply("RETR 1", "* busy\r\n", Retrieved(SimpleMessage(1)), TimeOut * 4 / 5);
    for (const bool atGreeting : {true, false}) {
        SCOPED_TRACE(atGreeting ? "greeting" : "RETR 1");
        StartAfresh();
        Sent.clear();
        QList<ScriptStep> steps = LoggedIn({
            {"UIDL", "+OK\r\n1 aaa\r\n.\r\n"},
            {"STAT", "+OK 1 100\r\n"},
            Sizes({SimpleMessage(1)}),
            atGreeting ? ScriptStep{"RETR 1", Retrieved(SimpleMessage(1))} : retrieve,
            Capabilities(),
            {"DELE 1", "+OK\r\n"},
            Quit(),
        });
        if (atGreeting)
            steps[0] = greeting;
        ScriptedServer server(steps);
        OpenOn(server.Port(), false);
        Form->FAccounts->TimeOut = TimeOut / 1000;
        QElapsedTimer took; // from the start of the held wait
        took.start();
        OnCommand = [&](const QString& command) {
            if (!atGreeting && command == "RETR 1")
                took.start();
        };
        Click("CheckMailBtn");
        const qint64 ms = took.elapsed();

        ExpectIdle();
        EXPECT_EQ(ErrorsShown(), QStringList{"Timeout error occured."});
        EXPECT_LT(ms, 2 * TimeOut) << "the run went on for " << ms << " ms";
        ASSERT_TRUE(PumpUntil([&] { return server.PeerClosed(); }));
        EXPECT_FALSE(server.Received().contains("QUIT"));
        EXPECT_EQ(Sent.contains("RETR 1"), !atGreeting);
        EXPECT_TRUE(StoredBytes(*StoreOnDisk()).isEmpty());
        EXPECT_EQ(Form->FMessageList->Count(), 0);
        EXPECT_TRUE(server.Mismatches().isEmpty()) << server.Mismatches().join('\n').toStdString();
    }
}

// With the account's time-out at one second, a message that drips (a byte every 200 ms) ends
// the run as a time-out within a few seconds, without QUIT, the message before it kept; one
// that comes slowly but steadily (a kilobyte a second) is taken whole, however long it takes.
TEST_F(CheckMailTest, ADrippingMessageEndsTheRunAsATimeOutAndASteadyOneIsTaken) {
    QByteArray slow = "From: s@example.org\r\nSubject: slow\r\n\r\n";
    while (slow.size() < 2500)
        slow += QByteArray(48, 's') + "\r\n";
    const QByteArray drip =
        "From: s@example.org\r\nSubject: drip\r\n\r\n" + QByteArray(100, 'd') + "\r\n";
    for (const bool steady : {false, true}) {
        SCOPED_TRACE(steady ? "steady" : "dripping");
        StartAfresh();
        const QByteArray second = steady ? slow : drip;
        QList<ScriptStep> steps{
            {"UIDL", "+OK\r\n1 aaa\r\n2 bbb\r\n.\r\n"},
            {"STAT", "+OK 2 300\r\n"},
            Sizes({SimpleMessage(1), second}),
            {"RETR 1", Retrieved(SimpleMessage(1))},
            Capabilities(),
            {"DELE 1", "+OK\r\n"},
            // The status line at once, then the message in pieces.
            {"RETR 2", Retrieved(second), {22, steady ? 100 : 1}, steady ? 100 : 200},
        };
        if (steady)
            steps += {{"DELE 2", "+OK\r\n"}, Quit()};
        ScriptedServer server(LoggedIn(steps));
        OpenOn(server.Port(), false);
        Form->FAccounts->TimeOut = 1;
        QElapsedTimer took;
        took.start();
        Click("CheckMailBtn");
        const qint64 ms = took.elapsed();

        ExpectIdle();
        if (steady) {
            EXPECT_TRUE(ErrorsShown().isEmpty()) << ErrorsShown().join('\n').toStdString();
            EXPECT_GT(ms, 2000);
            EXPECT_TRUE(server.Done()) << server.Mismatches().join('\n').toStdString();
            EXPECT_EQ(StoredBytes(*StoreOnDisk()), QList<QByteArray>({SimpleMessage(1), slow}));
        } else {
            EXPECT_EQ(ErrorsShown(), QStringList{"Timeout error occured."});
            // Let run, the drip would take some 30 s.
            EXPECT_LT(ms, 15000) << "the run went on for " << ms << " ms";
            ASSERT_TRUE(PumpUntil([&] { return server.PeerClosed(); }));
            EXPECT_FALSE(server.Received().contains("QUIT"));
            EXPECT_EQ(StoredBytes(*StoreOnDisk()), QList<QByteArray>{SimpleMessage(1)});
        }
        EXPECT_TRUE(server.Mismatches().isEmpty()) << server.Mismatches().join('\n').toStdString();
    }
}
