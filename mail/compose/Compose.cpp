// Compose, reply and send: the address fields and the outgoing attachment list above the editor,
// a new body, a reply that quotes the shown message, and sending through the SMTP control.
//
// The body goes out as an HTML page the editor writes, with its pictures beside it, into a
// private folder of its own (readable by this user only) that is removed once the message has
// been sent or has failed: nothing of it is left in the working directory. The folder's name
// carries the process id, so that the folders of a program that was killed are found and
// removed at the next start.
#include "Compose.h"
#include "account/AccountTimeOut.h"

#include "Application.h"
#include "Dialogs.h"
#include "WBFuncs.h"
#include "WaitCursor.h"
#include "clUtils.h"
#include "smtp/Smtp.h"
#include "window/MailWindow.h"
#include "window/MessageList.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cerrno>
#include <limits>
#include <memory>
#include <signal.h>
#include <stdexcept>
#include <unistd.h>

using platform::Dialogs;
using platform::TWaitCursor;

namespace {

// The time limit of the control's blocking operations when the account sets none, in
// milliseconds.
constexpr int kSmtpTimeout = 10000;
// How long Reply waits for the shown body to reach the clipboard.
constexpr int kCopyWaitMs = 5000;
const QColor kCream(255, 251, 240);
const QString kPlaceholderAddress = QStringLiteral("someone@example.com");

const QString kSendFolderPrefix = QStringLiteral("norvalith-send-");

QString ExceptionText(const std::exception& e) {
    if (auto* cl = dynamic_cast<const EclException*>(&e))
        return cl->Message();
    return QString::fromUtf8(e.what());
}

} // namespace

QStringList ScanAttachmentEntries(const QString& AText) {
    QStringList entries;
    qsizetype p = 0;
    for (;;) {
        const qsizetype semicolon = AText.indexOf(u';', p);
        if (semicolon < 0)
            break;
        entries.append(AText.mid(p, semicolon - p));
        const qsizetype lineFeed = AText.indexOf(u'\n', p);
        if (lineFeed < 0)
            break;
        p = lineFeed + 1;
    }
    return entries;
}

void RemoveLeftoverSendFolders(const QString& ATempFolder) {
    const QDir temp(ATempFolder);
    const uint user = ::getuid();
    for (const QFileInfo& folder :
         temp.entryInfoList({kSendFolderPrefix + u'*'},
                            QDir::Dirs | QDir::NoSymLinks | QDir::Hidden | QDir::NoDotAndDotDot)) {
        // norvalith-send-<pid>-<random>; other names are not ours to judge.
        const QStringList parts = folder.fileName().mid(kSendFolderPrefix.size()).split(u'-');
        bool ok = false;
        const qint64 pid = parts.size() == 2 ? parts.first().toLongLong(&ok) : 0;
        if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max() || folder.ownerId() != user)
            continue;
        // EPERM: the process lives under another user.
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        QDir(folder.absoluteFilePath()).removeRecursively();
    }
}

QString ComposeDateText() {
    QDateTime now = QDateTime::currentDateTime();
    now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return ReceivedText(QDateTimeToDateTime(now));
}

// ---------------------------------------------------------------------------------------------
// The fields above the editor

void TMainForm::buildComposePanel() {
    auto* panel = new QWidget(tsMsgEditor);
    panel->setObjectName(QStringLiteral("pnlCompose"));
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(8);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(3);
    auto field = [&](const char* name, const QString& caption, int line) {
        auto* edit = new QLineEdit(panel);
        edit->setObjectName(QLatin1String(name));
        auto* label = new QLabel(caption, panel);
        label->setBuddy(edit);
        grid->addWidget(label, line, 0);
        grid->addWidget(edit, line, 1);
        return edit;
    };
    txtTo = field("txtTo", QStringLiteral("&To:"), 0);
    txtTo->setText(kPlaceholderAddress);
    txtSubject = field("txtSubject", QStringLiteral("&Subject:"), 1);
    QPalette cream = txtSubject->palette();
    cream.setColor(QPalette::Base, kCream);
    txtSubject->setPalette(cream);
    txtCC = field("txtCC", QStringLiteral("&CC:"), 2);
    txtBcc = field("txtBcc", QStringLiteral("BCC:"), 3);
    row->addLayout(grid, 1);

    auto* attachColumn = new QVBoxLayout;
    attachColumn->setSpacing(0);
    txtAttach = new QPlainTextEdit(panel);
    txtAttach->setObjectName(QStringLiteral("txtAttach"));
    txtAttach->setPalette(cream);
    txtAttach->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtAttach->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtAttach->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtAttach->setTabChangesFocus(false); // it takes tab characters
    txtAttach->setFixedSize(330, 74);
    attachColumn->addWidget(txtAttach);
    auto* attachBar = new QToolBar(panel);
    attachBar->setObjectName(QStringLiteral("AttachToolBar"));
    attachBar->setIconSize(QSize(16, 16));
    attachBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto button = [&](QToolBar* bar, const char* name, const QString& caption,
                      QStyle::StandardPixmap icon, void (TMainForm::*handler)()) {
        auto* b = new QToolButton(bar);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setToolTip(caption);
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        bar->addWidget(b);
        connect(b, &QToolButton::clicked, this,
                [this, handler] { platform::Guard([&] { (this->*handler)(); }); });
        return b;
    };
    btnAttachment = button(attachBar, "btnAttachment", QStringLiteral("Attach File"),
                           QStyle::SP_FileDialogNewFolder, &TMainForm::btnAttachmentClick);
    DeleteFileBtn = button(attachBar, "DeleteFileBtn", QStringLiteral("Delete Attachment"),
                           QStyle::SP_DialogDiscardButton, &TMainForm::DeleteFileBtnClick);
    attachColumn->addWidget(attachBar);
    row->addLayout(attachColumn);

    // Between the editor's toolbar and the editor.
    if (auto* column = qobject_cast<QVBoxLayout*>(tsMsgEditor->layout()))
        column->insertWidget(1, panel);

    connect(btnSend, &QToolButton::clicked, this,
            [this] { platform::Guard([&] { btnSendClick(); }); });
    // Beside "Send ", for as long as a send runs.
    auto* sendBar = qobject_cast<QToolBar*>(btnSend->parentWidget());
    btnStopSend = button(sendBar ? sendBar : attachBar, "btnStopSend", QStringLiteral("Stop"),
                         QStyle::SP_BrowserStop, &TMainForm::btnStopSendClick);
    btnStopSend->setEnabled(false);

    Smtp1 = new TSmtp(this);
    Smtp1->setObjectName(QStringLiteral("Smtp1"));
    // The same answer as for the POP3 server: an accepted certificate is remembered.
    Smtp1->OnVerifyServer = [this](QObject* sender, TclCertificate* certificate,
                                   const QString& statusText, int statusCode, bool& verified) {
        clPOP3VerifyServer(sender, certificate, statusText, statusCode, verified);
    };
}

// ---------------------------------------------------------------------------------------------
// New and reply

void TMainForm::btnNewClick() {
    NewBtnClick();
}

void TMainForm::NewMessage2Click() {
    NewBtnClick();
}

void TMainForm::NewBtnClick() {
    FillFontList();
    HTMLSaveOptions = platform::rvsoImageSizes | platform::rvsoUseCheckpointsNames;
    if (PageControl1->currentIndex() != 2)
        PageControl1->setCurrentIndex(2);
    platform::DialogRequest r;
    r.title = QStringLiteral("Confirm");
    r.text = QStringLiteral("Save changes made?");
    r.icon = platform::MsgIcon::Confirmation;
    r.buttons = platform::mbYes | platform::mbNo;
    if (Dialogs::Show(r).result == platform::mrYes) {
        Save1Click();
        return;
    }
    txtBody->setFocus();
    txtBody->selectAll();
    txtBody->Clear();
    txtBody->viewport()->update();
    txtBody->InsertText(ComposeDateText() + QStringLiteral("\r\n"));
    txtBody->setFocus();
}

void TMainForm::ReplyBtnClick() {
    // The shown body through the clipboard. The engine copies in its own time: the clipboard is
    // emptied first and then waited for, so a body that cannot be copied never brings in what
    // was copied before.
    QClipboard* clipboard = QApplication::clipboard();
    // What the user had on the clipboard comes back once the body is in.
    auto saved = std::make_unique<QMimeData>();
    if (const QMimeData* had = clipboard->mimeData())
        for (const QString& format : had->formats())
            saved->setData(format, had->data(format));
    clipboard->clear();
    // The waits below run events: the window's tab may be closed meanwhile.
    QPointer<TMainForm> self(this);
    if (wbBody && !wbBody->url().isEmpty() && WBFuncs::WaitForComplete(wbBody)) {
        QEventLoop wait;
        QTimer::singleShot(kCopyWaitMs, &wait, &QEventLoop::quit);
        connect(clipboard, &QClipboard::dataChanged, &wait, [&] {
            if (!clipboard->text().isEmpty())
                wait.quit();
        });
        wbBody_SelectAll(wbBody);
        wbBody_Copy(wbBody);
        if (clipboard->text().isEmpty())
            wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!self) {
        if (!saved->formats().isEmpty())
            clipboard->setMimeData(saved.release());
        return;
    }
    PageControl1->setCurrentIndex(2);
    txtBody->Clear();
    txtBody->InsertText(ComposeDateText() + QStringLiteral("\r\n\r\n"));
    btnLineClick();
    txtBody->PasteTextW();
    if (saved->formats().isEmpty())
        clipboard->clear();
    else
        clipboard->setMimeData(saved.release());
    txtBody->viewport()->update();
    txtTo->setText(edtFrom->text());
    // The subject of the message on show, not whatever the parser read last.
    txtSubject->setText(QStringLiteral("Re: ") + edtSubject->text());
}

// ---------------------------------------------------------------------------------------------
// Attachments

void TMainForm::btnAttachmentClick() {
    AddFileAttachments();
}

void TMainForm::AddFileAttachments() {
    OpenDialog1.Title = QStringLiteral("Attach File");
    if (!OpenDialog1.Execute())
        return;
    QString text = txtAttach->toPlainText();
    text += QDir::toNativeSeparators(OpenDialog1.FileName) + QStringLiteral(";\n");
    txtAttach->setPlainText(text);
}

void TMainForm::DeleteFileBtnClick() {
    txtAttach->clear();
}

void TMainForm::AddSmtpAttachments() {
    const QString text = txtAttach->toPlainText().split(u'\n').join(QStringLiteral("\r\n"));
    for (const QString& entry : ScanAttachmentEntries(text))
        Smtp1->Message()->AddAttachment(entry);
}

// ---------------------------------------------------------------------------------------------
// Send

void TMainForm::btnSendClick() {
    if (FSending)
        return; // the send in hand dispatches events while it waits
    const TWaitCursor wait;
    SendMailMessage();
}

void TMainForm::btnStopSendClick() {
    if (!FSending)
        return;
    FSendStopped = true;
    Smtp1->Abort(); // the send's wait ends with an error
}

void TMainForm::SetCapabilities() {
    Smtp1->Capabilities().clear();
    Smtp1->DSN(0, 0, QString());
}

void TMainForm::SendMailMessage() {
    FSending = true;
    FSendStopped = false;
    btnAttachment->setEnabled(false);
    btnStopSend->setEnabled(true);
    Smtp1->SetTimeout(AccountTimeOutMs(*FAccounts, kSmtpTimeout));
    {
        // The page and its pictures live only as long as the send.
        QTemporaryDir outgoing(QDir::tempPath() + u'/' + kSendFolderPrefix +
                               QString::number(QCoreApplication::applicationPid()) +
                               QStringLiteral("-XXXXXX"));
        FOutgoingFolder = outgoing.isValid() ? outgoing.path() : QString();
        try {
            StatusPanels[1]->setText(QStringLiteral("Connecting to ") + FAccounts->SMTPServer +
                                     QStringLiteral("... "));
            Smtp1->Login(FAccounts->SMTPServer, FAccounts->SMTPPort, FAccounts->SMTPUser,
                         FAccounts->SMTPPassword);
            SetCapabilities();
            StatusPanels[1]->setText(QStringLiteral("Sending Message ... "));
            BuildSmtpMessage();
            Smtp1->Send();
            // The server has taken the message: it is sent, whatever QUIT brings.
            StatusPanels[1]->setText(QStringLiteral("Logging out ... "));
            try {
                Smtp1->Logout();
            } catch (const std::exception&) {
                // Logout has dropped the connection itself.
            }
            StatusPanels[1]->setText(QStringLiteral("Message Sent"));
        } catch (const std::exception& e) {
            StatusPanels[1]->setText(
                QStringLiteral("Error: ") +
                (FSendStopped ? QStringLiteral("Sending was stopped") : ExceptionText(e)));
            Smtp1->Abort();
        }
        FOutgoingFolder.clear();
    }
    btnStopSend->setEnabled(false);
    btnAttachment->setEnabled(true);
    FSending = false;
}

void TMainForm::BuildSmtpMessage() {
    HTMLTitle = QStringLiteral("Norvalith File");
    IMessage* message = Smtp1->Message();
    message->Prepare(1, 0, QStringLiteral("text/html"));
    message->Header().SetReplyTo(QString());
    message->SetCharSet(QString()); // the default; UTF-8 when a text does not fit it
    message->SetCharsPerLine(-1);
    message->To().Add(txtTo->text(), 0);
    message->SetFrom(FAccounts->EMail);
    message->Cc().Add(txtCC->text(), 0);
    message->Bcc().Add(txtBcc->text(), 0);
    message->SetSubject(txtSubject->text());

    if (FOutgoingFolder.isEmpty())
        throw std::runtime_error("Cannot make a private folder for the outgoing message");
    const QString path = FOutgoingFolder + QStringLiteral("/Norvalith.html");
    if (QFile::exists(path))
        QFile::remove(path);
    if (!txtBody->SaveHTMLEx(path, HTMLTitle, QStringLiteral("img"), HTMLSaveOptions))
        throw std::runtime_error(txtBody->LastError().toStdString());
    message->SetHtmlFile(path);
    AddSmtpAttachments();
}
