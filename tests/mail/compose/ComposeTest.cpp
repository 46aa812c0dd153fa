// Compose, reply and send in the mail window: the attachment list's scan, the reply's fields,
// and sending through the SMTP control to a real SMTP server (the aiosmtpd sink), end to end
// with a message checked from Dovecot.
#include "compose/Compose.h"
#include "DovecotServer.h"
#include "MailWindowFixture.h"
#include "ScriptedServer.h"
#include "SmtpSink.h"
#include "richedit/RVContent.h"
#include "smtp/Smtp.h"
#include <QClipboard>

#include "EmbeddedWB.h"
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <QWebEngineView>
#include <signal.h>

namespace {

TclLines SourceLines(const QByteArray& data) {
    TclLines lines;
    for (const QByteArray& l : data.split('\n'))
        lines.append(l.endsWith('\r') ? l.chopped(1) : l);
    return lines;
}

QByteArray HeaderOf(const QByteArray& data) {
    return data.left(data.indexOf("\r\n\r\n") + 2);
}

// What a folder holds.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// The system's temporary folder and the working directory, each a folder of the test's own for
// the length of a scope.
class PrivateFolders {
public:
    explicit PrivateFolders(const QString& root)
        : FTemp(root + QStringLiteral("tmp")), FWork(root + QStringLiteral("work")),
          FOldTemp(qgetenv("TMPDIR")), FOldWork(QDir::currentPath()) {
        QDir().mkpath(FTemp);
        QDir().mkpath(FWork);
        qputenv("TMPDIR", FTemp.toLocal8Bit());
        QDir::setCurrent(FWork);
    }
    ~PrivateFolders() {
        QDir::setCurrent(FOldWork);
        if (FOldTemp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", FOldTemp);
    }
    QString Temp() const { return FTemp; }
    QString Work() const { return FWork; }

private:
    QString FTemp, FWork;
    QByteArray FOldTemp;
    QString FOldWork;
};

} // namespace

TEST(AttachmentScan, EntriesAreTakenUpToTheirSemicolons) {
    const struct {
        const char* text;
        QStringList entries;
    } cases[] = {
        {"C:\\a.txt;\r\nC:\\b.txt;\r\n", {"C:\\a.txt", "C:\\b.txt"}},
        {"C:\\a.txt;\r\nC:\\c.txt;", {"C:\\a.txt", "C:\\c.txt"}},
        {"C:\\a.txt;C:\\b.txt;\r\n", {"C:\\a.txt"}},
        {"C:\\a.txt\r\nC:\\b.txt;\r\n", {"C:\\a.txt\r\nC:\\b.txt", "C:\\b.txt"}},
        {"/tmp/x y.txt; a note\r\n\r\n/tmp/z;\r\n", {"/tmp/x y.txt", "\r\n/tmp/z", "/tmp/z"}},
        {"", {}},
        {"no entry\r\n", {}},
        {"\r\n;\r\n", {"\r\n", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScanAttachmentEntries(QString::fromLatin1(c.text)), c.entries) << c.text;
    // An entry longer than any fixed buffer is taken whole.
    const QString longName = QStringLiteral("/tmp/") + QString(5000, u'n');
    EXPECT_EQ(ScanAttachmentEntries(longName + u';'), QStringList{longName});
}

class ComposeTest : public MailWindowTest {
protected:
    void StartSink() {
        QString error;
        ASSERT_TRUE(Sink.Start(&error)) << error.toStdString();
    }
    // The account sends to the sink.
    void SendTo(const QString& password) {
        Form->FAccounts->SMTPServer = Sink.Host();
        Form->FAccounts->SMTPPort = Sink.Port();
        Form->FAccounts->SMTPUser = Sink.User();
        Form->FAccounts->SMTPPassword = password;
        Form->FAccounts->EMail = QStringLiteral("alice@example.org");
    }
    // Every status text the send shows, in order.
    void RecordStatus() {
        Status.clear();
        Form->Smtp1->OnSendCommand = [this](QObject*, const QString&) { NoteStatus(); };
    }
    void NoteStatus() {
        const QString text = Form->StatusPanels[1]->text();
        if (Status.isEmpty() || Status.last() != text)
            Status.append(text);
    }
    void Send() {
        Click("btnSend");
        NoteStatus();
    }
    // Stores the message, opens the window and shows the message.
    void ShowStored(const TclLines& lines) {
        WriteStore({{lines}});
        Open();
        ShowRow(0);
    }
    void ShowRow(int row) {
        SelectRow(row);
        QSignalSpy loaded(Form->wbBody, &QWebEngineView::loadFinished);
        Form->lvMessagesDblClick();
        ASSERT_TRUE(WaitFor([&] { return loaded.count() > 0; }));
        ASSERT_TRUE(ActivateInProcess(Form.get())); // the window a person works in is active
    }
    QString StatusText() const { return Form->StatusPanels[1]->text(); }
    QString WriteImage() {
        QImage image(12, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QString path = Env.File(QStringLiteral("blue.png"));
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    SmtpSink Sink;
    QStringList Status;
};

// The subject comes from the message on show; "Re: " is put before it every time.
TEST_F(ComposeTest, ReplyTakesTheShownMessagesSenderAndSubject) {
    ClipboardLock clipboard;
    const struct {
        QByteArray subject;
        QString expected;
    } cases[] = {
        {"Hello", "Re: Hello"},
        {"Re: Hello", "Re: Re: Hello"},
        {"=?utf-8?B?0J/RgNC40LLQtdGC?=",
         QStringLiteral("Re: \u041f\u0440\u0438\u0432\u0435\u0442")},
        {"", "Re: "},
    };
    QList<Stored> stored;
    for (const auto& c : cases)
        stored.append({MakeMessage(c.subject, {}, "Quoted words " + c.subject)});
    WriteStore(stored);
    Open();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        ASSERT_NO_FATAL_FAILURE(ShowRow(i));
        // The shared parser last held another message.
        Form->MessageParser->SetMessageSource(MakeMessage("Parsed elsewhere"));
        QApplication::clipboard()->setText(QStringLiteral("The user's own words"));
        Click("ReplyBtn");
        // The body went through the clipboard; what the user had there is back.
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("The user's own words"));
        EXPECT_EQ(Find<QTabWidget>("PageControl1")->currentIndex(), 2);
        EXPECT_EQ(Find<QLineEdit>("txtSubject")->text(), cases[i].expected);
        EXPECT_EQ(Find<QLineEdit>("txtTo")->text(), QStringLiteral("Sender <s@example.org>"));
        const QString body = Form->txtBody->toPlainText();
        EXPECT_TRUE(body.startsWith(ComposeDateText().left(8))) << body.toStdString();
        EXPECT_TRUE(body.contains(QStringLiteral("Quoted words"))) << body.toStdString();
        EXPECT_EQ(body.count(QStringLiteral("Quoted words")), 1) << body.toStdString();
    }
}

// A reply goes to the shown message's sender, and the shown To field typed into CC (a reply to
// all) to every mailbox of it, whatever quoted names with escaped quotes and backslashes, a
// sender field of two mailboxes or a group hold; the message sent reads back to the same.
TEST_F(ComposeTest, AReplyAndAReplyToAllGoToTheMailboxesOfTheFields) {
    ClipboardLock clipboard;
    ASSERT_NO_FATAL_FAILURE(StartSink());
    const struct {
        QByteArray from, to;
        QString senderName, sender;
        QStringList all; // the addresses of the To field
    } cases[] = {
        {R"("ACME\\" <a@b.example>)",
         R"("Doe, John \"JD\"" <jd@x.example>, "ACME\\" <a@b.example>, c@d.example)",
         QStringLiteral("ACME\\"),
         QStringLiteral("a@b.example"),
         {QStringLiteral("jd@x.example"), QStringLiteral("a@b.example"),
          QStringLiteral("c@d.example")}},
        {R"("Doe, John \"JD\"" <jd@x.example>, b@y.example)",
         R"(Team: e@f.example, "g\\" <g@h.example>;, i@j.example)",
         QStringLiteral(R"(Doe, John "JD")"),
         QStringLiteral("jd@x.example"),
         {QStringLiteral("e@f.example"), QStringLiteral("g@h.example"),
          QStringLiteral("i@j.example")}},
    };
    QList<Stored> stored;
    for (const auto& c : cases)
        stored.append({{"From: " + c.from, "To: " + c.to, "Subject: Names",
                        "Date: Sat, 12 Dec 2026 10:00:00 +0000", "", "Words"}});
    WriteStore(stored);
    Open();
    SendTo(QString());
    auto* reply = Find<QAbstractButton>("ReplyBtn");
    auto* send = Find<QAbstractButton>("btnSend");
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.from.constData());
        ASSERT_NO_FATAL_FAILURE(ShowRow(i));
        const QString shownTo = Form->edtTo->text();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(reply));
        QTest::mouseClick(reply, Qt::LeftButton);
        Form->txtCC->clear();
        QTest::mouseClick(Form->txtCC, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return Form->txtCC->hasFocus(); }));
        QTest::keyClicks(QApplication::focusWidget(), shownTo);
        ASSERT_EQ(Form->txtCC->text(), shownTo);
        QTest::mouseClick(send, Qt::LeftButton);
        ASSERT_EQ(StatusText(), QStringLiteral("Message Sent"));

        const QList<SmtpSink::Transaction> received = Sink.Transactions();
        ASSERT_EQ(received.size(), i + 1);
        const SmtpSink::Transaction& t = received.last();
        EXPECT_EQ(t.Recipients, QStringList{c.sender} + c.all);
        TclMailMessage sent;
        sent.SetMessageSource(SourceLines(t.Data));
        ASSERT_EQ(sent.ToList().Count(), 1);
        EXPECT_EQ(sent.ToList().Items(0)->Name(), c.senderName);
        EXPECT_EQ(sent.ToList().Items(0)->Email(), c.sender);
        QStringList copies;
        for (int k = 0; k < sent.CCList().Count(); ++k)
            copies.append(sent.CCList().Items(k)->Email());
        EXPECT_EQ(copies, c.all);
    }
}

TEST_F(ComposeTest, ARefusedLoginShowsTheErrorAndDropsTheConnection) {
    Sink.SetAuth({QStringLiteral("PLAIN")});
    ASSERT_NO_FATAL_FAILURE(StartSink());
    Open();
    SendTo(QStringLiteral("wrong"));
    Form->txtSubject->setText(QStringLiteral("Kept"));
    Form->txtAttach->setPlainText(QStringLiteral("/nonexistent;\n"));
    RecordStatus();
    Send();
    EXPECT_TRUE(StatusText().startsWith(QStringLiteral("Error: 535")))
        << StatusText().toStdString();
    EXPECT_EQ(Status.first(), QStringLiteral("Connecting to 127.0.0.1... "));
    EXPECT_FALSE(Status.contains(QStringLiteral("Message Sent")));
    EXPECT_FALSE(Form->Smtp1->Active());
    EXPECT_TRUE(Sink.Events(QStringLiteral("QUIT")).isEmpty()) << "Abort ends without QUIT";
    EXPECT_TRUE(Sink.Transactions().isEmpty());
    EXPECT_TRUE(Find<QToolButton>("btnAttachment")->isEnabled());
    EXPECT_EQ(Form->txtSubject->text(), QStringLiteral("Kept"));
    EXPECT_EQ(Form->txtAttach->toPlainText(), QStringLiteral("/nonexistent;\n"));
    EXPECT_TRUE(Env.Shown.isEmpty()) << "no box is shown";
}

TEST_F(ComposeTest, ARefusedRecipientIsAnErrorNeverSent) {
    Sink.FailRecipient(QStringLiteral("full@example.org"),
                       QStringLiteral("452 4.5.3 Too many recipients"));
    ASSERT_NO_FATAL_FAILURE(StartSink());
    Open();
    SendTo(QString());
    Form->txtTo->setText(QStringLiteral("ok@example.org, full@example.org"));
    RecordStatus();
    Send();
    EXPECT_EQ(StatusText(), QStringLiteral("Error: 452 4.5.3 Too many recipients"));
    EXPECT_FALSE(Status.contains(QStringLiteral("Message Sent")));
    EXPECT_TRUE(Sink.Events(QStringLiteral("DATA")).isEmpty());
    EXPECT_TRUE(Sink.Transactions().isEmpty());
    EXPECT_FALSE(Form->Smtp1->Active());
}

// Over STARTTLS with a login: the certificate is asked about as for POP3 (once), the body is the
// editor's page with its picture as a cid part, the file is attached, no Bcc field goes out,
// text beyond Latin-1 goes out in UTF-8, and nothing of the page is left on disk.
TEST_F(ComposeTest, ASentMessageArrivesWithItsPageItsPictureAndItsAttachment) {
    Sink.SetStartTls(true);
    Sink.SetAuth({QStringLiteral("PLAIN")});
    ASSERT_NO_FATAL_FAILURE(StartSink());
    const PrivateFolders folders(Env.File(QString()));
    Open();
    SendTo(Sink.Password());
    const QString attachment = Env.File(QStringLiteral("report.txt"));
    ASSERT_TRUE(WriteFile(attachment, "attached bytes\r\n"));
    Form->PageControl1->setCurrentIndex(2);
    Form->txtBody->InsertText(QStringLiteral("Dear Bob, \u0434\u043e\u0431\u0440\u044b\u0439 "
                                             "\u0434\u0435\u043d\u044c\r\n"));
    const auto picture = platform::TRVPicture::FromFile(WriteImage());
    ASSERT_TRUE(picture.has_value());
    Form->txtBody->InsertPicture(QString(), *picture, platform::rvvaBaseline);
    Form->txtTo->setText(QStringLiteral("Bob <bob@example.org>"));
    Form->txtCC->setText(QStringLiteral("carol@example.org"));
    Form->txtBcc->setText(QStringLiteral("hidden@example.org"));
    Form->txtSubject->setText(QStringLiteral("Report"));
    Form->txtAttach->setPlainText(attachment + QStringLiteral(";\n"));
    Env.Answer(platform::mrYes); // the sink's self-signed certificate
    RecordStatus();
    Send();

    EXPECT_EQ(StatusText(), QStringLiteral("Message Sent"));
    EXPECT_EQ(Status,
              (QStringList{QStringLiteral("Connecting to 127.0.0.1... "),
                           QStringLiteral("Sending Message ... "),
                           QStringLiteral("Logging out ... "), QStringLiteral("Message Sent")}));
    int questions = 0;
    for (const platform::DialogRequest& r : Env.Shown)
        questions += r.text.endsWith(QStringLiteral("\r\n Do you wish to proceed ?"));
    EXPECT_EQ(questions, 1);
    for (const SmtpSink::Event& e : Sink.Events(QStringLiteral("AUTH")))
        EXPECT_TRUE(e.Tls) << "the password went out in clear";
    const QList<SmtpSink::Transaction> received = Sink.Transactions();
    ASSERT_EQ(received.size(), 1);
    const SmtpSink::Transaction& t = received.first();
    EXPECT_TRUE(t.Tls);
    EXPECT_TRUE(t.Authenticated);
    EXPECT_EQ(t.MailFrom, QStringLiteral("alice@example.org"));
    EXPECT_EQ(t.Recipients,
              (QStringList{QStringLiteral("bob@example.org"), QStringLiteral("carol@example.org"),
                           QStringLiteral("hidden@example.org")}));
    const QByteArray header = HeaderOf(t.Data);
    EXPECT_FALSE(header.toLower().contains("\nbcc:")) << header.constData();
    EXPECT_FALSE(t.Data.contains("hidden@example.org"));

    TclMailMessage parsed;
    parsed.SetMessageSource(SourceLines(t.Data));
    EXPECT_EQ(parsed.Subject(), QStringLiteral("Report"));
    ASSERT_NE(parsed.Html(), nullptr);
    EXPECT_EQ(parsed.Html()->EffectiveCharSet().toLower(), QStringLiteral("utf-8"));
    const QString html = parsed.Html()->Strings().join(u'\n');
    EXPECT_TRUE(html.contains(QStringLiteral("\u0434\u043e\u0431\u0440\u044b\u0439")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"cid:"))) << html.toStdString();
    EXPECT_TRUE(t.Data.contains("Content-ID: <")) << t.Data.constData();
    EXPECT_TRUE(t.Data.contains("Content-Type: image/png")) << t.Data.constData();
    EXPECT_TRUE(t.Data.contains("report.txt")) << t.Data.constData();
    EXPECT_TRUE(t.Data.contains(QByteArray("attached bytes\r\n").toBase64()) ||
                t.Data.contains("attached bytes"));

    // The page and its picture went to a private folder, removed after sending.
    EXPECT_EQ(Entries(folders.Temp()), QStringList());
    EXPECT_EQ(Entries(folders.Work()), QStringList());
    EXPECT_TRUE(Form->FOutgoingFolder.isEmpty());

    // The same certificate again is not asked about.
    Send();
    EXPECT_EQ(StatusText(), QStringLiteral("Message Sent"));
    EXPECT_EQ(Sink.Transactions().size(), 2);
    questions = 0;
    for (const platform::DialogRequest& r : Env.Shown)
        questions += r.text.endsWith(QStringLiteral("\r\n Do you wish to proceed ?"));
    EXPECT_EQ(questions, 1);
}

// The folder is private while the message is sent; the window is not closed meanwhile.
TEST_F(ComposeTest, TheOutgoingPageIsWrittenIntoAPrivateFolder) {
    ASSERT_NO_FATAL_FAILURE(StartSink());
    Open();
    SendTo(QString());
    Form->txtBody->InsertText(QStringLiteral("Private words"));
    QFileDevice::Permissions permissions;
    QStringList files;
    bool closed = true;
    QString folder;
    Form->Smtp1->OnSendCommand = [&](QObject*, const QString& text) {
        if (!text.startsWith(QLatin1String("DATA")))
            return;
        folder = Form->FOutgoingFolder;
        permissions = QFileInfo(Form->FOutgoingFolder).permissions();
        files = QDir(Form->FOutgoingFolder).entryList(QDir::Files);
        // The window stays while the send runs on it, and says why.
        closed = Form->close();
    };
    Send();
    EXPECT_FALSE(closed);
    ASSERT_EQ(Env.Shown.size(), 1);
    EXPECT_EQ(Env.Shown.first().text, QStringLiteral("The mail window cannot be closed while a "
                                                     "message is being sent"));
    EXPECT_EQ(Env.Shown.first().icon, platform::MsgIcon::Warning);
    // Named after this process, so that a later start knows whether its owner still runs.
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(
        QStringLiteral("norvalith-send-%1-").arg(QCoreApplication::applicationPid())))
        << folder.toStdString();
    EXPECT_EQ(StatusText(), QStringLiteral("Message Sent"));
    EXPECT_EQ(files, QStringList{QStringLiteral("Norvalith.html")});
    EXPECT_EQ(permissions &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                   QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther),
              QFileDevice::Permissions());
}

// A message delivered into Dovecot is checked, shown and replied to; the reply reaches the sink
// with the original's words quoted in it.
TEST_F(ComposeTest, AMessageCheckedFromThePop3ServerIsRepliedTo) {
    ClipboardLock clipboard;
    DovecotServer pop3;
    QString error;
    ASSERT_TRUE(pop3.Start(&error)) << error.toStdString();
    ASSERT_NO_FATAL_FAILURE(StartSink());
    pop3.SeedMessage("From: Carol <carol@example.org>\r\nTo: alice@example.org\r\n"
                     "Subject: Lunch plans\r\nDate: Sat, 12 Dec 2026 10:00:00 +0000\r\n"
                     "Content-Type: text/plain; charset=us-ascii\r\n\r\n"
                     "Shall we meet at noon?\r\n");
    Open();
    Form->FAccounts->POP3Server = pop3.Host();
    Form->FAccounts->POP3Port = pop3.Pop3Port();
    Form->FAccounts->POP3User = pop3.User();
    Form->FAccounts->POP3Password = pop3.Password();
    SendTo(QString());
    Click("CheckMailBtn");
    ASSERT_EQ(Rows(), 1);
    ASSERT_NO_FATAL_FAILURE(ShowRow(0));
    EXPECT_EQ(Form->edtSubject->text(), QStringLiteral("Lunch plans"));

    Click("ReplyBtn");
    EXPECT_EQ(Form->txtTo->text(), QStringLiteral("Carol <carol@example.org>"));
    EXPECT_EQ(Form->txtSubject->text(), QStringLiteral("Re: Lunch plans"));
    Click("btnSend");
    EXPECT_EQ(StatusText(), QStringLiteral("Message Sent"));

    const QList<SmtpSink::Transaction> received = Sink.Transactions();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first().Recipients, QStringList{QStringLiteral("carol@example.org")});
    TclMailMessage reply;
    reply.SetMessageSource(SourceLines(received.first().Data));
    EXPECT_EQ(reply.Subject(), QStringLiteral("Re: Lunch plans"));
    ASSERT_NE(reply.Html(), nullptr);
    const QString html = reply.Html()->Strings().join(u'\n');
    EXPECT_TRUE(html.contains(QStringLiteral("Shall we meet at noon?"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<hr"))) << html.toStdString();
}

// New asks first; Yes saves and keeps the body, No starts a body with the date; the addresses,
// subject and attachment list stay either way.
TEST_F(ComposeTest, NewAsksToSaveThenStartsABodyWithTheDate) {
    Open();
    Form->txtBody->InsertText(QStringLiteral("Old words"));
    Form->txtSubject->setText(QStringLiteral("Kept"));
    Form->txtAttach->setPlainText(QStringLiteral("/tmp/a;\n"));
    Env.Answer(platform::mrYes);    // save
    Env.Answer(platform::mrCancel); // the save dialog
    Click("btnNew");
    ASSERT_GE(Env.Shown.size(), 2);
    const platform::DialogRequest& question = Env.Shown.first();
    EXPECT_EQ(question.text, QStringLiteral("Save changes made?"));
    EXPECT_EQ(question.title, QStringLiteral("Confirm"));
    EXPECT_EQ(question.buttons, platform::mbYes | platform::mbNo);
    EXPECT_EQ(question.icon, platform::MsgIcon::Confirmation);
    EXPECT_EQ(Env.Shown.at(1).kind, platform::DialogRequest::SaveFile);
    EXPECT_EQ(Form->PageControl1->currentIndex(), 2);
    EXPECT_EQ(Form->txtBody->toPlainText(), QStringLiteral("Old words"));

    Env.Answer(platform::mrNo);
    Trigger("NewMessage2");
    const QString date = ComposeDateText();
    const QString body = Form->txtBody->toPlainText();
    EXPECT_TRUE(body == date + u'\n' || body.startsWith(date.left(8))) << body.toStdString();
    EXPECT_TRUE(body.endsWith(u'\n')) << body.toStdString();
    EXPECT_FALSE(body.contains(QStringLiteral("Old words")));
    EXPECT_EQ(Form->txtSubject->text(), QStringLiteral("Kept"));
    EXPECT_EQ(Form->txtTo->text(), QStringLiteral("someone@example.com"));
    EXPECT_EQ(Form->txtAttach->toPlainText(), QStringLiteral("/tmp/a;\n"));
}

// "Attach File" adds the chosen file as an entry of its own; "Delete Attachment" empties the
// list; a cancelled dialog adds nothing.
TEST_F(ComposeTest, AttachFileAddsAnEntryAndDeleteEmptiesTheList) {
    Open();
    const QString a = Env.File(QStringLiteral("a.txt"));
    const QString b = Env.File(QStringLiteral("b c.txt"));
    Env.Answer(platform::mrOk, a);
    Click("btnAttachment");
    Env.Answer(platform::mrCancel);
    Click("btnAttachment");
    Env.Answer(platform::mrOk, b);
    Click("btnAttachment");
    ASSERT_FALSE(Env.Shown.isEmpty());
    EXPECT_EQ(Env.Shown.first().title, QStringLiteral("Attach File"));
    EXPECT_EQ(Env.Shown.first().kind, platform::DialogRequest::OpenFile);
    EXPECT_EQ(ScanAttachmentEntries(Form->txtAttach->toPlainText()), (QStringList{a, b}));
    EXPECT_EQ(Form->txtAttach->toPlainText(),
              a + QStringLiteral(";\n") + b + QStringLiteral(";\n"));
    Form->txtAttach->selectAll();
    Click("DeleteFileBtn");
    EXPECT_TRUE(Form->txtAttach->toPlainText().isEmpty());
}

// The account's time-out is the SMTP control's wait limit: a server that accepts the
// connection and never greets ends the send after it, with the error shown.
TEST_F(ComposeTest, TheAccountsTimeOutEndsASendToASilentServer) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    Open();
    Form->FAccounts->SMTPServer = QStringLiteral("127.0.0.1");
    Form->FAccounts->SMTPPort = silent.serverPort();
    Form->FAccounts->TimeOut = 1;
    Form->txtTo->setText(QStringLiteral("r@example.org"));
    QElapsedTimer took;
    took.start();
    Send();
    const qint64 ms = took.elapsed();
    EXPECT_EQ(StatusText(), QStringLiteral("Error: Timeout error occured"));
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 5000) << "the send waited " << ms << " ms";
    EXPECT_FALSE(Form->Smtp1->Active());
}

namespace {

// The envelope of a plain send to the scripted server, up to the server's go-ahead for the data.
QList<ScriptStep> SmtpEnvelope() {
    return {
        {{}, "220 ready\r\n"},
        {"*", "250-scripted\r\n250 SIZE 1000000\r\n"},
        {"MAIL FROM:<alice@example.org>", "250 ok\r\n"},
        {"RCPT TO:<bob@example.org>", "250 ok\r\n"},
        {"DATA", "354 go ahead\r\n"},
    };
}

} // namespace

class ComposeScriptedTest : public ComposeTest {
protected:
    // The account sends to the scripted server; the send is started by a click on "Send ".
    void SendTo(const ScriptedServer& AServer) {
        Form->FAccounts->SMTPServer = QStringLiteral("127.0.0.1");
        Form->FAccounts->SMTPPort = AServer.Port();
        Form->FAccounts->SMTPUser.clear();
        Form->FAccounts->EMail = QStringLiteral("alice@example.org");
        Form->txtTo->setText(QStringLiteral("bob@example.org"));
        Form->PageControl1->setCurrentIndex(2);
        Form->txtBody->InsertText(QStringLiteral("Words"));
    }
    void ClickSend() {
        auto* send = Find<QToolButton>("btnSend");
        ASSERT_TRUE(QTest::qWaitForWindowExposed(send));
        QTest::mouseClick(send, Qt::LeftButton);
    }
};

// A server that takes the message (250 after the data) and then drops the connection at QUIT
// has the message: the send is reported as done.
TEST_F(ComposeScriptedTest, AMessageTakenBeforeADroppedQuitIsSent) {
    QList<ScriptStep> steps = SmtpEnvelope();
    steps.append({".", "250 queued\r\n", {}, 0, false, false, false, true});
    steps.append({"QUIT", {}, {}, 0, true});
    ScriptedServer server(steps);
    Open();
    SendTo(server);
    ClickSend();
    EXPECT_EQ(StatusText(), QStringLiteral("Message Sent"));
    EXPECT_TRUE(server.Done());
    EXPECT_TRUE(server.Mismatches().isEmpty()) << server.Mismatches().join(u'\n').toStdString();
    EXPECT_FALSE(Form->Smtp1->Active());
    EXPECT_TRUE(Find<QToolButton>("btnAttachment")->isEnabled());
}

// A refusal's text is the server's own: the status line shows it as written, markup or not.
TEST_F(ComposeScriptedTest, AServersRefusalIsShownInTheStatusLineAsItIs) {
    QList<ScriptStep> steps = SmtpEnvelope().mid(0, 3);
    steps.append(ScriptStep{"RCPT TO:<bob@example.org>", "550 <h1>No such user</h1> here\r\n"});
    ScriptedServer server(steps);
    Open();
    SendTo(server);
    ClickSend();
    ASSERT_TRUE(WaitFor([&] { return StatusText().startsWith(QStringLiteral("Error: ")); }));
    EXPECT_TRUE(Form->StatusPanels[1]->isVisible());
    EXPECT_EQ(DisplayedText(Form->StatusPanels[1]), StatusText());
    EXPECT_TRUE(StatusText().contains(QStringLiteral("<h1>No such user</h1> here")))
        << StatusText().toStdString();
}

// A server that answers one byte at a time holds the send up to the time-out; "Stop", enabled
// for as long as the send runs, ends it at once.
TEST_F(ComposeScriptedTest, StopEndsASendThatDrips) {
    ScriptedServer server({{{}, QByteArray(2000, '2'), {1}, 50}}); // a greeting without end
    Open();
    SendTo(server);
    auto* stop = Find<QToolButton>("btnStopSend");
    ASSERT_NE(stop, nullptr);
    EXPECT_FALSE(stop->isEnabled());
    // Clicked by the user as soon as it can be, while the send waits.
    QTimer poll;
    bool clicked = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!clicked && stop->isEnabled() && server.Connections() > 0) {
            clicked = true;
            QTest::mouseClick(stop, Qt::LeftButton);
        }
    });
    poll.start(20);
    QElapsedTimer took;
    took.start();
    ClickSend();
    poll.stop();
    EXPECT_TRUE(clicked);
    EXPECT_LT(took.elapsed(), Form->Smtp1->Timeout());
    EXPECT_EQ(StatusText(), QStringLiteral("Error: Sending was stopped"));
    EXPECT_FALSE(Form->Smtp1->Active());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(Find<QToolButton>("btnAttachment")->isEnabled());
    EXPECT_TRUE(Form->close()) << "the window closes once the send has ended";
}

// A reply to a sender whose address goes beyond ASCII. An address is never put on the wire in
// another charset: a domain goes as its A-label; a local part needs SMTPUTF8 (MAIL FROM with
// SMTPUTF8, the addresses in UTF-8) and, from a server that does not offer it, the send is
// refused before MAIL FROM, naming the address. Without SMTPUTF8 the header is ASCII, the
// display name an encoded word.
TEST_F(ComposeScriptedTest, AReplyToAnAddressBeyondAsciiNamesNoOtherMailbox) {
    ClipboardLock clipboard;
    // Texts in UTF-8; empty: none.
    const struct {
        const char* what;
        const char* from; // the received From field
        const char* shown;
        bool smtpUtf8; // the server offers SMTPUTF8
        const char* mail;
        const char* rcpt;
        const char* to;     // the To field as sent; empty: an encoded word
        const char* toName; // name and address of the To field as read back; empty: unread
        const char* toEmail;
        const char* error; // the address the error names; empty: "Message Sent"
    } cases[] = {
        {"ASCII local part, domain beyond ASCII, no SMTPUTF8", "Bücher Info <info@bücher.example>",
         "\"Bücher Info\" <info@bücher.example>", false, "MAIL FROM:<alice@example.org>",
         "RCPT TO:<info@xn--bcher-kva.example>", "", "Bücher Info", "info@xn--bcher-kva.example",
         ""},
        {"the same to a server that offers SMTPUTF8: not needed, not used", "info@bücher.example",
         "info@bücher.example", true, "MAIL FROM:<alice@example.org>",
         "RCPT TO:<info@xn--bcher-kva.example>", "To: info@xn--bcher-kva.example", "",
         "info@xn--bcher-kva.example", ""},
        {"local part beyond ASCII, SMTPUTF8 offered", "jürgen@bücher.example",
         "jürgen@bücher.example", true, "MAIL FROM:<alice@example.org> SMTPUTF8",
         "RCPT TO:<jürgen@bücher.example>", "To: jürgen@bücher.example", "",
         "jürgen@bücher.example", ""},
        {"local part beyond ASCII, no SMTPUTF8", "Jürgen <jürgen@bücher.example>",
         "Jürgen <jürgen@bücher.example>", false, "", "", "", "", "", "jürgen@bücher.example"},
    };
    QList<Stored> stored;
    for (const auto& c : cases)
        stored.append({{"From: " + QByteArray(c.from), "To: alice@example.org",
                        "Subject: " + QByteArray(c.what), "Date: Sat, 12 Dec 2026 10:00:00 +0000",
                        "Content-Type: text/plain; charset=utf-8", "", "Guten Tag"}});
    WriteStore(stored);
    Open();
    auto* reply = Find<QAbstractButton>("ReplyBtn");
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        // The server takes whatever comes; what came is checked below.
        const QByteArray extensions =
            c.smtpUtf8 ? "250-8BITMIME\r\n250 SMTPUTF8\r\n" : "250 8BITMIME\r\n";
        ScriptedServer server({
            {{}, "220 ready\r\n"},
            {"*", "250-scripted\r\n" + extensions},
            {"*", "250 ok\r\n"},
            {"*", "250 ok\r\n"},
            {"*", "354 go ahead\r\n"},
            {".", "250 queued\r\n", {}, 0, false, false, false, true},
            {"QUIT", "221 bye\r\n", {}, 0, true},
        });
        ASSERT_NO_FATAL_FAILURE(ShowRow(i));
        const QString shown = QString::fromUtf8(c.shown);
        ASSERT_EQ(Form->edtFrom->text(), shown);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(reply));
        QTest::mouseClick(reply, Qt::LeftButton);
        ASSERT_EQ(Form->txtTo->text(), shown);
        SendTo(server);
        Form->txtTo->setText(shown); // SendTo puts its own address there
        RecordStatus();
        ClickSend();
        NoteStatus();

        const QList<QByteArray> received = server.Received();
        ASSERT_FALSE(received.isEmpty());
        EXPECT_TRUE(received.first().startsWith("EHLO "));
        if (*c.error) {
            EXPECT_TRUE(StatusText().startsWith(QStringLiteral("Error: ")));
            EXPECT_TRUE(StatusText().contains(u'"' + QString::fromUtf8(c.error) + u'"'))
                << StatusText().toStdString();
            EXPECT_TRUE(StatusText().contains(QStringLiteral("SMTPUTF8")));
            EXPECT_FALSE(Status.contains(QStringLiteral("Message Sent")));
            EXPECT_EQ(received.size(), 1) << received.at(qMin(1, received.size() - 1)).constData();
            EXPECT_FALSE(Form->Smtp1->Active());
            continue;
        }
        EXPECT_EQ(StatusText(), QStringLiteral("Message Sent"));
        ASSERT_GE(received.size(), 4);
        EXPECT_EQ(received.at(1), QByteArray(c.mail));
        EXPECT_EQ(received.at(2), QByteArray(c.rcpt));
        EXPECT_EQ(received.at(3), "DATA");
        const qsizetype end = received.lastIndexOf(".");
        ASSERT_GT(end, 4);
        const TclLines data = received.mid(4, end - 4);
        const qsizetype blank = data.indexOf(QByteArray());
        ASSERT_GT(blank, 0);
        const TclLines header = data.first(blank);
        QByteArray to;
        for (const QByteArray& line : header) {
            for (const char ch : line)
                EXPECT_TRUE(c.smtpUtf8 || quint8(ch) < 128) << line.constData();
            if (line.startsWith("To: "))
                to = line;
        }
        if (!*c.to) { // an encoded word
            EXPECT_TRUE(to.startsWith("To: =?")) << to.constData();
        } else {
            EXPECT_EQ(to, QByteArray(c.to));
        }
        if (!*c.toEmail)
            continue;
        TclMailMessage sent;
        sent.SetMessageSource(data);
        ASSERT_EQ(sent.ToList().Count(), 1);
        EXPECT_EQ(sent.ToList().Items(0)->Name(), QString::fromUtf8(c.toName));
        EXPECT_EQ(sent.ToList().Items(0)->Email(), QString::fromUtf8(c.toEmail));
    }
}

// A server that takes the data and then drips its reply, a byte every 100 ms, keeps the socket
// active; with the account's time-out at one second the send ends as a time-out after about
// that, long before its overall limit, and is never reported as sent.
TEST_F(ComposeScriptedTest, ADrippingReplyToTheDataEndsTheSendAsATimeOut) {
    QList<ScriptStep> steps = SmtpEnvelope();
    steps.append(
        {".", "250 " + QByteArray(200, 'q') + "\r\n", {1}, 100, false, false, false, true});
    ScriptedServer server(steps);
    Open();
    SendTo(server);
    Form->FAccounts->TimeOut = 1;
    RecordStatus();
    QElapsedTimer took;
    took.start();
    ClickSend();
    NoteStatus();
    const qint64 ms = took.elapsed();
    // The time-out ended it, not the overall limit, which says so in words of its own.
    EXPECT_EQ(StatusText(), QStringLiteral("Error: Timeout error occured"));
    EXPECT_FALSE(Status.contains(QStringLiteral("Message Sent")));
    EXPECT_GE(ms, 900);
    EXPECT_FALSE(Form->Smtp1->Active());
    EXPECT_FALSE(server.Received().contains("QUIT"));
}

// The send folders a killed program left behind are removed when the mail window starts; those
// of a program that still runs, folders of other names and plain files are kept.
TEST_F(ComposeTest, LeftoverSendFoldersOfEndedProgramsAreRemovedAtStart) {
    const PrivateFolders folders(Env.File(QString()));
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted(10000));
    const qint64 gone = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(10000));
    ASSERT_GT(gone, 0);
    ASSERT_NE(::kill(pid_t(gone), 0), 0) << "the process still runs";
    const QString running = QString::number(QCoreApplication::applicationPid());
    const QString dead = QString::number(gone);
    const QStringList kept{QStringLiteral("norvalith-send-") + running + QStringLiteral("-aB3dE9"),
                           QStringLiteral("norvalith-send-aB3dE9"),
                           QStringLiteral("norvalith-sending-") + dead + QStringLiteral("-x")};
    const QString left = QStringLiteral("norvalith-send-") + dead + QStringLiteral("-Xy7Zq1");
    for (const QString& name : kept + QStringList{left}) {
        ASSERT_TRUE(QDir(folders.Temp()).mkpath(name + QStringLiteral("/sub")));
        ASSERT_TRUE(
            WriteFile(folders.Temp() + u'/' + name + QStringLiteral("/Norvalith.html"), "page"));
    }
    const QString file =
        folders.Temp() + QStringLiteral("/norvalith-send-") + dead + QStringLiteral("-file");
    ASSERT_TRUE(WriteFile(file, "not a folder"));
    Open();
    QStringList expected = kept;
    expected.append(QFileInfo(file).fileName());
    expected.sort();
    QStringList actual = Entries(folders.Temp());
    actual.sort();
    EXPECT_EQ(actual, expected);
}
