/*
 * Drives the whole mail window through the MailWindowTest fixture. Each test writes a store first
 * and opens the window. It runs commands by clicking buttons and triggering actions found by
 * object name, and reads results from the list model, the folder captions, the dialogs the test
 * environment recorded and the store reloaded from disk. Dialog answers are queued with
 * Env.Answer, and each dialog shown is kept in Env.Shown in order. Store writes run on the store's
 * own thread, so checks of the disk go through StoreOnDisk, which first waits for that thread
 * while the window is open. Later tests end child processes abruptly, damage the store, leave
 * temporaries beside it and fill the disk.
 */
#include "FullDisk.h"
#include "MailWindowFixture.h"
#include "Pop3Greeter.h"
#include "window/MessageSourceForm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSemaphore>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <thread>

TEST_F(MailWindowTest, TheWindowHoldsItsControlsAndShowsTheInbox) {
    // Only the Inbox message is listed at the start; the Sent one is not among the rows.
    WriteStore({{MakeMessage("One")}, {MakeMessage("Two"), msSent}});
    Open();
    EXPECT_EQ(Form->objectName(), "MainForm");
    EXPECT_EQ(Form->windowTitle(), "Norvalith Mail");
    QStringList buttons;
    for (auto* b : Find<QWidget>("AdvToolBar1")
                       ->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (!b->objectName().startsWith(QLatin1String("qt_"))) // the toolbar's own
            buttons.append(b->objectName() + u'=' + b->text());
    EXPECT_EQ(buttons,
              QStringList({"CheckMailBtn=Check Mail", "btnNew=New Message", "DeleteBtn=Delete",
                           "SaveBtn=Save", "MsgSourceBtn=Msg Source", "ReplyBtn=Reply",
                           "PrintBtn=Print", "btnLoad=Load Message", "ExitBtn=Exit"}));
    EXPECT_FALSE(Find<QToolButton>("ExitBtn")->isEnabled());
    auto* pages = Find<QTabWidget>("PageControl1");
    ASSERT_EQ(pages->count(), 4);
    const char* names[] = {"tsMain", "tsMsg", "tsMsgEditor", "tsAccount"};
    // The captions keep their leading and trailing spaces exactly.
    const char* captions[] = {" Inbox", " Message ", " Msg Editor ", "  Account Setting..."};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pages->widget(i)->objectName(), names[i]);
        EXPECT_EQ(pages->tabText(i), captions[i]);
    }
    EXPECT_EQ(pages->currentIndex(), 0);
    QStringList menu;
    for (QAction* a : Find<QMenu>("PopupMenu")->actions())
        menu.append(a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(menu, QStringList({"New Message...", "Receive Message", "Delete Message", "-",
                                 "Message Source...", "Mark as Read", "Mark as UnRead"}));
    // The message parser's defaults.
    EXPECT_EQ(Form->MessageParser->CharSet(), "iso-8859-1");
    EXPECT_EQ(Form->MessageParser->ContentType(), "text/plain");
    EXPECT_EQ(Form->MessageParser->MimeOLE(), "Produced By Norvalith MimeOLE v 5.0");
    // Shown: the Inbox is selected and listed.
    EXPECT_EQ(Form->GetSelectedFolder(), msInbox);
    ASSERT_EQ(Rows(), 1);
    // Column 1 holds the sender, column 2 the subject and column 3 the date under "Received";
    // column 0 carries the priority image.
    EXPECT_EQ(Cell(0, 1), "Sender <s@example.org>");
    EXPECT_EQ(Cell(0, 2), "One");
    EXPECT_EQ(List()->model()->headerData(3, Qt::Horizontal), "Received");
}

TEST_F(MailWindowTest, FolderCaptionsShowTheirCounts) {
    struct Row {
        int outbox;
        const char* caption;
    };
    // Each pass writes a new store and opens a new window, which replaces the previous one. The
    // Inbox caption counts its one message although it is read, and the Outbox counts all three
    // with the first one read, so these counts include read messages. An empty folder shows its
    // bare name.
    for (Row r : {Row{0, "Outbox"}, Row{3, "Outbox (3)"}}) {
        SCOPED_TRACE(r.caption);
        QList<Stored> stored{{MakeMessage("In"), msInbox, true}};
        for (int i = 0; i < r.outbox; ++i)
            stored.append({MakeMessage("Out"), msOutbox, i == 0});
        WriteStore(stored);
        Open();
        EXPECT_EQ(FolderCaptions(),
                  QStringList({"Inbox (1)", r.caption, "Sent Items", "Deleted Items", "Drafts"}));
        SelectFolder(1);
        EXPECT_EQ(Form->GetSelectedFolder(), msOutbox);
        EXPECT_EQ(Rows(), r.outbox);
    }
}

TEST_F(MailWindowTest, DeleteMovesToDeletedItemsThenRemovesAndTheStoreIsWrittenEachTime) {
    WriteStore({{MakeMessage("Keep")}, {MakeMessage("Drop")}});
    Open();
    SelectRow(1);
    // Row 1 is "Drop". Deleting from the Inbox only changes its status, so the disk still holds
    // both items with the second one marked deleted.
    Click("DeleteBtn");
    EXPECT_EQ(FolderCaptions().mid(0, 4),
              QStringList({"Inbox (1)", "Outbox", "Sent Items", "Deleted Items (1)"}));
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Cell(0, 2), "Keep");
    auto disk = StoreOnDisk();
    ASSERT_EQ(disk->Count(), 2);
    EXPECT_EQ(disk->Items(1)->Status(), msDeleted);

    SelectFolder(3);
    ASSERT_EQ(Rows(), 1);
    SelectRow(0);
    // The same command from the popup, used inside Deleted Items, removes the item from the list
    // altogether. The store then holds only "Keep".
    Trigger("DeleteMessage2");
    EXPECT_EQ(FolderCaptions().mid(0, 4),
              QStringList({"Inbox (1)", "Outbox", "Sent Items", "Deleted Items"}));
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(Form->FMessageList->Count(), 1);
    disk = StoreOnDisk();
    ASSERT_EQ(disk->Count(), 1);
    EXPECT_EQ(disk->Items(0)->Subject(), "Keep");
    EXPECT_TRUE(Env.Shown.isEmpty()) << "no confirmation is asked";

    // Without a selected row the commands do nothing.
    SelectFolder(0);
    ASSERT_EQ(Rows(), 1);
    Click("DeleteBtn");
    // The item's status in memory is unchanged after the click.
    EXPECT_EQ(Form->FMessageList->Items(0)->Status(), msInbox);
}

TEST_F(MailWindowTest, UnreadRowsAreBoldAndPriorityPicksTheImage) {
    struct Row {
        const char* priorityHeader;
        bool read;
        int image;
    };
    // "X-Priority: 5" and "Importance: low" both pick image 2 and "X-Priority: 1" picks image 1.
    // No priority header gives -1, which leaves the cell with no decoration at all.
    const Row rows[] = {{"X-Priority: 5", false, 2},
                        {"", true, -1},
                        {"X-Priority: 1", true, 1},
                        {"Importance: low", true, 2}};
    QList<Stored> stored;
    for (const Row& r : rows) {
        TclLines extra;
        if (*r.priorityHeader)
            extra.append(r.priorityHeader);
        stored.append({MakeMessage("Subject", extra), msInbox, r.read});
    }
    WriteStore(stored);
    Open();
    ASSERT_EQ(Rows(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Cell(i, 0, TMessageListModel::ImageIndexRole).toInt(), rows[i].image);
        EXPECT_EQ(Cell(i, 0, Qt::DecorationRole).isNull(), rows[i].image < 0);
        for (int column = 1; column < 4; ++column)
            EXPECT_EQ(Cell(i, column, Qt::FontRole).value<QFont>().bold(), !rows[i].read);
    }
    SelectRow(0);
    Trigger("MarkasRead1");
    EXPECT_FALSE(Cell(0, 1, Qt::FontRole).value<QFont>().bold()) << "regular at once";
    // StoreOnDisk waits for the store's thread, so the new mark must already be in the file.
    EXPECT_TRUE(StoreOnDisk()->Items(0)->MarkedAsRead());
    SelectRow(1);
    Trigger("MarkasUnRead1");
    EXPECT_TRUE(Cell(1, 1, Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(StoreOnDisk()->Items(1)->MarkedAsRead());
}

TEST_F(MailWindowTest, SaveProposesTheSubjectAsAValidFileName) {
    struct Row {
        QByteArray subject;
        const char* defaultExt; // as an earlier command may have left it
        const char* proposed;
    };
    // A slash becomes "_", so "../../x" gives ".._.._x" with its dots kept. An empty subject falls
    // back to "Message". The extension is the one in SaveDialog1.DefaultExt.
    const Row rows[] = {{"Hello", "eml", "Hello.eml"},
                        {"a/b", "eml", "a_b.eml"},
                        {"", "eml", "Message.eml"},
                        {"../../x", "eml", ".._.._x.eml"},
                        {"Hello", "txt", "Hello.txt"}};
    QList<Stored> stored;
    for (const Row& r : rows)
        stored.append({MakeMessage(r.subject)});
    WriteStore(stored);
    Open();
    for (int i = 0; i < int(std::size(rows)); ++i) {
        SCOPED_TRACE(rows[i].proposed);
        // The default extension is set before each click, as another command might have left it.
        Form->SaveDialog1.DefaultExt = QLatin1String(rows[i].defaultExt);
        Env.Shown.clear();
        SelectRow(i);
        Click("SaveBtn"); // cancelled by the script
        ASSERT_EQ(Env.Shown.size(), 1);
        EXPECT_EQ(Env.Shown[0].kind, platform::DialogRequest::SaveFile);
        EXPECT_EQ(Env.Shown[0].value, rows[i].proposed);
        EXPECT_EQ(Env.Shown[0].defaultExt, rows[i].defaultExt) << "left as it was set";
    }
}

TEST_F(MailWindowTest, LoadAndSaveKeepEveryByteOfAMessageFile) {
    // The literal is split after \xdf because "e" is a hex digit and would extend the escape.
    const QByteArray eml = "From: =?iso-8859-1?q?J=FCrgen?= <j@example.org>\r\n"
                           "Subject: Gr\xfc\xdf"
                           "e\r\n"
                           "Content-Type: text/plain; charset=iso-8859-1\r\n"
                           "\r\n"
                           "\x80\x81\xfe\xff bytes of every kind \xe9\r\n"
                           "\r\n"
                           "last line\r\n";
    const QString in = Env.File(QStringLiteral("in.eml"));
    const QString out = Env.File(QStringLiteral("out.eml"));
    ASSERT_TRUE(WriteFile(in, eml));
    Open();
    // The next file dialog is answered OK with this path.
    Env.Answer(platform::mrOk, in);
    Click("btnLoad");
    ASSERT_EQ(Env.Shown.size(), 1);
    EXPECT_EQ(Env.Shown[0].kind, platform::DialogRequest::OpenFile);
    EXPECT_EQ(Env.Shown[0].filter, "Mail (*.eml);;All (*.*)");
    ASSERT_EQ(Rows(), 1);
    TclMailMessageItem* item = Form->FMessageList->Items(0);
    EXPECT_EQ(item->Status(), msInbox);
    EXPECT_FALSE(item->MarkedAsRead());
    // A loaded message goes to the Inbox, unread and without a UID.
    EXPECT_TRUE(item->UID().isEmpty());
    EXPECT_EQ(StoreOnDisk()->Count(), 1) << "the new message is stored at once";

    SelectRow(0);
    Env.Answer(platform::mrOk, out);
    Click("SaveBtn");
    // The saved file must equal the loaded bytes, CRLFs and high bytes included. Comparing as hex
    // prints any difference readably.
    EXPECT_EQ(ReadFile(out).toHex(), eml.toHex());
    // Saved again over the file: the replacement is asked about first.
    Env.Answer(platform::mrOk, out);
    // The second answer, No, declines the question about replacing the file, so it keeps "other".
    Env.Answer(platform::mrNo);
    ASSERT_TRUE(WriteFile(out, "other"));
    Click("SaveBtn");
    EXPECT_EQ(ReadFile(out), "other");
}

TEST_F(MailWindowTest, AFileThatCannotBeLoadedAddsNoMessage) {
    WriteStore({{MakeMessage("Only")}});
    const QByteArray before = ReadFile(Env.File(QStringLiteral("messages.dat")));
    Open();
    Env.Answer(platform::mrOk, Env.File(QStringLiteral("missing.eml")));
    Click("btnLoad");
    EXPECT_EQ(Form->FMessageList->Count(), 1);
    EXPECT_EQ(FolderCaptions().first(), "Inbox (1)");
    // The first dialog shown is the open dialog; the second is the error naming the missing file.
    ASSERT_EQ(Env.Shown.size(), 2);
    EXPECT_EQ(Env.Shown[1].icon, platform::MsgIcon::Error);
    EXPECT_TRUE(Env.Shown[1].text.contains(QStringLiteral("missing.eml")));
    // The store file is byte for byte what it was, so nothing was written for the failed load.
    EXPECT_EQ(ReadFile(Env.File(QStringLiteral("messages.dat"))), before);
}

TEST_F(MailWindowTest, MessageSourceShowsTheStoredLines) {
    const TclLines lines = MakeMessage("Source", {"X-Extra: caf\xe9"});
    WriteStore({{lines}});
    Open();
    SelectRow(0);
    QString shown;
    bool readOnly = false;
    QString caption;
    // The source form is modal, so the click blocks until the form closes. A zero timer runs
    // inside the form's event loop, records the active modal form's caption, text and read-only
    // state, then closes it.
    QTimer::singleShot(0, [&] {
        auto* form = qobject_cast<TfrmMessageSource*>(QApplication::activeModalWidget());
        if (!form)
            return;
        caption = form->windowTitle();
        shown = form->RichEdit->toPlainText();
        readOnly = form->RichEdit->isReadOnly();
        form->close();
    });
    Click("MsgSourceBtn");
    EXPECT_EQ(caption, "Message Source");
    QStringList expected;
    // Each stored line is decoded as Latin-1, so \xe9 shows as é, and the lines are joined with
    // \n.
    for (const QByteArray& l : lines)
        expected.append(QString::fromLatin1(l));
    EXPECT_EQ(shown, expected.join(u'\n'));
    EXPECT_TRUE(readOnly);
}

TEST_F(MailWindowTest, CloseIsRefusedWhileMailIsRetrieved) {
    Open();
    Pop3Greeter server;
    TclPop3* pop = Form->clPOP3;
    pop->SetServer(QStringLiteral("127.0.0.1"));
    pop->SetPort(server.Port());
    pop->SetUserName(QStringLiteral("user"));
    pop->SetPassword(QStringLiteral("secret"));
    pop->Open();
    // The POP3 client is connected to a local greeting server, which keeps it active.
    ASSERT_TRUE(pop->Active());
    // The close is refused while the client is active, with one warning that offers only OK.
    EXPECT_FALSE(Form->close());
    EXPECT_TRUE(Form->isVisible());
    ASSERT_EQ(Env.Shown.size(), 1);
    EXPECT_EQ(Env.Shown[0].text, "Mail retrieving is in progress");
    EXPECT_EQ(Env.Shown[0].title, "Warning");
    EXPECT_EQ(Env.Shown[0].buttons, platform::mbOK);
    pop->Close();
    EXPECT_TRUE(Form->close());
    // Once the client is closed the window closes without showing another dialog.
    EXPECT_EQ(Env.Shown.size(), 1);
}

TEST_F(MailWindowTest, ADamagedStoreIsSetAsideAndTheAccountStillLoads) {
    WriteStore({{MakeMessage("Before the fault")}});
    QByteArray damaged = ReadFile(Env.File(QStringLiteral("messages.dat")));
    damaged.chop(1);
    // The last byte is replaced by bytes the loader cannot read, so the store breaks right after
    // its one whole message.
    damaged += QByteArray("\x01\x06Bogus\x08\x00\x00", 9);
    ASSERT_TRUE(WriteFile(Env.File(QStringLiteral("messages.dat")), damaged));
    {
        TclMailAccounts account;
        account.POP3Server = QStringLiteral("pop.example.org");
        account.Store(Env.File(QStringLiteral("accounts.dat")));
    }
    Open();
    ASSERT_EQ(Env.Shown.size(), 1);
    EXPECT_EQ(Env.Shown[0].icon, platform::MsgIcon::Error);
    // The damaged file is copied unchanged to messages.dat.bad, and the error names that copy.
    EXPECT_TRUE(Env.Shown[0].text.contains(QStringLiteral("messages.dat.bad")));
    EXPECT_EQ(ReadFile(Env.File(QStringLiteral("messages.dat.bad"))), damaged);
    // The account is still read although the store failed.
    EXPECT_EQ(Form->FAccounts->POP3Server, "pop.example.org");
    EXPECT_EQ(FolderCaptions().first(), "Inbox (1)") << "what was read before the fault stays";
    // The item the fault cut short is none of the store's, neither shown nor written.
    EXPECT_EQ(Form->FMessageList->Count(), 1);
    // Closing stores what was read, so the file on disk now holds only the one whole message.
    Form.reset();
    const auto stored = StoreOnDisk();
    ASSERT_EQ(stored->Count(), 1);
    EXPECT_EQ(stored->Items(0)->Subject(), "Before the fault");
}

TEST_F(MailWindowTest, MessagesAreStoredWhenTheAccountFileCannotBe) {
    // A folder where accounts.dat belongs: that file can be neither read nor written.
    ASSERT_TRUE(QDir(Env.Folder()).mkdir(QStringLiteral("accounts.dat")));
    Open();
    // Dialogs from the start are cleared, so the count that follows is of those shown at close
    // only.
    Env.Shown.clear();
    Form.reset();
    // Closing still writes an empty messages.dat and shows one error, which names accounts.dat.
    EXPECT_TRUE(QFile::exists(Env.File(QStringLiteral("messages.dat"))));
    EXPECT_EQ(StoreOnDisk()->Count(), 0);
    ASSERT_EQ(Env.Shown.size(), 1);
    EXPECT_TRUE(Env.Shown[0].text.contains(QStringLiteral("accounts.dat")));
}

// A change reaches the disk soon after it is made, without the window's orderly end; a kill
// while a write is under way leaves the store whole and loses no more than that write's change.
TEST_F(MailWindowTest, AChangeSurvivesAProcessThatEndsWithoutAnOrderlyExit) {
    struct Row {
        const char* command;
        const char* ending;
        int messages; // enough for a write that takes a while, where the kill must land in one
    };
    // A child process opens the window in this folder and runs the command. It then ends the way
    // the row says: an orderly exit with code 3, or a kill. A kill either comes at some moment or
    // lands during a write, with the temporary unnamed or named. The 2000 messages of 10000 bytes
    // each make a store of about 20 MB, so a write lasts long enough.
    for (Row r :
         {Row{"delete", "exit", 2}, Row{"read", "kill", 2}, Row{"read", "kill-while-writing", 2000},
          Row{"read", "kill-while-writing-named", 2000}}) {
        SCOPED_TRACE(r.ending);
        QList<Stored> stored;
        for (int i = 0; i < r.messages; ++i)
            stored.append(
                {MakeMessage("Message " + QByteArray::number(i), {}, QByteArray(10000, 'x'))});
        WriteStore(stored);
        QProcess child;
        child.start(QStringLiteral(NORVALITH_BINARY_DIR "/tests/mail_window_store_child"),
                    {Env.Folder(), QLatin1String(r.command), QLatin1String(r.ending)});
        ASSERT_TRUE(child.waitForFinished(60000)) << child.errorString().toStdString();
        if (QByteArray(r.ending).startsWith("kill"))
            EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << child.exitCode();
        else
            EXPECT_EQ(child.exitCode(), 3) << child.readAllStandardError().toStdString();
        // A write cut short leaves nothing where its temporary has no name; a named one stays,
        // and the next start removes it.
        const QStringList kinds{QStringLiteral(".messages.dat.norvalith-tmp-*")};
        auto temporaries = [&] {
            return QDir(Env.Folder()).entryList(kinds, QDir::Files | QDir::Hidden);
        };
        // Only the named-temporary ending leaves one temporary behind.
        EXPECT_EQ(temporaries().size(), QByteArray(r.ending) == "kill-while-writing-named" ? 1 : 0);
        QStringList rest = QDir(Env.Folder()).entryList(QDir::Files | QDir::Hidden);
        rest.removeAll(QStringLiteral("messages.dat"));
        rest.removeAll(QStringLiteral("accounts.dat"));
        // Apart from messages.dat and accounts.dat, the only files left are such temporaries.
        EXPECT_EQ(rest, temporaries());
        // The start after the kill removes the temporary and shows no dialog, and the store holds
        // every message.
        Open(); // started again
        EXPECT_EQ(temporaries(), QStringList());
        EXPECT_TRUE(Env.Shown.isEmpty()) << Env.ShownTexts().join(u'\n').toStdString();
        ASSERT_EQ(Form->FMessageList->Count(), r.messages);
        TclMailMessageItem* first = Form->FMessageList->Items(0);
        // The first item keeps its change, even when the kill landed during a write.
        if (QByteArray(r.command) == "delete") {
            EXPECT_EQ(first->Status(), msDeleted);
            EXPECT_EQ(FolderCaptions()[3], "Deleted Items (1)");
        } else {
            EXPECT_TRUE(first->MarkedAsRead());
        }
        // The items from the third on are all still unread.
        for (int i = 2; i < r.messages; ++i)
            ASSERT_FALSE(Form->FMessageList->Items(i)->MarkedAsRead()) << i;
        Form.reset();
    }
}

TEST_F(MailWindowTest, RowsAreDrawnBoldWhenUnreadWithTheirImageAndSelectionColours) {
    WriteStore({{MakeMessage("Same text", {"X-Priority: 1"}), msInbox, false},
                {MakeMessage("Same text"), msInbox, true}});
    Open();
    auto cellImage = [&](int row, int column) {
        const QRect r = List()->visualRect(List()->model()->index(row, column));
        return List()->viewport()->grab(r).toImage();
    };
    auto countPixels = [](const QImage& image, const std::function<bool(QColor)>& pred) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += pred(image.pixelColor(x, y)) ? 1 : 0;
        return n;
    };
    // A pixel counts as text when its lightness is under 110.
    auto dark = [](QColor c) { return c.lightness() < 110; };
    auto red = [](QColor c) { return c.red() > 150 && c.green() < 80 && c.blue() < 80; };
    // Both rows have the same subject, so only the weight differs: bold must give more than 10%
    // more dark pixels.
    EXPECT_GT(countPixels(cellImage(0, 2), dark), countPixels(cellImage(1, 2), dark) * 11 / 10)
        << "the unread row's text is bold";
    EXPECT_GT(countPixels(cellImage(0, 0), red), 10) << "high priority image";
    EXPECT_EQ(countPixels(cellImage(1, 0), red), 0) << "normal priority: no image";

    // A selected row: highlight colours while the list has the focus, button face without.
    SelectRow(1);
    const QPalette pal = List()->palette();
    // The background is sampled at pixel (1,1) of the Received cell, away from its text.
    auto background = [&] { return cellImage(1, 3).pixelColor(1, 1); };
    // The window must be active for the focus changes to take effect.
    ASSERT_TRUE(ActivateInProcess(Form.get()));
    Find<QTreeWidget>("tvFolders")->setFocus();
    ASSERT_TRUE(WaitFor([&] { return !List()->hasFocus(); }));
    // Without focus the selected row takes the palette's Button colour rather than an inactive
    // highlight.
    EXPECT_EQ(background(), pal.color(QPalette::Button));
    List()->setFocus();
    ASSERT_TRUE(WaitFor([&] { return List()->hasFocus(); }));
    EXPECT_EQ(background(), pal.color(QPalette::Active, QPalette::Highlight));
}

TEST_F(MailWindowTest, EnteringTheAccountPageWritesTheAccountAndForgetsTheAcceptedServer) {
    Open();
    Form->FAccounts->POP3Server = QStringLiteral("pop.example.org");
    Form->FPopVerified = true;
    // Going to the Msg Editor page neither writes the account nor clears the flag.
    Find<QTabWidget>("PageControl1")->setCurrentIndex(2);
    EXPECT_TRUE(Form->FPopVerified);
    EXPECT_FALSE(QFile::exists(Env.File(QStringLiteral("accounts.dat"))));
    // Going to the account page writes accounts.dat with the current server and clears
    // FPopVerified.
    Find<QTabWidget>("PageControl1")->setCurrentIndex(3);
    EXPECT_FALSE(Form->FPopVerified);
    TclMailAccounts stored;
    stored.Load(Env.File(QStringLiteral("accounts.dat")));
    EXPECT_EQ(stored.POP3Server, "pop.example.org");
}

// A kill while a store file (or the copy of a damaged one) is written may leave its temporary
// beside it, under a mark of the store's own. The next start removes such temporaries once the
// store itself has been read whole, and never before. Nothing else beside the store is removed,
// whatever its name: the person's own copies, and the names an older version gave its
// temporaries, which cannot be told from such copies.
TEST_F(MailWindowTest, LeftoverTemporaryStoreFilesGoOnceTheStoreHasLoaded) {
    WriteStore({{MakeMessage("Kept")}});
    const QByteArray whole = ReadFile(Env.File(QStringLiteral("messages.dat")));
    // Each leftover starts with a dot and has the mark "norvalith-tmp-" followed by exactly six
    // letters or digits. What comes before the mark is messages.dat, messages.dat.bad, optionally
    // with digits as in "bad12", or accounts.dat.
    const QStringList leftovers{
        ".messages.dat.norvalith-tmp-qwKeAc", ".messages.dat.norvalith-tmp-A1b2C3",
        ".messages.dat.bad.norvalith-tmp-qwKeAc", ".messages.dat.bad12.norvalith-tmp-qwKeAc",
        ".accounts.dat.norvalith-tmp-XyZ09c"};
    // Each of these differs from the pattern in one point: no leading dot, five or seven
    // characters, a hyphen among the six, a suffix after them, or "badx".
    const QStringList others{
        "messages.dat.backup", "messages.dat.BACKUP", "messages.dat.123456", "accounts.dat.backup",
        "accounts.dat.Copy01", "messages.dat.qwKeAc", "messages.dat.bad", "messages.dat.bad123",
        "messages.dat.Ab12", "accounts.dat.bad", "messages.datqwKeAc", ".messages.dat.backup",
        // Near the mark, but not it.
        "messages.dat.norvalith-tmp-qwKeAc", ".messages.dat.norvalith-tmp-qwKeA",
        ".messages.dat.norvalith-tmp-qwKeAc7", ".messages.dat.norvalith-tmp-qw-eAc",
        ".messages.dat.norvalith-tmp-qwKeAc.backup", ".messages.dat.badx.norvalith-tmp-qwKeAc",
        ".messages.dat.bad.norvalith-tmp-qwKeA", ".messages.dat.bad1.norvalith-tmp-qwKeAc.x"};
    for (const QString& name : leftovers + others)
        ASSERT_TRUE(WriteFile(Env.File(name), whole));
    TclMailAccounts().Store(Env.File(QStringLiteral("accounts.dat")));
    QByteArray damaged = whole;
    damaged.chop(1); // the store's end: its one message is whole
    ASSERT_TRUE(WriteFile(Env.File(QStringLiteral("messages.dat")), damaged));
    auto present = [&](const QStringList& names) {
        QStringList found;
        for (const QString& name : names)
            if (QFile::exists(Env.File(name)))
                found.append(name);
        return found;
    };

    // The store cannot be read whole, so the four messages.dat temporaries stay. The accounts.dat
    // temporary, the fifth in the list, goes, because accounts.dat was read.
    Open(); // messages.dat cannot be read whole
    EXPECT_EQ(present(leftovers), leftovers.mid(0, 4));
    EXPECT_EQ(present(others), others);
    Form.reset(); // stores what it read

    // The second start reads the whole store, so every leftover goes, while each other file keeps
    // its bytes.
    Open();
    EXPECT_EQ(Form->FMessageList->Count(), 1);
    EXPECT_EQ(present(leftovers), QStringList());
    EXPECT_EQ(present(others), others);
    for (const QString& name : others)
        EXPECT_EQ(ReadFile(Env.File(name)), whole) << name.toStdString();
}

// Before the first store is written there is no messages.dat, and temporaries of earlier writes
// cut short may still be there: the start removes them too, and nothing else.
TEST_F(MailWindowTest, LeftoverTemporariesGoAlsoBeforeTheFirstStoreExists) {
    const QStringList leftovers{".messages.dat.norvalith-tmp-qwKeAc",
                                ".messages.dat.bad.norvalith-tmp-qwKeAc",
                                ".accounts.dat.norvalith-tmp-XyZ09c"};
    const QStringList others{"messages.dat.backup", ".messages.dat.norvalith-tmp-qwKeA",
                             "messages.dat.qwKeAc"};
    for (const QString& name : leftovers + others)
        ASSERT_TRUE(WriteFile(Env.File(name), "bytes"));
    ASSERT_FALSE(QFile::exists(Env.File(QStringLiteral("messages.dat"))));
    ASSERT_FALSE(QFile::exists(Env.File(QStringLiteral("accounts.dat"))));

    // With neither store file present, the start removes leftovers of all three kinds and nothing
    // else.
    Open();
    for (const QString& name : leftovers)
        EXPECT_FALSE(QFile::exists(Env.File(name))) << name.toStdString();
    for (const QString& name : others)
        EXPECT_EQ(ReadFile(Env.File(name)), "bytes") << name.toStdString();
}

// On a nearly full disk a damaged store of 400 messages cannot be copied aside. The 40 messages
// read before the fault must then never be written over the 400: the window says so, and
// neither a change nor its close stores anything to the file until the person has moved it
// away.
TEST_F(MailWindowTest, ADamagedStoreThatCannotBeKeptAsideIsNeverWrittenOver) {
    QList<Stored> stored;
    for (int i = 0; i < 400; ++i)
        stored.append({MakeMessage("Message " + QByteArray::number(i), {}, QByteArray(300, 'x'))});
    WriteStore(stored);
    const QString file = Env.File(QStringLiteral("messages.dat"));
    QByteArray damaged = ReadFile(file);
    qsizetype at = -1;
    // at starts at -1, so the first search begins at offset 0. After 41 searches, i = 0 through
    // 40, at is the 41st "msInbox".
    for (int i = 0; i <= 40; ++i)
        at = damaged.indexOf("msInbox", at + 1);
    damaged.replace(at, 7, "msBogus"); // the 41st message's status: 40 whole items are read
    ASSERT_TRUE(WriteFile(file, damaged));
    {
        // The disk is full only while the window opens, so the damaged store cannot be copied
        // aside.
        const FullDisk full;
        Open();
    }
    ASSERT_EQ(Env.Shown.size(), 1);
    EXPECT_TRUE(Env.Shown[0].text.contains(QStringLiteral("could not be kept aside")))
        << Env.Shown[0].text;
    EXPECT_FALSE(QFile::exists(file + ".bad"));
    ASSERT_EQ(Form->FMessageList->Count(), 40);

    SelectRow(0);
    Trigger("MarkasRead1"); // written on the store's thread, which says why it did not
    // The refusal is reported from the store's thread, so the test waits until the second dialog
    // appears.
    ASSERT_TRUE(WaitFor([&] { return Env.Shown.size() == 2; }));
    EXPECT_TRUE(Env.Shown[1].text.contains(file)) << Env.Shown[1].text;
    Form.reset();
    // == is used rather than EXPECT_EQ, so a failure does not print the whole file.
    EXPECT_TRUE(ReadFile(file) == damaged) << "written over";
    ASSERT_EQ(Env.Shown.size(), 3);
    EXPECT_TRUE(Env.Shown[2].text.contains(file)) << Env.Shown[2].text;

    // Moved away, the file is written anew with what the window holds.
    {
        const FullDisk full;
        // Opened again on a full disk, the window reads the same 40 messages and again cannot set
        // the file aside. After the rename, a change writes a new file with those 40, and the
        // renamed copy keeps the damaged bytes.
        Open();
    }
    ASSERT_TRUE(QFile::rename(file, file + ".mine"));
    SelectRow(0);
    Trigger("MarkasUnRead1");
    Form.reset();
    EXPECT_EQ(StoreOnDisk()->Count(), 40);
    EXPECT_TRUE(ReadFile(file + ".mine") == damaged);
}

// The window never waits for the disk: with the store's first write held up, changes go on. The
// ones made meanwhile are folded into one next write, and all reach the disk. The window's end
// waits for the writes under way or waiting, so an orderly end loses nothing.
TEST_F(MailWindowTest, ChangesMadeWhileTheStoreIsWrittenAreFoldedAndAllReachTheDisk) {
    QList<Stored> stored;
    for (int i = 0; i < 6; ++i)
        stored.append({MakeMessage("Message " + QByteArray::number(i))});
    WriteStore(stored);
    const QString file = Env.File(QStringLiteral("messages.dat"));
    const QByteArray before = ReadFile(file);
    Open();
    // The semaphore starts with no permit, so the first write blocks in its hook until release is
    // called.
    QSemaphore hold;
    std::atomic<int> writes = 0;
    // The hook runs on the store's thread as each write starts. Only the first call counted
    // acquires.
    Form->FStoreWriter->OnWriteStarting = [&] {
        if (++writes == 1)
            hold.acquire();
    };
    SelectRow(0);
    Trigger("MarkasRead1");
    // The other changes come while that first write runs (held).
    ASSERT_TRUE(WaitFor([&] { return writes == 1; }));
    for (int row = 1; row < 4; ++row) {
        SelectRow(row);
        Trigger("MarkasRead1");
    }
    EXPECT_FALSE(Cell(3, 1, Qt::FontRole).value<QFont>().bold()) << "shown at once";
    EXPECT_TRUE(ReadFile(file) == before) << "nothing written past the held write";
    hold.release();
    ASSERT_TRUE(WaitFor([&] { return Form->FStoreWriter->Idle(); }));
    // The three changes make up one write after the held one.
    EXPECT_EQ(writes, 2) << "the three changes made during the first write in one";
    auto disk = StoreOnDisk();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(disk->Items(i)->MarkedAsRead(), i < 4) << i;

    // Closed while a write is held up and another waits.
    writes = 0;
    for (int row = 4; row < 6; ++row) {
        SelectRow(row);
        Trigger("MarkasRead1");
    }
    // The permit is released from another thread because the window's end waits for the held write
    // and the one waiting behind it. If the release comes first, the acquire simply passes.
    std::thread releaser([&] { hold.release(); });
    Form.reset();
    releaser.join();
    disk = StoreOnDisk();
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(disk->Items(i)->MarkedAsRead()) << i;
    EXPECT_TRUE(Env.Shown.isEmpty());
}
