// The " Message " page: a stored message's header fields, priority and attachment list, and its
// body in a browser view that shows the message and nothing else: no script runs, nothing is
// fetched from the network, no file outside the message temp folder is read, no window opens,
// and a followed link goes to the host (a browser tab) instead of into the view.
#include "Application.h"
#include "ViewFiles.h"
#include "WBFuncs.h"
#include "core/PrivateFiles.h"
#include "core/ProgramFolder.h"
#include "window/MailWindow.h"
#include "window/MessageList.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

using platform::TEmbeddedWB;

std::function<bool(const QUrl&)> TMainForm::OpenDocument = [](const QUrl& url) {
    return QDesktopServices::openUrl(url);
};

namespace {

// Colours of the page (red, green, blue).
const QColor kPanelColour(233, 241, 250);
const QColor kCream(255, 251, 240);

const QStringList kPriorityNames = {QStringLiteral("Low"), QStringLiteral("Normal"),
                                    QStringLiteral("High")};

// Lets the message view load only what lies in the message temp folder (the body and its
// images) and data written into the page itself; every other request (the network, other
// files, unknown schemes) is refused, so a mail can neither report that it was read nor
// read the user's files.
class TMessageViewGuard : public QWebEngineUrlRequestInterceptor {
public:
    TMessageViewGuard(const QString& folder, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent),
          FFolder(QFileInfo(folder).canonicalFilePath() + u'/') {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        info.block(!Allowed(info.requestUrl()));
    }

    bool Allowed(const QUrl& url) const {
        const QString scheme = url.scheme();
        if (scheme == QLatin1String("data"))
            return true;
        if (scheme == QLatin1String("about"))
            return url.path() == QLatin1String("blank");
        if (!url.isLocalFile() || FFolder.size() <= 1)
            return false;
        // The real place of the file: no "..", no link leads out of the folder.
        const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
        return !path.isEmpty() && path.startsWith(FFolder);
    }

private:
    const QString FFolder;
};

bool isWebAddress(const QUrl& url) {
    const QString s = url.scheme();
    return s == QLatin1String("http") || s == QLatin1String("https") || s == QLatin1String("ftp");
}

QLineEdit* headerEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setMinimumWidth(516);
    return e;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The page

void TMainForm::buildMessagePage() {
    auto* column = new QVBoxLayout(tsMsg);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Panel3 = new QWidget(tsMsg);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFixedHeight(180);
    Panel3->setAutoFillBackground(true);
    QPalette panelPalette = Panel3->palette();
    panelPalette.setColor(QPalette::Window, kPanelColour);
    Panel3->setPalette(panelPalette);
    column->addWidget(Panel3);

    auto* grid = new QGridLayout(Panel3);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    edtFrom = headerEdit(Panel3, "edtFrom");
    edtTo = headerEdit(Panel3, "edtTo");
    edtCc = headerEdit(Panel3, "edtCc");
    edtBcc = headerEdit(Panel3, "edtBcc");
    edtSubject = headerEdit(Panel3, "edtSubject");
    const std::pair<const char*, QLineEdit*> rows[] = {{"From", edtFrom},
                                                       {"To:", edtTo},
                                                       {"Cc:", edtCc},
                                                       {"Bcc:", edtBcc},
                                                       {"Subject", edtSubject}};
    int row = 0;
    for (auto [caption, edit] : rows) {
        grid->addWidget(new QLabel(QLatin1String(caption), Panel3), row, 0);
        grid->addWidget(edit, row, 1);
        edit->setReadOnly(edit != edtSubject);
        ++row;
    }
    QPalette cream = edtSubject->palette();
    cream.setColor(QPalette::Base, kCream);
    edtSubject->setPalette(cream);

    grid->addWidget(new QLabel(QStringLiteral("Attach:"), Panel3), 0, 2);
    lvAttach = new QListWidget(Panel3);
    lvAttach->setObjectName(QStringLiteral("lvAttach"));
    lvAttach->setFixedWidth(369);
    lvAttach->setViewMode(QListView::ListMode);
    lvAttach->setFlow(QListView::LeftToRight);
    lvAttach->setWrapping(true);
    lvAttach->setIconSize(QSize(16, 16));
    lvAttach->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvAttach->setSelectionMode(QAbstractItemView::SingleSelection);
    QPalette listPalette = lvAttach->palette();
    listPalette.setColor(QPalette::Base, kCream);
    lvAttach->setPalette(listPalette);
    grid->addWidget(lvAttach, 1, 2, 3, 1);
    auto* priorityRow = new QHBoxLayout;
    priorityRow->addWidget(new QLabel(QStringLiteral("Priority"), Panel3));
    cmbPriority = new QComboBox(Panel3);
    cmbPriority->setObjectName(QStringLiteral("cmbPriority"));
    priorityRow->addWidget(cmbPriority, 1);
    grid->addLayout(priorityRow, 4, 2);
    grid->setColumnStretch(1, 1);

    mnuAttach = new QMenu(this);
    mnuAttach->setObjectName(QStringLiteral("mnuAttach"));
    auto entry = [this](const char* name, const QString& caption, void (TMainForm::*handler)()) {
        QAction* a = mnuAttach->addAction(caption);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this,
                [this, handler] { platform::Guard([&] { (this->*handler)(); }); });
        return a;
    };
    mnuInsertFileAttachment =
        entry("mnuInsertFileAttachment", QStringLiteral("Insert File Attachment"),
              &TMainForm::mnuInsertFileAttachmentClick);
    mnuDeleteFileAttachment =
        entry("mnuDeleteFileAttachment", QStringLiteral("Delete File Attachment"),
              &TMainForm::mnuDeleteFileAttachmentClick);
    mnuSaveFileAttachment = entry("mnuSaveFileAttachment", QStringLiteral("Save File Attachment"),
                                  &TMainForm::mnuSaveFileAttachmentClick);
    lvAttach->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvAttach, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        platform::Guard([&] { lvAttachContextPopup(); });
        mnuAttach->popup(lvAttach->viewport()->mapToGlobal(pos));
    });
    // Only a double-click on an item counts; an empty spot does nothing.
    connect(lvAttach, &QListWidget::itemDoubleClicked, this,
            [this] { platform::Guard([&] { lvAttachDblClick(); }); });

    // The view's own profile keeps nothing (no cookies, cache or history on disk) and carries
    // the guard that refuses every request outside the temp folder.
    auto* profile = new QWebEngineProfile();
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    profile->setUrlRequestInterceptor(new TMessageViewGuard(GetMessageTempDir(), profile));
    wbBody = new TEmbeddedWB(profile, tsMsg);
    profile->setParent(wbBody); // freed after the view's page
    wbBody->setObjectName(QStringLiteral("wbBody"));
    wbBody->AddToHistory = false;
    wbBody->DisableCtrlShortcutN = true;
    wbBody->EnableFormAutoComplete = true;
    wbBody->EnableThemes = true;
    QWebEngineSettings* s = wbBody->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    s->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, false);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    s->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    column->addWidget(wbBody, 1);

    // The view shows its body file and nothing else. A link a person follows goes to the host,
    // after the engine's request has been answered.
    auto openLink = [this](const QUrl& url) {
        if (!isWebAddress(url) || !url.isValid())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, url] {
                if (OnOpenLink)
                    platform::Guard([&] { OnOpenLink(url); });
            },
            Qt::QueuedConnection);
    };
    wbBody->OnBeforeNavigate2 = [this, openLink](TEmbeddedWB*, const QString& address, int flags,
                                                 const QString& targetFrame, const QByteArray&,
                                                 const QString&, bool& cancel) {
        const QUrl url(address, QUrl::StrictMode);
        const bool mainFrame = targetFrame.isEmpty();
        const QUrl body = QUrl::fromLocalFile(GetMessageTempDir() + QLatin1String(kBodyFileName));
        const QUrl bare = url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery);
        if (mainFrame && (bare == body || address == QLatin1String("about:blank")))
            return;
        cancel = true;
        if (mainFrame && (flags & platform::navLinkClicked))
            openLink(url);
    };
    wbBody->OnNewWindow2 = [openLink](TEmbeddedWB*, TEmbeddedWB*& window, bool& cancel,
                                      const QString& address) {
        // Scripts never run here: a new window is asked for only by a link a person followed.
        window = nullptr;
        cancel = true;
        openLink(QUrl(address, QUrl::StrictMode));
    };
    auto shortcut = [this](const QKeySequence& keys, void (TMainForm::*handler)(TEmbeddedWB*)) {
        auto* sc = new QShortcut(keys, wbBody);
        sc->setContext(Qt::WidgetWithChildrenShortcut);
        connect(sc, &QShortcut::activated, this,
                [this, handler] { platform::Guard([&] { (this->*handler)(wbBody); }); });
    };
    shortcut(QKeySequence::Copy, &TMainForm::wbBody_Copy);
    shortcut(QKeySequence::SelectAll, &TMainForm::wbBody_SelectAll);
    auto* noNewWindow = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), wbBody);
    noNewWindow->setContext(Qt::WidgetWithChildrenShortcut); // Ctrl+N does nothing in the view

    MessageParser->OnSaveAttachment = [this](TclMailMessage* sender, TclAttachmentBody* body,
                                             const QString& fileName,
                                             std::unique_ptr<QIODevice>& stream, bool& handled) {
        MessageParserGetBodyStream(sender, body, fileName, stream, handled);
    };
}

void TMainForm::destroyMessageView() {
    platform::IgnoreFailure([&] { ClearMessageTempDir(); });
    // The view goes before the window's other parts (its page before its profile).
    delete wbBody.data();
}

// ---------------------------------------------------------------------------------------------
// The temp folder

QString TMainForm::GetMessageTempDir() {
    const QString folder = platform::ProgramFolder() + QStringLiteral("Temp/");
    // Only the user may look into it: it holds the mail's files.
    platform::MakePrivateFolder(folder);
    return folder;
}

void TMainForm::ClearMessageTempDir() {
    const QString folder = platform::ProgramFolder() + QStringLiteral("Temp/");
    const QDir dir(folder);
    if (!dir.exists())
        return;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir())
            continue;
        if (!entry.isSymLink() && !entry.isWritable())
            QFile::setPermissions(entry.filePath(), entry.permissions() | QFileDevice::WriteOwner);
        QFile::remove(entry.filePath());
    }
}

// ---------------------------------------------------------------------------------------------
// Opening a message

void TMainForm::lvMessagesDblClick() {
    PageControl1->setCurrentIndex(1);
    {
        const QSignalBlocker block(cmbPriority);
        cmbPriority->clear();
        cmbPriority->addItems(kPriorityNames);
    }
    FSelectedAttachName.clear();
    if (!FEditMode) {
        FEditMode = true;
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{FEditMode};
        if (TclMailMessageItem* item = GetSelectedMessage())
            ShowMessage(item);
    }
    ApplyReadOnlyLook();
}

void TMainForm::lvMessagesKeyDown(int& key, Qt::KeyboardModifiers) {
    if (FEditMode)
        return;
    FEditMode = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FEditMode};
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        if (TclMailMessageItem* item = GetSelectedMessage())
            ShowMessage(item);
}

bool TMainForm::ShowMessage(TclMailMessageItem* AMessage) {
    FReadOnly = AMessage->Status() != msDraft;
    LoadMessage(AMessage);
    // Storing a draft back comes with the editor.
    TStoreBatch batch(this);
    AMessage->SetMarkedAsRead(true);
    return true;
}

bool TMainForm::NewMessage(TclMailMessageItem* AMessage, const QString& AFrom) {
    ShowMessage(AMessage);
    edtFrom->setText(AFrom);
    return false; // hosted in a tab, the window is never shown modally, so never answers Yes
}

void TMainForm::parseShownMessage() {
    FPartFiles.clear();
    FPartFileNames.clear();
    MessageParser->SetMessageSource(FMailMessage);
}

void TMainForm::LoadMessage(TclMailMessageItem* AMessage) {
    FMailMessage = AMessage->MailMessage();
    parseShownMessage();
    edtSubject->setText(MessageParser->Subject());
    edtFrom->setText(MessageParser->From().FullAddress());
    edtTo->setText(MessageParser->ToList().EmailAddresses());
    edtCc->setText(MessageParser->CCList().EmailAddresses());
    edtBcc->setText(MessageParser->BCCList().EmailAddresses());
    cmbPriority->setCurrentIndex(int(MessageParser->Priority()));
    lvAttach->clear();
    QStringList lines;
    CollectBodies(lines, MessageParser->Bodies());
    ShowMessageBody(lines);
}

void TMainForm::CollectBodies(QStringList& lines, const TclMessageBodies& parts) {
    // The texts of a list in their order: the versions of an alternative are one text (the
    // last version that has any), a related list is its first text (the rest are what that page
    // draws on, a style sheet say), every other list shows each of its texts, as a letter with a
    // file placed in its middle has one before and one after it. Attachments are listed
    // wherever they lie.
    std::function<QList<TBodyPiece>(const TclMessageBodies&, const QString&)> collect =
        [&](const TclMessageBodies& list, const QString& type) {
            const bool alternative =
                type.compare(u"multipart/alternative", Qt::CaseInsensitive) == 0;
            const bool related = type.compare(u"multipart/related", Qt::CaseInsensitive) == 0;
            QList<TBodyPiece> pieces;
            for (const auto& owned : list) {
                TclMessageBody* part = owned.get();
                QList<TBodyPiece> found;
                if (auto* multipart = dynamic_cast<TclMultipartBody*>(part))
                    found = collect(multipart->Bodies(), multipart->ContentType());
                else if (auto* text = dynamic_cast<TclTextBody*>(part))
                    // Any text but HTML is shown as the text it is, never read as markup.
                    found = {{text->Strings(),
                              text->ContentType().compare(u"text/html", Qt::CaseInsensitive) == 0}};
                else if (part->ClassName() == QLatin1String("TclAttachmentBody"))
                    AddAttachmentItem(static_cast<TclAttachmentBody*>(part));
                if (found.isEmpty() || (related && !pieces.isEmpty()))
                    continue;
                if (alternative)
                    pieces = std::move(found);
                else
                    pieces += std::move(found);
            }
            return pieces;
        };
    lines = BodyPage(collect(parts, MessageParser->ContentType()));
}

void TMainForm::ReplaceContentIds(QStringList& lines, const TclMessageBodies& parts) {
    QList<TContentIdFile> files;
    std::function<void(const TclMessageBodies&)> collect = [&](const TclMessageBodies& list) {
        for (const auto& owned : list) {
            TclMessageBody* part = owned.get();
            if (auto* multipart = dynamic_cast<TclMultipartBody*>(part))
                collect(multipart->Bodies());
            else if (auto* file = dynamic_cast<TclAttachmentBody*>(part);
                     file && !file->ContentID().isEmpty())
                // Any part the body refers to is shown in it, also a picture marked as an
                // attachment; under the name the sink wrote it, also when it has no name.
                files.append(
                    {file->ContentID(), FPartFiles.value(file, GetAttachmentFileName(file))});
        }
    };
    collect(parts);
    if (files.isEmpty())
        return;
    const QString text = lines.join(u'\n');
    const QString replaced = ReplaceCidReferences(text, files);
    if (replaced != text)
        lines = replaced.split(u'\n');
}

void TMainForm::ShowMessageBody(const QStringList& lines) {
    QStringList body = lines;
    ReplaceContentIds(body, MessageParser->Bodies());
    const QString path = GetMessageTempDir() + QLatin1String(kBodyFileName);
    WritePrivateFile(path, BodyFileBytes(body));
    wbBody->Navigate(QUrl::fromLocalFile(path));
}

void TMainForm::ApplyReadOnlyLook() {
    setWindowTitle(FReadOnly ? QStringLiteral("Mail Message Viewer")
                             : QStringLiteral("Mail Message Editor"));
    const QColor colour = palette().color(FReadOnly ? QPalette::Button : QPalette::Base);
    for (QLineEdit* edit : {edtFrom, edtSubject, edtTo, edtCc, edtBcc}) {
        edit->setReadOnly(FReadOnly);
        QPalette p = edit->palette();
        p.setColor(QPalette::Base, colour);
        edit->setPalette(p);
    }
    cmbPriority->setEnabled(!FReadOnly);
}

// ---------------------------------------------------------------------------------------------
// Print, copy, select all

void TMainForm::PrintBtnClick() {
    WBFuncs::PrintDocument(wbBody);
}

void TMainForm::wbBody_Copy(TEmbeddedWB* browser) {
    WBFuncs::ExecDocumentCommand(browser, false, WBFuncs::OLECMDID_COPY,
                                 WBFuncs::OLECMDEXECOPT_DODEFAULT);
}

void TMainForm::wbBody_SelectAll(TEmbeddedWB* browser) {
    WBFuncs::ExecDocumentCommand(browser, false, WBFuncs::OLECMDID_SELECTALL,
                                 WBFuncs::OLECMDEXECOPT_DODEFAULT);
}
