// The account settings page: three inner pages of controls that mirror the one mail account.
// The controls are filled from the account when the page is entered and read back into it when
// the user moves between the inner pages or presses OK; Cancel leaves without reading.
#include "Application.h"
#include "window/MailWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A port text that is not a decimal number stands for the protocol's default port.
qint32 PortFromText(const QString& text, qint32 defaultPort) {
    // Only base 10 counts and surrounding spaces are ignored: " 995 " gives 995, while "", "abc"
    // or "0x6e" give defaultPort.
    bool ok = false;
    const qint32 port = text.trimmed().toInt(&ok, 10);
    return ok ? port : defaultPort;
}

// One row of the mapping between the account and the page: how the control is filled from the
// account and how the account reads it back.
struct AccountRow {
    // Captureless lambdas convert to these plain function pointers, so each row is constant data
    // with no state of its own.
    void (*fill)(TMainForm& form, const TclMailAccounts& account);
    void (*read)(const TMainForm& form, TclMailAccounts& account);
};

// Field and Edit are pointers to members, so one lambda pair per instantiation serves any string
// field and any edit member of the form.
template <QString TclMailAccounts::*Field, QLineEdit* TMainForm::*Edit>
constexpr AccountRow TextRow{
    [](TMainForm& f, const TclMailAccounts& a) { (f.*Edit)->setText(a.*Field); },
    [](const TMainForm& f, TclMailAccounts& a) { a.*Field = (f.*Edit)->text(); }};

template <bool TclMailAccounts::*Field, QCheckBox* TMainForm::*Box>
constexpr AccountRow CheckedRow{
    [](TMainForm& f, const TclMailAccounts& a) { (f.*Box)->setChecked(a.*Field); },
    [](const TMainForm& f, TclMailAccounts& a) { a.*Field = (f.*Box)->isChecked(); }};

// Fill writes the number as decimal text; read goes through PortFromText, so an emptied POP3 port
// edit reads back as 110 and an emptied SMTP one as 25.
template <qint32 TclMailAccounts::*Field, QLineEdit* TMainForm::*Edit, qint32 DefaultPort>
constexpr AccountRow PortRow{
    [](TMainForm& f, const TclMailAccounts& a) { (f.*Edit)->setText(QString::number(a.*Field)); },
    [](const TMainForm& f, TclMailAccounts& a) {
        a.*Field = PortFromText((f.*Edit)->text(), DefaultPort);
    }};

// QSpinBox::setValue clamps to the box's range (0 to 100), so a larger account value is shown as
// 100.
template <qint32 TclMailAccounts::*Field, QSpinBox* TMainForm::*UpDown>
constexpr AccountRow PositionRow{
    [](TMainForm& f, const TclMailAccounts& a) { (f.*UpDown)->setValue(a.*Field); },
    [](const TMainForm& f, TclMailAccounts& a) { a.*Field = (f.*UpDown)->value(); }};

using A = TclMailAccounts;
using F = TMainForm;
// Fill and read both walk this table in order, one row per account field. cboAuthType, CheckBox2
// and edtTimeOut have no row, so the account neither fills them nor keeps what they show.
const AccountRow kAccountRows[] = {
    TextRow<&A::Name, &F::edtName>,
    TextRow<&A::EMail, &F::edtEMail>,
    TextRow<&A::POP3Server, &F::edtPOP3Server>,
    TextRow<&A::POP3User, &F::edtPOP3User>,
    TextRow<&A::POP3Password, &F::edtPOP3Password>,
    TextRow<&A::SMTPServer, &F::edtSMTPServer>,
    TextRow<&A::SMTPUser, &F::edtSMTPUser>,
    TextRow<&A::SMTPPassword, &F::edtSMTPPassword>,
    CheckedRow<&A::POP3SPA, &F::cbPOP3SPA>,
    CheckedRow<&A::SMTPSPA, &F::cbSMTPSPA>,
    PortRow<&A::POP3Port, &F::edtPOP3Port, 110>,
    PortRow<&A::SMTPPort, &F::edtSMTPPort, 25>,
    CheckedRow<&A::POP3UseSSL, &F::cbPOP3UseSSL>,
    CheckedRow<&A::SMTPUseSSL, &F::cbSMTPUseSSL>,
    CheckedRow<&A::LeaveMessage, &F::cbLeaveMessage>,
    PositionRow<&A::TimeOut, &F::updTimeOut>,
    CheckedRow<&A::SendImmediately, &F::cbSendImmediately>,
};

// A form of labelled rows under headings, kept to the top left of its page.
class FormGrid {
public:
    // Column 2 holds no widgets and takes all the spare width, which keeps labels and controls at
    // their natural width against the left edge.
    explicit FormGrid(QWidget* page) : FPage(page), FGrid(new QGridLayout(page)) {
        FGrid->setContentsMargins(16, 12, 16, 12);
        FGrid->setHorizontalSpacing(10);
        FGrid->setColumnStretch(2, 1);
    }
    // A heading spans the label and control columns; every heading after the first gets a gap row
    // above it.
    void Heading(const QString& caption) {
        auto* label = new QLabel(caption, FPage);
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        if (FRow > 0)
            Gap();
        FGrid->addWidget(label, FRow++, 0, 1, 2);
    }
    // An empty row of at least 12 pixels; it uses a row number like any other row.
    void Gap() { FGrid->setRowMinimumHeight(FRow++, 12); }
    void Row(const QString& caption, QWidget* control) {
        auto* label = new QLabel(caption, FPage);
        // With the control as buddy, a shortcut in the caption moves the focus to the control.
        label->setBuddy(control);
        FGrid->addWidget(label, FRow, 0);
        FGrid->addWidget(control, FRow++, 1, Qt::AlignLeft);
    }
    // A control under the edits, without a label of its own.
    void Indented(QWidget* control) { FGrid->addWidget(control, FRow++, 1, Qt::AlignLeft); }
    void Whole(QWidget* control) { FGrid->addWidget(control, FRow++, 0, 1, 2); }
    // The stretch goes on the row after the last one used, which pushes every row to the top.
    void End() { FGrid->setRowStretch(FRow, 1); }

private:
    QWidget* FPage;
    QGridLayout* FGrid;
    int FRow = 0;
};

// Fixed widths in pixels for the text edits and for the port and timeout controls.
constexpr int kTextWidth = 260;
constexpr int kNumberWidth = 70;

} // namespace

// The controls are kept in the form's members named by kAccountRows, so this must run before
// FillAccountForm or ReadAccountForm touches them.
void TMainForm::buildAccountPage() {
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    auto edit = [&](QWidget* page, const char* name, int width) {
        auto* e = new QLineEdit(page);
        named(e, name);
        e->setFixedWidth(width);
        return e;
    };
    auto password = [&](QWidget* page, const char* name) {
        QLineEdit* e = edit(page, name, kTextWidth);
        e->setEchoMode(QLineEdit::Password);
        e->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
        return e;
    };
    // The SPA and SSL boxes are made unchecked and disabled; filling still sets their checked
    // state from the account.
    auto box = [&](QWidget* page, const char* name, const QString& caption, bool checked,
                   bool enabled) {
        auto* b = new QCheckBox(caption, page);
        named(b, name);
        b->setChecked(checked);
        b->setEnabled(enabled);
        return b;
    };

    // The tab widget takes all the height (stretch 1) and the button bar sits below it.
    auto* column = new QVBoxLayout(tsAccount);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    AdvPageControl2 = new QTabWidget(tsAccount);
    named(AdvPageControl2, "AdvPageControl2");
    auto innerPage = [&](const char* name, const QString& caption) {
        auto* p = new QWidget(AdvPageControl2);
        named(p, name);
        AdvPageControl2->addTab(p, caption);
        return p;
    };
    tabGeneral = innerPage("tabGeneral", QStringLiteral("General"));
    tabServers = innerPage("tabServers", QStringLiteral("Servers"));
    tabAdvanced = innerPage("tabAdvanced", QStringLiteral("Advanced"));
    column->addWidget(AdvPageControl2, 1);

    {
        FormGrid g(tabGeneral);
        edtName = edit(tabGeneral, "edtName", kTextWidth);
        g.Row(QStringLiteral("Name"), edtName);
        edtEMail = edit(tabGeneral, "edtEMail", kTextWidth);
        g.Row(QStringLiteral("E-Mail"), edtEMail);
        cboAuthType = new QComboBox(tabGeneral);
        named(cboAuthType, "cboAuthType");
        // The combo is not in kAccountRows, so the chosen type is not stored with the account.
        cboAuthType->addItems({QStringLiteral("Simple Login"), QStringLiteral("None"), QString()});
        cboAuthType->setFixedWidth(kTextWidth);
        g.Row(QStringLiteral("Type:"), cboAuthType);
        g.Indented(
            new QLabel(QStringLiteral("If you are not sure, pick \"Simple Login\""), tabGeneral));
        g.End();
    }
    {
        FormGrid g(tabServers);
        const QString spa = QStringLiteral("Log on using Secure Password Authentication");
        g.Heading(QStringLiteral("Incoming Mail (POP3)"));
        edtPOP3Server = edit(tabServers, "edtPOP3Server", kTextWidth);
        g.Row(QStringLiteral("Server"), edtPOP3Server);
        edtPOP3User = edit(tabServers, "edtPOP3User", kTextWidth);
        g.Row(QStringLiteral("User"), edtPOP3User);
        edtPOP3Password = password(tabServers, "edtPOP3Password");
        g.Row(QStringLiteral("Password"), edtPOP3Password);
        cbPOP3SPA = box(tabServers, "cbPOP3SPA", spa, false, false);
        g.Indented(cbPOP3SPA);
        g.Heading(QStringLiteral("Outgoing Mail (SMTP)"));
        edtSMTPServer = edit(tabServers, "edtSMTPServer", kTextWidth);
        g.Row(QStringLiteral("Server"), edtSMTPServer);
        edtSMTPUser = edit(tabServers, "edtSMTPUser", kTextWidth);
        g.Row(QStringLiteral("User"), edtSMTPUser);
        edtSMTPPassword = password(tabServers, "edtSMTPPassword");
        g.Row(QStringLiteral("Password"), edtSMTPPassword);
        cbSMTPSPA = box(tabServers, "cbSMTPSPA", spa, false, false);
        g.Indented(cbSMTPSPA);
        g.Gap();
        CheckBox2 = box(tabServers, "CheckBox2", QStringLiteral("Show content in browserwindow"),
                        true, true);
        g.Whole(CheckBox2);
        g.End();
    }
    {
        FormGrid g(tabAdvanced);
        const QString ssl = QStringLiteral("Use a secured connection (SSL)");
        g.Heading(QStringLiteral("Incoming Mail (POP3)"));
        edtPOP3Port = edit(tabAdvanced, "edtPOP3Port", kNumberWidth);
        // These texts show until FillAccountForm puts the account's ports in.
        edtPOP3Port->setText(QStringLiteral("110"));
        g.Row(QStringLiteral("Port"), edtPOP3Port);
        cbPOP3UseSSL = box(tabAdvanced, "cbPOP3UseSSL", ssl, false, false);
        g.Indented(cbPOP3UseSSL);
        cbLeaveMessage = box(tabAdvanced, "cbLeaveMessage",
                             QStringLiteral("Leave a copy of messages on server"), true, true);
        g.Indented(cbLeaveMessage);
        g.Heading(QStringLiteral("Outgoing Mail (SMTP)"));
        edtSMTPPort = edit(tabAdvanced, "edtSMTPPort", kNumberWidth);
        edtSMTPPort->setText(QStringLiteral("25"));
        g.Row(QStringLiteral("Port"), edtSMTPPort);
        cbSMTPUseSSL = box(tabAdvanced, "cbSMTPUseSSL", ssl, false, false);
        g.Indented(cbSMTPUseSSL);
        cbSendImmediately = box(tabAdvanced, "cbSendImmediately",
                                QStringLiteral("Send Messages Immediately"), true, true);
        g.Indented(cbSendImmediately);
        g.Gap();
        // The up-down and its edit are one control here; the edit keeps its own name.
        updTimeOut = new QSpinBox(tabAdvanced);
        named(updTimeOut, "updTimeOut");
        updTimeOut->setRange(0, 100);
        updTimeOut->setValue(0);
        updTimeOut->setFixedWidth(kNumberWidth);
        // The spin box's own line edit is looked up and named, so it can be found by the name
        // edtTimeOut.
        edtTimeOut = updTimeOut->findChild<QLineEdit*>();
        named(edtTimeOut, "edtTimeOut");
        g.Row(QStringLiteral("TimeOut"), updTimeOut);
        g.End();
    }

    auto* bar = new QToolBar(tsAccount);
    named(bar, "AccountToolBar");
    auto* spacer = new QWidget(bar);
    // The expanding spacer comes first and pushes the buttons to the right end of the bar.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    auto button = [&](const char* name, const QString& caption, void (TMainForm::*handler)()) {
        auto* b = new QToolButton(bar);
        named(b, name);
        b->setText(caption);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setMinimumWidth(75);
        bar->addWidget(b);
        // Each click calls the given member handler on this form, wrapped in platform::Guard.
        connect(b, &QToolButton::clicked, this,
                [this, handler] { platform::Guard([&] { (this->*handler)(); }); });
        return b;
    };
    btnOK = button("btnOK", QStringLiteral("OK"), &TMainForm::btnOKClick);
    btnCancel = button("btnCancel", QStringLiteral("Cancel    "), &TMainForm::btnCancelClick);
    column->addWidget(bar);

    // The first inner page is chosen before currentChanged is connected, so building the page
    // never reads or stores the account.
    AdvPageControl2->setCurrentIndex(0);
    connect(AdvPageControl2, &QTabWidget::currentChanged, this,
            [this] { platform::Guard([&] { AdvPageControl2Change(); }); });
}

void TMainForm::FillAccountForm(const TclMailAccounts& account) {
    for (const AccountRow& row : kAccountRows)
        row.fill(*this, account);
}

void TMainForm::ReadAccountForm(TclMailAccounts& account) {
    for (const AccountRow& row : kAccountRows)
        row.read(*this, account);
}

// Reading back right after filling keeps the controls' limits: an account TimeOut of 150 is shown
// as 100 by the spin box, so the account then holds 100.
void TMainForm::ShowAccounts(TclMailAccounts& account) {
    // The account then holds exactly what the controls show.
    FillAccountForm(account);
    ReadAccountForm(account);
}

// What the page reads into the account is written at once, so settings confirmed by the user
// survive an abrupt end of the program.
void TMainForm::AdvPageControl2Change() {
    // The whole form is read, all three inner pages, not only the one being left.
    ReadAccountForm(*FAccounts);
    StoreAccounts();
}

// Each OK moves one inner page on, General to Servers to Advanced, and from Advanced it leaves for
// the outer page 0. Changing the inner page here emits currentChanged, so AdvPageControl2Change
// reads and stores the account once more.
void TMainForm::btnOKClick() {
    ReadAccountForm(*FAccounts);
    StoreAccounts();
    QWidget* current = AdvPageControl2->currentWidget();
    if (current == tabGeneral)
        AdvPageControl2->setCurrentWidget(tabServers);
    else if (current == tabServers)
        AdvPageControl2->setCurrentWidget(tabAdvanced);
    else
        PageControl1->setCurrentIndex(0);
}

// Nothing is read here, but values already read when the user moved between inner pages stay in
// the account and on disk.
void TMainForm::btnCancelClick() {
    PageControl1->setCurrentIndex(0);
}
