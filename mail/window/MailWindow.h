#pragma once
// The mail window: the toolbar, the pages (folders and message list, message, editor, account),
// the message store and the account with their files, and the list commands.

#include "FileDialogs.h"
#include "MessagePersister.h"
#include "MessageStoreWriter.h"
#include "checkmail/Progress.h"
#include "clPop3.h"
#include "editor/EditorControls.h"

#include <QHash>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QIODevice;
class QLabel;
class QLineEdit;
class QListWidget;
class QModelIndex;
class QPainter;
class QStyleOptionViewItem;
class QMenu;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class TMessageListModel;
class TMessageListView;
namespace platform {
class TEmbeddedWB;
}
// Controls of the account page.
class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
// Controls of the editor page.
class QFrame;
class QTimer;
// Controls of compose and send.
class QPlainTextEdit;
class TSmtp;

class TMainForm : public QWidget {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // Life of the window.
    void FormCreate();
    void FormShow();
    void FormDestroy();
    // False (after saying why) while mail is being retrieved.
    bool FormCloseQuery();

    // Folders and list.
    void tvFoldersChange();
    void lvMessagesCustomDrawItem(QPainter* canvas, const QStyleOptionViewItem& option,
                                  const QModelIndex& index, bool& defaultDraw);
    void lvMessagesDblClick();
    void lvMessagesKeyDown(int& key, Qt::KeyboardModifiers shift);
    void PageControl1Change();
    // The store's change event: folder counts and list anew, and the store written.
    void MessageListChanged();

    // List commands.
    void DeleteBtnClick();
    void DeleteMessage2Click();
    void MarkasRead1Click();
    void MarkasUnRead1Click();
    void SaveBtnClick();
    void btnLoadClick();
    void MsgSourceBtnClick();
    void Properties2Click();

    // Commands that come with their own concerns (check mail, compose, reply, print).
    void CheckMailBtnClick();
    void ReceiveMessage1Click();
    void btnNewClick();
    void NewMessage2Click();
    void ReplyBtnClick();
    void PrintBtnClick();
    void clPOP3VerifyServer(QObject* sender, TclCertificate* certificate, const QString& statusText,
                            int statusCode, bool& verified);

    // Operations.
    void InitFolders();
    int CountMessages(TclMailMessageStatus status) const;
    void UpdateFolderCaptions();
    void FillMessageList(TclMailMessageStatus status);
    TclMailMessageItem* GetSelectedMessage() const;
    TclMailMessageStatus GetSelectedFolder() const;

    // The store files. Loading reports a damaged file (kept aside by the store) and goes on.
    void LoadMessages();
    // Writes messages.dat and waits until it is on disk (a change is written on the store
    // writer's thread instead, see MessageListChanged).
    void StoreMessages();
    // The same, finishing what the appender began (a check for new mail).
    void StoreMessages(TclMailMessageAppender& AWritten);
    void LoadAccounts();
    void StoreAccounts();

    // Store changes made between these reach messages.dat once, when the outermost batch ends;
    // outside a batch each change is handed to the store writer at once.
    void BeginStoreBatch();
    void EndStoreBatch();

    // Data.
    std::unique_ptr<TclMailAccounts> FAccounts;
    std::unique_ptr<TclMailMessageList> FMessageList;
    std::unique_ptr<TclMailMessageStoreWriter> FStoreWriter; // writes messages.dat
    bool FLoading = false;
    bool FIsStop = false;
    bool FEditMode = false;
    bool FPopVerified = false;
    bool FReadOnly = false;
    QString FSelectedAttachName;
    bool IgnoreChanges = false;
    QString HTMLTitle;

    // Components (tests find them by these object names too).
    QToolBar* AdvToolBar1 = nullptr;
    QToolButton* CheckMailBtn = nullptr;
    QToolButton* btnNew = nullptr;
    QToolButton* DeleteBtn = nullptr;
    QToolButton* SaveBtn = nullptr;
    QToolButton* MsgSourceBtn = nullptr;
    QToolButton* ReplyBtn = nullptr;
    QToolButton* PrintBtn = nullptr;
    QToolButton* btnLoad = nullptr;
    QToolButton* ExitBtn = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* tsMain = nullptr;
    QWidget* tsMsg = nullptr;
    QWidget* tsMsgEditor = nullptr;
    QWidget* tsAccount = nullptr;
    QTreeWidget* tvFolders = nullptr;
    TMessageListView* lvMessages = nullptr;
    TMessageListModel* lvMessagesModel = nullptr;
    QMenu* PopupMenu = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* StatusPanels[2] = {};
    TOpenDialog OpenDialog1;
    TSaveDialog SaveDialog1;
    TclMailMessage* MessageParser = nullptr;
    TclPop3* clPOP3 = nullptr;

    // Message view and attachments (the " Message " page).
    QString GetMessageTempDir();
    void LoadMessage(TclMailMessageItem* AMessage);
    bool ShowMessage(TclMailMessageItem* AMessage);
    bool NewMessage(TclMailMessageItem* AMessage, const QString& AFrom);
    void ApplyReadOnlyLook();
    void CollectBodies(QStringList& lines, const TclMessageBodies& parts);
    void ReplaceContentIds(QStringList& lines, const TclMessageBodies& parts);
    void ShowMessageBody(const QStringList& lines);
    void ClearMessageTempDir();
    void wbBody_Copy(platform::TEmbeddedWB* browser);
    void wbBody_SelectAll(platform::TEmbeddedWB* browser);
    QString GetAttachmentFileName(const TclAttachmentBody* part) const;
    void AddAttachmentItem(TclAttachmentBody* part);
    void GetAttachmentFiles(QStringList& list) const;
    void MessageParserGetBodyStream(TclMailMessage* sender, TclAttachmentBody* ABody,
                                    const QString& AFileName, std::unique_ptr<QIODevice>& AStream,
                                    bool& Handled);
    void lvAttachContextPopup();
    void mnuInsertFileAttachmentClick();
    void mnuDeleteFileAttachmentClick();
    void mnuSaveFileAttachmentClick();
    void lvAttachDblClick();
    // A link a person followed in the shown message; the host opens it, the view never does.
    std::function<void(const QUrl&)> OnOpenLink;
    // Opens a saved attachment with the desktop's program for it (tests replace it).
    static std::function<bool(const QUrl&)> OpenDocument;
    // Roles of an attachment item: its file in the temp folder, and its place among the
    // message's attachment parts (-1 for a file inserted from disk).
    enum { AttachFileRole = Qt::UserRole + 1, AttachPartRole };
    TclLines FMailMessage; // the shown message's lines (a copy: the store may change meanwhile)
    QString FAttachmentOpenPath; // the copy the last "Save File Attachment" wrote
    QWidget* Panel3 = nullptr;
    QLineEdit* edtFrom = nullptr;
    QLineEdit* edtTo = nullptr;
    QLineEdit* edtCc = nullptr;
    QLineEdit* edtBcc = nullptr;
    QLineEdit* edtSubject = nullptr;
    QListWidget* lvAttach = nullptr;
    QComboBox* cmbPriority = nullptr;
    QPointer<platform::TEmbeddedWB> wbBody; // the host may free its browser controls first
    QMenu* mnuAttach = nullptr;
    QAction* mnuInsertFileAttachment = nullptr;
    QAction* mnuDeleteFileAttachment = nullptr;
    QAction* mnuSaveFileAttachment = nullptr;
    void buildMessagePage();
    void destroyMessageView();
    void parseShownMessage();
    QString attachmentTempName(const QString& name) const;
    QHash<const TclAttachmentBody*, QString> FPartFiles; // the temp file of each part parsed
    QStringList FPartFileNames;                          // the same names, in the parse's order
    // Check mail: the run, its progress window and Stop, the accepted server certificate.
    void RetrieveMessages();
    void ProgressStop();
    std::unique_ptr<TfrmProgress> FProgress;
    bool FCheckingMail = false; // from the start of a run to its end
    bool FStoringRetrieved = false; // the run's messages are on their way to the disk
    bool FStopCut = false;      // Stop cut the connection of the run in hand
    int FCheckMailRun = 0;
    QString FPopVerifiedServer;
    QByteArray FPopVerifiedDigest;

    // Account settings (mail/account/): the page's controls and their mapping to the account.
    void FillAccountForm(const TclMailAccounts& account);
    void ReadAccountForm(TclMailAccounts& account);
    void ShowAccounts(TclMailAccounts& account);
    void AdvPageControl2Change();
    void btnOKClick();
    void btnCancelClick();
    void buildAccountPage();
    QTabWidget* AdvPageControl2 = nullptr;
    QWidget* tabGeneral = nullptr;
    QWidget* tabServers = nullptr;
    QWidget* tabAdvanced = nullptr;
    QToolButton* btnOK = nullptr;
    QToolButton* btnCancel = nullptr;
    QLineEdit* edtName = nullptr;
    QLineEdit* edtEMail = nullptr;
    QComboBox* cboAuthType = nullptr;
    QLineEdit* edtPOP3Server = nullptr;
    QLineEdit* edtPOP3User = nullptr;
    QLineEdit* edtPOP3Password = nullptr;
    QCheckBox* cbPOP3SPA = nullptr;
    QLineEdit* edtSMTPServer = nullptr;
    QLineEdit* edtSMTPUser = nullptr;
    QLineEdit* edtSMTPPassword = nullptr;
    QCheckBox* cbSMTPSPA = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QLineEdit* edtPOP3Port = nullptr;
    QCheckBox* cbPOP3UseSSL = nullptr;
    QCheckBox* cbLeaveMessage = nullptr;
    QLineEdit* edtSMTPPort = nullptr;
    QCheckBox* cbSMTPUseSSL = nullptr;
    QCheckBox* cbSendImmediately = nullptr;
    QLineEdit* edtTimeOut = nullptr; // the text field of updTimeOut
    QSpinBox* updTimeOut = nullptr;

    // Message editor (mail/editor/): the editor page with its toolbar, the style commands, the
    // file commands, pictures, the rule line and printing.
    void buildEditorPage();
    void FillFontList();
    void btnOpenClick();
    void Open1Click();
    void btnSaveClick();
    void Save1Click();
    void btnImageClick();
    void InsertImage1Click();
    void btnLineClick();
    void btnBoldClick();
    void btnItalicClick();
    void btnUnderlineClick();
    void btnFontClick();
    void FontListChange();
    void FontListDropDown();
    void FontListCloseUp();
    void FontTimerTimer();
    void SizeListChange();
    void SizeListDropDown();
    void SizeListCloseUp();
    void SizeTimerTimer();
    void btnPrintClick();
    void Paste1Click();
    void Copy1Click();
    void Cut1Click();
    void Delete1Click();
    void Redo1Click();
    void Undo1Click();
    void SelectAll1Click();
    void Background1Click();
    void txtBodyChange();
    void txtBodyCurTextStyleChanged();
    void txtBodyStyleConversion(int StyleNo, int UserData, bool AppliedToText, int& NewStyleNo);
    bool QuerySaveDocument();
    bool SaveDocument();
    bool SaveDocumentAs();
    void CheckUnicodeStyle();
    QString GetRVFErrors() const;
    int HTMLSaveOptions = 0; // TRVSaveOption flags
    QToolBar* AdvToolBar2 = nullptr;
    QToolButton* NewBtn = nullptr;
    QToolButton* btnOpen = nullptr;
    QToolButton* btnImage = nullptr;
    QToolButton* btnLine = nullptr;
    QToolButton* btnBold = nullptr;
    QToolButton* btnItalic = nullptr;
    QToolButton* btnUnderline = nullptr;
    QToolButton* btnFont = nullptr;
    QToolButton* btnSave = nullptr;
    QToolButton* btnPrint = nullptr;
    QToolButton* btnSend = nullptr;
    TEditorComboBox* FontList = nullptr;
    TEditorComboBox* SizeList = nullptr;
    QTabWidget* PageControl3 = nullptr;
    platform::TRichViewEdit* txtBody = nullptr;
    QMenu* PopupMenu1 = nullptr;
    platform::TRvHtmlImporter RvHtmlImporter1;
    platform::TRVPrint RVPrint1;
    TFontDialog FontDialog1;
    TColorDialog ColorDialog1;
    QFrame* FontPanel = nullptr;
    QLabel* FontLabel = nullptr;
    QFrame* SizePanel = nullptr;
    QLabel* SizeLabel = nullptr;
    QTimer* FontTimer = nullptr;
    QTimer* SizeTimer = nullptr;
    QString FEditorFontName;   // chosen in the font list
    int FEditorFontSize = 0;   // chosen in the size list
    QString FDocumentFileName; // set by Save As only

    // Compose, reply and send (mail/compose/): the address fields and the attachment list above
    // the editor, New, Reply and Send through the SMTP control.
    void buildComposePanel();
    void NewBtnClick();
    void btnAttachmentClick();
    void AddFileAttachments();
    void DeleteFileBtnClick();
    void btnSendClick();
    // Ends the send in hand (its connection is dropped).
    void btnStopSendClick();
    void SendMailMessage();
    void SetCapabilities();
    void BuildSmtpMessage();
    void AddSmtpAttachments();
    TSmtp* Smtp1 = nullptr;
    QLineEdit* txtTo = nullptr;
    QLineEdit* txtSubject = nullptr;
    QLineEdit* txtCC = nullptr;
    QLineEdit* txtBcc = nullptr;
    QPlainTextEdit* txtAttach = nullptr;
    QToolButton* btnAttachment = nullptr;
    QToolButton* DeleteFileBtn = nullptr;
    QToolButton* btnStopSend = nullptr; // enabled while a send runs
    QString FOutgoingFolder; // the private folder of the message being sent; empty otherwise
    bool FSending = false;
    bool FSendStopped = false; // the user stopped the send in hand

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildLayout();
    void buildMessagesPage();
    void writeChangedMessages();
    void checkMessagesWritable() const;

    bool FShown = false;
    bool FDestroyed = false;
    int FStoreBatch = 0;
    bool FMessagesChanged = false;
    // Set when messages.dat could not be read at all (not a damaged file, which the store has
    // kept aside): the file is then never replaced by what this window holds.
    bool FMessagesUnreadable = false;
};

// A store batch for the scope of a command.
class TStoreBatch {
public:
    explicit TStoreBatch(TMainForm* form) : FForm(form) { FForm->BeginStoreBatch(); }
    ~TStoreBatch() { FForm->EndStoreBatch(); }
    TStoreBatch(const TStoreBatch&) = delete;
    TStoreBatch& operator=(const TStoreBatch&) = delete;

private:
    TMainForm* FForm;
};
