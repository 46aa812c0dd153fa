/*
 * Builds and runs the mail window: its toolbar, four tab pages, status bar and list context menu,
 * with each button and menu action run through platform::Guard so that a thrown error is reported
 * rather than leaving the event loop. The constructor lays out the widgets first and then runs
 * FormCreate, which creates the progress window, the accounts, the message list and a store writer
 * for the messages file, then loads both files. A change to the message list comes back through
 * MessageListChanged, which refreshes folders and list and hands the list to the store writer,
 * either at once or when the outermost store batch ends. Once the messages file could not be read,
 * every later write is refused by checkMessagesWritable. The destructor runs FormDestroy, which
 * stores both files and then releases the writer, list and accounts before closing POP3 and
 * aborting the send.
 */
#include "MailWindow.h"

#include "Application.h"
#include "Dialogs.h"
#include "MessageList.h"
#include "compose/Compose.h"
#include "core/ComponentStream.h"
#include "smtp/Smtp.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <thread>

using platform::Dialogs;

namespace {
// The window's design size; inside its tab it fills the tab.
constexpr int kDesignWidth = 1039;
constexpr int kDesignHeight = 780;

// Runs f on a thread of its own while this thread's events go on being handled, so that the
// windows answer meanwhile; raises what f raised.
void runAnswering(const std::function<void()>& f) {
    // Set only on the worker thread and read only after join, so the two threads never touch it at
    // the same time.
    std::exception_ptr error;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            f();
        } catch (...) {
            error = std::current_exception();
        }
        // Queued, so quit runs on the loop's own thread; if f ends before exec starts, the posted
        // call waits in the queue and still ends the loop once it runs.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // Joined after the loop ends; destroying a still-joinable std::thread would call
    // std::terminate.
    worker.join();
    // The worker's exception reaches the caller on the calling thread, as if f had run here.
    if (error)
        std::rethrow_exception(error);
}
} // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Norvalith Mail"));
    setWindowFlag(Qt::FramelessWindowHint);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    setFont(f);
    resize(kDesignWidth, kDesignHeight);

    // Parser and POP3 client are children of the window, so Qt deletes them with it.
    MessageParser = new TclMailMessage(this);
    MessageParser->setObjectName(QStringLiteral("MessageParser"));
    MessageParser->SetCharSet(QStringLiteral("iso-8859-1"));
    MessageParser->SetContentType(QStringLiteral("text/plain"));
    MessageParser->SetMimeOLE(QStringLiteral("Produced By Norvalith MimeOLE v 5.0"));
    clPOP3 = new TclPop3(this);
    clPOP3->setObjectName(QStringLiteral("clPOP3"));
    // The callback sets verified through clPOP3VerifyServer; the lambda only forwards its
    // arguments.
    clPOP3->OnVerifyServer = [this](QObject* sender, TclCertificate* certificate,
                                    const QString& statusText, int statusCode, bool& verified) {
        clPOP3VerifyServer(sender, certificate, statusText, statusCode, verified);
    };

    // Caption and pattern pairs separated by "|": "Mail" shows *.eml, "All" shows *.*.
    OpenDialog1.Filter = QStringLiteral("Mail|*.eml|All|*.*");
    OpenDialog1.Options = ofHideReadOnly | ofFileMustExist | ofEnableSizing;
    SaveDialog1.DefaultExt = QStringLiteral("eml");
    SaveDialog1.Options = ofOverwritePrompt | ofHideReadOnly | ofEnableSizing;

    // Widgets come first: FormCreate's LoadMessages clears lvMessagesModel and InitFolders works
    // on the folder tree.
    buildLayout();
    FormCreate();
}

TMainForm::~TMainForm() {
    // Does nothing if FormDestroy already ran, since FDestroyed guards it.
    FormDestroy();
}

void TMainForm::buildLayout() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    AdvToolBar1 = new QToolBar(this);
    AdvToolBar1->setObjectName(QStringLiteral("AdvToolBar1"));
    AdvToolBar1->setFixedHeight(35);
    AdvToolBar1->setIconSize(QSize(16, 16));
    AdvToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    column->addWidget(AdvToolBar1);
    QStyle* st = style();
    // The member pointer is captured by value, so each button keeps its own handler after this
    // function returns.
    auto button = [&](const char* name, const QString& caption, QStyle::StandardPixmap icon,
                      void (TMainForm::*handler)()) {
        auto* b = new QToolButton(AdvToolBar1);
        b->setObjectName(QLatin1String(name));
        b->setText(caption);
        b->setToolTip(caption);
        b->setIcon(st->standardIcon(icon));
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        AdvToolBar1->addWidget(b);
        connect(b, &QToolButton::clicked, this,
                [this, handler] { platform::Guard([&] { (this->*handler)(); }); });
        return b;
    };
    CheckMailBtn = button("CheckMailBtn", QStringLiteral("Check Mail"), QStyle::SP_BrowserReload,
                          &TMainForm::CheckMailBtnClick);
    btnNew = button("btnNew", QStringLiteral("New Message"), QStyle::SP_FileIcon,
                    &TMainForm::btnNewClick);
    btnNew->setToolTip(QStringLiteral("Compose new message"));
    DeleteBtn = button("DeleteBtn", QStringLiteral("Delete"), QStyle::SP_TrashIcon,
                       &TMainForm::DeleteBtnClick);
    SaveBtn = button("SaveBtn", QStringLiteral("Save"), QStyle::SP_DialogSaveButton,
                     &TMainForm::SaveBtnClick);
    MsgSourceBtn = button("MsgSourceBtn", QStringLiteral("Msg Source"),
                          QStyle::SP_FileDialogContentsView, &TMainForm::MsgSourceBtnClick);
    ReplyBtn = button("ReplyBtn", QStringLiteral("Reply"), QStyle::SP_ArrowBack,
                      &TMainForm::ReplyBtnClick);
    PrintBtn = button("PrintBtn", QStringLiteral("Print"), QStyle::SP_FileDialogDetailedView,
                      &TMainForm::PrintBtnClick);
    btnLoad = button("btnLoad", QStringLiteral("Load Message"), QStyle::SP_DialogOpenButton,
                     &TMainForm::btnLoadClick);
    // Built by hand with no clicked connection, unlike the buttons above.
    ExitBtn = new QToolButton(AdvToolBar1);
    ExitBtn->setObjectName(QStringLiteral("ExitBtn"));
    ExitBtn->setText(QStringLiteral("Exit"));
    ExitBtn->setIcon(st->standardIcon(QStyle::SP_DialogCloseButton));
    ExitBtn->setAutoRaise(true);
    ExitBtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ExitBtn->setEnabled(false); // the window closes with its tab
    AdvToolBar1->addWidget(ExitBtn);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    auto page = [&](const char* name, const QString& caption) {
        auto* p = new QWidget(PageControl1);
        p->setObjectName(QLatin1String(name));
        PageControl1->addTab(p, caption);
        return p;
    };
    tsMain = page("tsMain", QStringLiteral(" Inbox"));
    tsMsg = page("tsMsg", QStringLiteral(" Message "));
    tsMsgEditor = page("tsMsgEditor", QStringLiteral(" Msg Editor "));
    tsAccount = page("tsAccount", QStringLiteral("  Account Setting..."));
    // PageControl1Change relies on this tab order: index 2 is the editor, index 3 the account
    // page.
    PageControl1->setCurrentIndex(0);
    column->addWidget(PageControl1, 1);
    buildMessagesPage();
    buildMessagePage();
    buildAccountPage();
    buildEditorPage();
    buildComposePanel();
    // Connected only after the tabs exist and index 0 is set, so building the pages never calls
    // PageControl1Change.
    connect(PageControl1, &QTabWidget::currentChanged, this,
            [this] { platform::Guard([&] { PageControl1Change(); }); });

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    for (int i = 0; i < 2; ++i) {
        StatusPanels[i] = new QLabel(StatusBar);
        // A send's error carries the server's reply, which is text, not markup.
        StatusPanels[i]->setTextFormat(Qt::PlainText);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        // Stretch i gives panel 0 none (it is fixed at 160 pixels below) and panel 1 all the
        // remaining width.
        StatusBar->addWidget(StatusPanels[i], i);
    }
    StatusPanels[0]->setFixedWidth(160);
    column->addWidget(StatusBar);
}

void TMainForm::buildMessagesPage() {
    auto* row = new QHBoxLayout(tsMain);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);

    tvFolders = new QTreeWidget(tsMain);
    tvFolders->setObjectName(QStringLiteral("tvFolders"));
    tvFolders->setFixedWidth(159);
    tvFolders->setHeaderHidden(true);
    tvFolders->setIndentation(19);
    tvFolders->setRootIsDecorated(false);
    tvFolders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvFolders->setSelectionMode(QAbstractItemView::SingleSelection);
    // The selected folder stays marked while the list has the focus.
    QPalette treePalette = tvFolders->palette();
    // Copying the active colours to the inactive group keeps the highlight the same when focus
    // moves to the message list.
    treePalette.setColor(QPalette::Inactive, QPalette::Highlight,
                         treePalette.color(QPalette::Active, QPalette::Highlight));
    treePalette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         treePalette.color(QPalette::Active, QPalette::HighlightedText));
    tvFolders->setPalette(treePalette);
    row->addWidget(tvFolders);
    connect(tvFolders, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        // current is null when the tree has no current item, for example after it is cleared;
        // tvFoldersChange is not run then.
        if (current)
            platform::Guard([&] { tvFoldersChange(); });
    });

    lvMessages = new TMessageListView(tsMain);
    lvMessages->setObjectName(QStringLiteral("lvMessages"));
    // Parented to the view, so the model is deleted with it.
    lvMessagesModel = new TMessageListModel(lvMessages);
    lvMessages->setModel(lvMessagesModel);
    QHeaderView* header = lvMessages->horizontalHeader();
    // Column 0 stays 30 pixels wide, column 2 takes what is left, and columns 1 and 3 start at 350
    // and 250 and can be dragged.
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->setSectionResizeMode(1, QHeaderView::Interactive);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    header->setSectionResizeMode(3, QHeaderView::Interactive);
    header->resizeSection(0, 30);
    header->resizeSection(1, 350);
    header->resizeSection(3, 250);
    row->addWidget(lvMessages, 1);
    lvMessages->Delegate()->OnCustomDrawItem =
        [this](QPainter* canvas, const QStyleOptionViewItem& option, const QModelIndex& index,
               bool& defaultDraw) { lvMessagesCustomDrawItem(canvas, option, index, defaultDraw); };
    lvMessages->OnDblClick = [this] { platform::Guard([&] { lvMessagesDblClick(); }); };
    // key is passed by reference so the handler can change or clear the key the view goes on to
    // handle.
    lvMessages->OnKeyDown = [this](int& key, Qt::KeyboardModifiers shift) {
        platform::Guard([&] { lvMessagesKeyDown(key, shift); });
    };

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    auto item = [this](const char* name, const QString& caption, void (TMainForm::*handler)()) {
        QAction* a = PopupMenu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this,
                [this, handler] { platform::Guard([&] { (this->*handler)(); }); });
    };
    item("NewMessage2", QStringLiteral("New Message..."), &TMainForm::NewMessage2Click);
    item("ReceiveMessage1", QStringLiteral("Receive Message"), &TMainForm::ReceiveMessage1Click);
    item("DeleteMessage2", QStringLiteral("Delete Message"), &TMainForm::DeleteMessage2Click);
    PopupMenu->addSeparator();
    item("Properties2", QStringLiteral("Message Source..."), &TMainForm::Properties2Click);
    item("MarkasRead1", QStringLiteral("Mark as Read"), &TMainForm::MarkasRead1Click);
    item("MarkasUnRead1", QStringLiteral("Mark as UnRead"), &TMainForm::MarkasUnRead1Click);
    lvMessages->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lvMessages, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // pos is in viewport coordinates, so it is mapped from the viewport, not the view, to
        // place the menu under the pointer.
        PopupMenu->popup(lvMessages->viewport()->mapToGlobal(pos));
    });
}

// ---------------------------------------------------------------------------------------------
// Life

void TMainForm::FormCreate() {
    // A leftover folder that cannot be removed never stops the window from opening.
    platform::IgnoreFailure([] { RemoveLeftoverSendFolders(QDir::tempPath()); });
    FProgress = std::make_unique<TfrmProgress>();
    FProgress->OnStop = [this](QObject*) { ProgressStop(); };
    FAccounts = std::make_unique<TclMailAccounts>();
    FMessageList = std::make_unique<TclMailMessageList>();
    FMessageList->OnMessageChanged = [this](TclMailMessageList*) { MessageListChanged(); };
    FStoreWriter = std::make_unique<TclMailMessageStoreWriter>(GetMessagesFileName());
    // Writer errors come outside any command, so they are reported here instead of being thrown.
    FStoreWriter->OnError = [](const QString& error) {
        platform::HandleException(std::runtime_error(error.toStdString()));
    };
    // A store that cannot be read is reported; the window still opens with the account.
    platform::Guard([&] { LoadMessages(); });
    // Runs even when a load failed, so the tree always has its folders.
    InitFolders();
    platform::Guard([&] { LoadAccounts(); });
}

void TMainForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // FormShow runs on the first show only; showing the window again keeps the folder the user
    // chose.
    if (FShown)
        return;
    FShown = true;
    platform::Guard([&] { FormShow(); });
}

void TMainForm::FormShow() {
    // Making the first folder current fires currentItemChanged, which runs tvFoldersChange to fill
    // the list.
    tvFolders->setCurrentItem(tvFolders->topLevelItem(0));
}

void TMainForm::FormDestroy() {
    if (FDestroyed)
        return;
    FDestroyed = true;
    // Each file on its own: a failure with one never keeps the other from being written.
    platform::Guard([&] { StoreAccounts(); });
    platform::Guard([&] { StoreMessages(); });
    FStoreWriter.reset();
    // Unhooked before the list is released, so tearing it down cannot call MessageListChanged on a
    // half-destroyed window.
    FMessageList->OnMessageChanged = nullptr;
    // The model's rows point at the list's items, so they are dropped before the list itself.
    lvMessagesModel->Clear();
    FMessageList.reset();
    FAccounts.reset();
    // A failure to close the POP3 connection is ignored, so the rest of the teardown still runs.
    platform::IgnoreFailure([&] { clPOP3->Close(); });
    Smtp1->Abort();
    destroyMessageView();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    bool canClose = false;
    // canClose stays false if the query throws, so the window stays open.
    platform::Guard([&] { canClose = FormCloseQuery(); });
    event->setAccepted(canClose);
}

bool TMainForm::FormCloseQuery() {
    // The send in hand runs on this window: it ends at its limit or by its Stop button.
    if (!FSending && !clPOP3->Active() && !FCheckingMail)
        return true;
    platform::DialogRequest r;
    r.title = QStringLiteral("Warning");
    // When a send and a mail check both run, the send's message is the one shown.
    r.text = FSending
                 ? QStringLiteral("The mail window cannot be closed while a message is being sent")
                 : QStringLiteral("Mail retrieving is in progress");
    r.icon = platform::MsgIcon::Warning;
    r.buttons = platform::mbOK;
    Dialogs::Show(r);
    return false;
}

void TMainForm::PageControl1Change() {
    switch (PageControl1->currentIndex()) {
    case 2:
        // Editor tab: the font list is refilled and the HTML save options are set each time it is
        // opened.
        FillFontList();
        HTMLSaveOptions = platform::rvsoImageSizes | platform::rvsoUseCheckpointsNames;
        break;
    case 3:
        ShowAccounts(*FAccounts);
        // Account tab: the server has to be verified again on the next check, and the accounts are
        // written at once.
        FPopVerified = false;
        StoreAccounts();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Store files

void TMainForm::LoadMessages() {
    lvMessagesModel->Clear(); // its rows point at the items the load replaces
    FLoading = true;
    // Clears FLoading on every exit, a throw included; while it is set, MessageListChanged returns
    // at once, so a half-loaded list is never written.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FLoading};
    try {
        ::LoadMessages(*FMessageList);
    } catch (const platform::EReadError&) {
        throw; // damaged: the store kept the file aside, so it may be written anew
    } catch (...) {
        FMessagesUnreadable = true;
        throw;
    }
    // Reached only after a load that succeeded.
    RemoveLeftoverTemporaries(GetMessagesFileName());
}

void TMainForm::StoreMessages() {
    // Cleared before the check, so a refused write is not tried again when a batch ends.
    FMessagesChanged = false;
    checkMessagesWritable();
    FStoreWriter->Store(*FMessageList);
}

void TMainForm::StoreMessages(TclMailMessageAppender& AWritten) {
    FMessagesChanged = false;
    checkMessagesWritable();
    // A large store takes a while to reach the disk: the windows answer meanwhile. The list
    // stays as it is, since the window is disabled while mail is checked.
    FStoringRetrieved = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{FStoringRetrieved};
    // The caller's thread keeps handling events while the worker waits and commits; a commit error
    // is rethrown here.
    runAnswering([&] {
        // A write of the writer that ended after this one would put an older store in its place.
        FStoreWriter->WaitForIdle();
        AWritten.Commit();
    });
}

void TMainForm::checkMessagesWritable() const {
    if (FMessagesUnreadable)
        throw std::runtime_error(QStringLiteral("\"%1\" could not be read; it is left as it was.")
                                     .arg(GetMessagesFileName())
                                     .toStdString());
}

void TMainForm::LoadAccounts() {
    ::LoadAccounts(*FAccounts);
    RemoveLeftoverTemporaries(GetAccountsFileName());
}

void TMainForm::StoreAccounts() {
    ::StoreAccounts(*FAccounts);
}

void TMainForm::BeginStoreBatch() {
    // Batches nest: Begin, Begin, End, End counts 1, 2, 1, 0, and only the last End writes, once,
    // however many changes came in between.
    ++FStoreBatch;
}

void TMainForm::EndStoreBatch() {
    if (--FStoreBatch == 0 && FMessagesChanged)
        writeChangedMessages();
}

void TMainForm::writeChangedMessages() {
    // Run inside Guard, so a failure is reported rather than thrown; EndStoreBatch runs from
    // TStoreBatch's destructor, where a throw would end the program.
    platform::Guard([&] {
        FMessagesChanged = false;
        checkMessagesWritable();
        FStoreWriter->Write(*FMessageList);
    });
}

void TMainForm::MessageListChanged() {
    // Load events are skipped; LoadMessages reports its own result.
    if (FLoading)
        return;
    UpdateFolderCaptions();
    // The list is refilled for whichever folder is selected, so counts and rows match the changed
    // store.
    FillMessageList(GetSelectedFolder());
    // Let the window repaint; input waits for the command in hand to end.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Every change reaches the file soon, on the writer's thread: a program that ends abruptly
    // loses at most the changes of the write in hand.
    FMessagesChanged = true;
    // Inside a batch the flag stays set and EndStoreBatch writes when the count returns to zero.
    if (FStoreBatch == 0)
        writeChangedMessages();
}

// ---------------------------------------------------------------------------------------------
// Commands of other concerns: check mail, the message view, compose and reply, print.
