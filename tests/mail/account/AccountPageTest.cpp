/*
 * Tests the mail window's account page, which is tab 3 of "PageControl1" and has three inner tabs:
 * mapping an account to its controls and back, entering the page, the OK and Cancel buttons, and
 * the page's captions and layout. Entering the page shows the account, reads it back and writes
 * "accounts.dat". OK reads the current inner tab and steps to the next one, leaving for page 0
 * after "tabAdvanced". The fixture helpers below find controls by object name, switch pages, type
 * into edits and compare control values against tables of expected values.
 */
#include "../window/MailWindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <sys/stat.h>

namespace {

// What each control of the mapping shows, by its name.
struct Shown {
    const char* control;
    QVariant value; // text (QString), checked (bool) or position (int)
};

// Gives each mapped control's value as the tables spell it: text for edits, checked state for
// check boxes, number for spin boxes; any other widget gives an empty QVariant, so a table row
// naming one cannot match a set value.
QVariant ValueOf(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* b = qobject_cast<QCheckBox*>(w))
        return b->isChecked();
    if (auto* s = qobject_cast<QSpinBox*>(w))
        return s->value();
    return {};
}

} // namespace

class AccountPageTest : public MailWindowTest {
protected:
    QTabWidget* Pages() const { return Find<QTabWidget>("PageControl1"); }
    QTabWidget* Inner() const { return Find<QTabWidget>("AdvPageControl2"); }
    QLineEdit* Edit(const char* name) const { return Find<QLineEdit>(name); }
    // Switching to index 3 is what enters the page; callers first leave it (OK on the last inner
    // tab or Cancel return to 0), because setting the index it already has changes nothing.
    void EnterPage() { Pages()->setCurrentIndex(3); }
    // Replaces an edit's text as typing does.
    void Type(const char* name, const QString& text) {
        // keyClicks inserts at the cursor, so the old text is cleared first or it would stay in
        // front of what is typed.
        Edit(name)->clear();
        QTest::keyClicks(Edit(name), text);
    }
    // The control's name is streamed into each failure so a mismatch names the row.
    void ExpectShown(const QList<Shown>& table) const {
        for (const Shown& s : table)
            EXPECT_EQ(ValueOf(Find<QWidget>(s.control)), s.value) << s.control;
    }
};

TEST_F(AccountPageTest, FillThenReadIsTheIdentityOverTheTable) {
    Open();
    TclMailAccounts full;
    // Spaces at both ends, non-ASCII letters and a quote in the password check that filling and
    // reading keep text exactly as given.
    full.Name = QStringLiteral(" Jörg Ünal ");
    full.EMail = QStringLiteral("j@example.org");
    full.POP3Server = QStringLiteral("pop.example.org");
    full.POP3User = QStringLiteral("jpop");
    full.POP3Password = QStringLiteral("p ä\"ss");
    full.SMTPServer = QStringLiteral("smtp.example.org");
    full.SMTPUser = QStringLiteral("jsmtp");
    full.SMTPPassword = QStringLiteral("s3cret");
    full.POP3SPA = true;
    full.SMTPSPA = true;
    full.POP3Port = 995;
    full.SMTPPort = 465;
    full.POP3UseSSL = true;
    full.SMTPUseSSL = true;
    full.LeaveMessage = true;
    full.TimeOut = 42;
    full.SendImmediately = false;
    // A default-constructed account, whose shown values below (ports 110 and 25, time-out 60, send
    // immediately) are the defaults the form displays.
    const TclMailAccounts fresh;
    const QList<Shown> fullShown = {{"edtName", full.Name},
                                    {"edtEMail", full.EMail},
                                    {"edtPOP3Server", full.POP3Server},
                                    {"edtPOP3User", full.POP3User},
                                    {"edtPOP3Password", full.POP3Password},
                                    {"edtSMTPServer", full.SMTPServer},
                                    {"edtSMTPUser", full.SMTPUser},
                                    {"edtSMTPPassword", full.SMTPPassword},
                                    {"cbPOP3SPA", true},
                                    {"cbSMTPSPA", true},
                                    {"edtPOP3Port", QString("995")},
                                    {"edtSMTPPort", QString("465")},
                                    {"cbPOP3UseSSL", true},
                                    {"cbSMTPUseSSL", true},
                                    {"cbLeaveMessage", true},
                                    {"updTimeOut", 42},
                                    {"cbSendImmediately", false}};
    // Ports appear as text because they sit in line edits, while "updTimeOut" is a spin box and
    // gives an int.
    const QList<Shown> freshShown = {
        {"edtName", QString()},     {"edtEMail", QString()},         {"edtPOP3Server", QString()},
        {"edtPOP3User", QString()}, {"edtPOP3Password", QString()},  {"edtSMTPServer", QString()},
        {"edtSMTPUser", QString()}, {"edtSMTPPassword", QString()},  {"cbPOP3SPA", false},
        {"cbSMTPSPA", false},       {"edtPOP3Port", QString("110")}, {"edtSMTPPort", QString("25")},
        {"cbPOP3UseSSL", false},    {"cbSMTPUseSSL", false},         {"cbLeaveMessage", false},
        {"updTimeOut", 60},         {"cbSendImmediately", true}};
    // Each account over the controls the other one left, so no row keeps a stale value.
    struct Case {
        const TclMailAccounts* account;
        const QList<Shown>* shown;
    };
    // The full account runs again after the fresh one, so values the fresh one cleared must come
    // back.
    for (const Case& c :
         {Case{&full, &fullShown}, Case{&fresh, &freshShown}, Case{&full, &fullShown}}) {
        Form->FillAccountForm(*c.account);
        ExpectShown(*c.shown);
        TclMailAccounts back;
        // The target starts with a flipped flag and a stale name, so the byte comparison fails
        // unless reading overwrites every field rather than only those that differ from the
        // default.
        back.SendImmediately = !c.account->SendImmediately;
        back.Name = QStringLiteral("stale");
        Form->ReadAccountForm(back);
        // Comparing serialized bytes checks every field at once, including those the table does
        // not name.
        EXPECT_EQ(back.ToBytes(), c.account->ToBytes());
    }
    // Controls outside the table are left alone.
    EXPECT_TRUE(Find<QCheckBox>("CheckBox2")->isChecked());
    EXPECT_EQ(Find<QComboBox>("cboAuthType")->currentIndex(), 0);
}

// Entering with an account that has never been stored: the controls move from their design state
// to the account's values, and the page's first entry creates the file.
TEST_F(AccountPageTest, EnteringWithAFreshAccountShowsItsValuesAndWritesItsBytes) {
    Open();
    // The design state before the first entry.
    ExpectShown({{"edtPOP3Port", QString("110")},
                 {"edtSMTPPort", QString("25")},
                 {"edtTimeOut", QString("0")},
                 {"cbLeaveMessage", true},
                 {"cbSendImmediately", true}});
    // The file must not exist before entering, so its contents can come only from this entry.
    const QString file = Env.File(QStringLiteral("accounts.dat"));
    ASSERT_FALSE(QFile::exists(file));
    EnterPage();
    ExpectShown({{"edtPOP3Port", QString("110")},
                 {"edtSMTPPort", QString("25")},
                 {"updTimeOut", 60},
                 {"edtTimeOut", QString("60")},
                 {"cbLeaveMessage", false},
                 {"cbSendImmediately", true}});
    // The whole stream is compared byte for byte; its length is given explicitly because the
    // literal holds zero bytes, at which a plain C string would end.
    const QByteArray expected = QByteArray("TPF0\x0F"
                                           "TclMailAccounts\x00"
                                           "\x07POP3SPA\x08"
                                           "\x07SMTPSPA\x08"
                                           "\x08POP3Port\x02\x6E"
                                           "\x08SMTPPort\x02\x19"
                                           "\x0APOP3UseSSL\x08"
                                           "\x0ASMTPUseSSL\x08"
                                           "\x0CLeaveMessage\x08"
                                           "\x07TimeOut\x02\x3C"
                                           "\x00\x00",
                                           111);
    EXPECT_EQ(ReadFile(file), expected);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    // Only the permission bits are compared: read and write for the owner, nothing for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AccountPageTest, EnteringShowsTheAccountAnewAndTheAccountTakesWhatIsShown) {
    Open();
    Form->FAccounts->POP3Server = QStringLiteral("pop.example.org");
    Form->FAccounts->TimeOut = 500; // beyond the up-down's range of 0 to 100
    EnterPage();
    EXPECT_EQ(Edit("edtPOP3Server")->text(), "pop.example.org");
    // The account holds what the page shows, and so does the file.
    EXPECT_EQ(Find<QSpinBox>("updTimeOut")->value(), 100);
    EXPECT_EQ(Form->FAccounts->TimeOut, 100);
    TclMailAccounts stored;
    stored.Load(Env.File(QStringLiteral("accounts.dat")));
    EXPECT_EQ(stored.TimeOut, 100);
    EXPECT_EQ(stored.POP3Server, "pop.example.org");
}

TEST_F(AccountPageTest, APortThatIsNotADecimalNumberReadsAsTheProtocolsDefault) {
    struct Case {
        const char* typed;
        qint32 pop3;
        qint32 smtp;
    };
    // Each row gives what is typed into both port edits and the ports expected after OK: empty,
    // letters, a letter O in place of a zero, a hex prefix, a number too large for 32 bits and a
    // fraction all fall back to 110 and 25, while "995" and "0" are kept as typed.
    const Case cases[] = {
        {"", 110, 25},           {"abc", 110, 25}, {"11O", 110, 25},  {"0x6E", 110, 25},
        {"9999999999", 110, 25}, {"1.5", 110, 25}, {"995", 995, 995}, {"0", 0, 0}};
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Ports are preset to values that are neither default nor typed, so a result cannot be
        // left over from the previous case.
        Form->FAccounts->POP3Port = 1;
        Form->FAccounts->SMTPPort = 2;
        EnterPage();
        // OK on "tabAdvanced" both reads the page and leaves it for page 0, which lets the next
        // case re-enter.
        Inner()->setCurrentWidget(Find<QWidget>("tabAdvanced"));
        Type("edtPOP3Port", QString::fromLatin1(c.typed));
        Type("edtSMTPPort", QString::fromLatin1(c.typed));
        Click("btnOK");
        EXPECT_EQ(Pages()->currentIndex(), 0);
        EXPECT_EQ(Form->FAccounts->POP3Port, c.pop3);
        EXPECT_EQ(Form->FAccounts->SMTPPort, c.smtp);
    }
}

TEST_F(AccountPageTest, OKReadsThePageThenStepsThroughTheInnerPagesToTheInbox) {
    Open();
    EnterPage();
    ASSERT_EQ(Inner()->currentWidget()->objectName(), "tabGeneral");
    // After entering, the inner tab is "tabGeneral", so each OK reads one tab and moves one step:
    // General to Servers to Advanced.
    Type("edtName", QStringLiteral("Home"));
    Click("btnOK");
    EXPECT_EQ(Form->FAccounts->Name, "Home");
    EXPECT_EQ(Inner()->currentWidget()->objectName(), "tabServers");
    EXPECT_EQ(Pages()->currentIndex(), 3);
    Type("edtPOP3User", QStringLiteral("me"));
    Click("btnOK");
    EXPECT_EQ(Form->FAccounts->POP3User, "me");
    EXPECT_EQ(Inner()->currentWidget()->objectName(), "tabAdvanced");
    EXPECT_EQ(Pages()->currentIndex(), 3);
    // Entering a fresh account unchecks this box, so one click makes LeaveMessage true.
    Find<QCheckBox>("cbLeaveMessage")->click();
    Click("btnOK");
    EXPECT_TRUE(Form->FAccounts->LeaveMessage);
    EXPECT_EQ(Pages()->currentIndex(), 0);
    // Leaving the page keeps the inner tab at "tabAdvanced"; only the outer pages change.
    EXPECT_EQ(Inner()->currentWidget()->objectName(), "tabAdvanced");
    // What OK read is on disk already, not only once the window closes.
    TclMailAccounts stored;
    stored.Load(Env.File(QStringLiteral("accounts.dat")));
    EXPECT_EQ(stored.Name, "Home");
    EXPECT_EQ(stored.POP3User, "me");
    EXPECT_TRUE(stored.LeaveMessage);
}

TEST_F(AccountPageTest, CancelKeepsOnlyWhatAnInnerPageSwitchHasRead) {
    struct Case {
        bool switchFirst;
        const char* kept;
    };
    // With switchFirst, changing the inner tab reads the typed server before Cancel, so it
    // survives; without it, Cancel drops the typed text and the old server stays, in the account
    // and in the file alike.
    for (Case c : {Case{true, "new.example.org"}, Case{false, "old.example.org"}}) {
        SCOPED_TRACE(c.switchFirst);
        Open();
        Form->FAccounts->POP3Server = QStringLiteral("old.example.org");
        EnterPage();
        // The edit starts showing "old.example.org" from entering, and Type replaces it.
        Inner()->setCurrentWidget(Find<QWidget>("tabServers"));
        Type("edtPOP3Server", QStringLiteral("new.example.org"));
        if (c.switchFirst)
            Inner()->setCurrentWidget(Find<QWidget>("tabAdvanced"));
        Click("btnCancel");
        EXPECT_EQ(Pages()->currentIndex(), 0);
        EXPECT_EQ(Form->FAccounts->POP3Server, c.kept);
        TclMailAccounts stored;
        stored.Load(Env.File(QStringLiteral("accounts.dat")));
        EXPECT_EQ(stored.POP3Server, c.kept);
        // The next entry shows the account, not what was typed.
        EnterPage();
        EXPECT_EQ(Edit("edtPOP3Server")->text(), c.kept);
    }
}

TEST_F(AccountPageTest, ThePageHasItsCaptionsAndLabelsBesideTheirEdits) {
    Open();
    EnterPage();
    auto* inner = Inner();
    ASSERT_EQ(inner->count(), 3);
    const char* names[] = {"tabGeneral", "tabServers", "tabAdvanced"};
    const char* captions[] = {"General", "Servers", "Advanced"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(inner->widget(i)->objectName(), names[i]);
        EXPECT_EQ(inner->tabText(i), captions[i]);
    }
    EXPECT_EQ(Find<QToolButton>("btnOK")->text(), "OK");
    // The trailing spaces of the Cancel caption are part of the expected text.
    EXPECT_EQ(Find<QToolButton>("btnCancel")->text(), "Cancel    ");

    struct Box {
        const char* name;
        const char* caption;
        bool enabled;
    };
    // The SPA and SSL boxes are expected disabled; the others stay enabled.
    const Box boxes[] = {{"cbPOP3SPA", "Log on using Secure Password Authentication", false},
                         {"cbSMTPSPA", "Log on using Secure Password Authentication", false},
                         {"CheckBox2", "Show content in browserwindow", true},
                         {"cbPOP3UseSSL", "Use a secured connection (SSL)", false},
                         {"cbLeaveMessage", "Leave a copy of messages on server", true},
                         {"cbSMTPUseSSL", "Use a secured connection (SSL)", false},
                         {"cbSendImmediately", "Send Messages Immediately", true}};
    for (const Box& b : boxes) {
        EXPECT_EQ(Find<QCheckBox>(b.name)->text(), b.caption) << b.name;
        EXPECT_EQ(Find<QCheckBox>(b.name)->isEnabled(), b.enabled) << b.name;
    }
    auto* type = Find<QComboBox>("cboAuthType");
    ASSERT_EQ(type->count(), 3);
    EXPECT_EQ(type->itemText(0), "Simple Login");
    EXPECT_EQ(type->itemText(1), "None");
    // The third item of the combo box is empty.
    EXPECT_EQ(type->itemText(2), "");
    EXPECT_FALSE(type->isEditable());
    QStringList texts;
    for (auto* l : Find<QWidget>("tabGeneral")->findChildren<QLabel*>())
        texts.append(l->text());
    // All label texts of "tabGeneral" are joined into the failure message, so a missing hint shows
    // what was found instead.
    EXPECT_TRUE(texts.contains("If you are not sure, pick \"Simple Login\"")) << texts.join('|');

    // Passwords show a star for each character.
    for (const char* name : {"edtPOP3Password", "edtSMTPPassword"}) {
        // Four characters typed should display as four stars.
        Type(name, QStringLiteral("abcd"));
        EXPECT_EQ(Edit(name)->echoMode(), QLineEdit::Password) << name;
        EXPECT_EQ(Edit(name)->displayText(), "****") << name;
    }

    // Each edit has its label on its left, on the same line.
    struct Labelled {
        const char* page;
        const char* control;
        const char* label;
    };
    const Labelled labelled[] = {{"tabGeneral", "edtName", "Name"},
                                 {"tabGeneral", "edtEMail", "E-Mail"},
                                 {"tabGeneral", "cboAuthType", "Type:"},
                                 {"tabServers", "edtPOP3Server", "Server"},
                                 {"tabServers", "edtPOP3User", "User"},
                                 {"tabServers", "edtPOP3Password", "Password"},
                                 {"tabServers", "edtSMTPServer", "Server"},
                                 {"tabServers", "edtSMTPUser", "User"},
                                 {"tabServers", "edtSMTPPassword", "Password"},
                                 {"tabAdvanced", "edtPOP3Port", "Port"},
                                 {"tabAdvanced", "edtSMTPPort", "Port"},
                                 {"tabAdvanced", "updTimeOut", "TimeOut"}};
    for (const Labelled& l : labelled) {
        SCOPED_TRACE(l.control);
        auto* page = Find<QWidget>(l.page);
        inner->setCurrentWidget(page);
        auto* control = Find<QWidget>(l.control);
        // The control must be visible, which waits until its tab is current and laid out, before
        // the geometry below means anything.
        ASSERT_TRUE(WaitFor([&] { return control->isVisible(); }));
        QLabel* label = nullptr;
        // The label is found through its buddy, not its name; if several labels name the same
        // buddy, the last one found is kept.
        for (auto* candidate : page->findChildren<QLabel*>())
            if (candidate->buddy() == control)
                label = candidate;
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), l.label);
        // Both rectangles are mapped into the page's coordinates so label and control can be
        // compared even when they sit in different parents.
        const QRect lr(label->mapTo(page, QPoint(0, 0)), label->size());
        const QRect cr(control->mapTo(page, QPoint(0, 0)), control->size());
        EXPECT_LE(lr.right(), cr.left());
        // Centres count as on the same line when they differ by less than half the control's
        // height plus one; for a control 21 pixels high that is 21 / 2 + 1 = 11, so a gap of up to
        // 10 pixels passes.
        EXPECT_LT(std::abs(lr.center().y() - cr.center().y()), cr.height() / 2 + 1);
    }
}
