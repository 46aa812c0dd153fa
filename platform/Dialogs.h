#pragma once
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>

class QPrinter;

namespace platform {

enum class MsgIcon { None, Information, Warning, Error, Confirmation };

// Buttons of a message box (combine with |) and the results a dialog gives.
enum MsgButton : int {
    mbYes = 0x1,
    mbNo = 0x2,
    mbOK = 0x4,
    mbCancel = 0x8,
    mbAbort = 0x10,
    mbRetry = 0x20,
    mbIgnore = 0x40,
};
enum ModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
};

// One question, message or file dialog, as the seam sees it.
struct DialogRequest {
    enum Kind {
        Message,
        Input,
        OpenFile,
        SaveFile,
        Print,
        Font,
        Color,
        PageSetup,
        PrintPreview,
        Folder
    };
    Kind kind = Message;
    QString title;
    QString text; // message text, or the prompt of an input box
    MsgIcon icon = MsgIcon::None;
    int buttons = mbOK;
    QString value;      // input box: the text offered; file dialogs: the file name offered
    QString filter;     // file dialogs: "Text files (*.txt);;All files (*)"
    QString folder;     // file dialogs: the folder shown first
    QString defaultExt; // save dialog: appended when the name has none
    // Print, page set-up and print preview dialogs: the printer they set up or preview on.
    QPrinter* printer = nullptr;
    // Print preview: paints the document into the printer it is given, page by page.
    std::function<void(QPrinter*)> paint;
    // File dialogs: the filter entry selected at first, counted from 1.
    int filterIndex = 1;
    // Font and colour dialogs: the font or colour offered.
    QFont font{};
    QColor color{};
};

struct DialogAnswer {
    int result = mrNone; // a ModalResult
    QString value;       // input box text or chosen file
    // File dialogs: the filter entry chosen, counted from 1; 0 when the answer does not say.
    int filterIndex = 0;
    // Font and colour dialogs: the font or colour chosen.
    QFont font{};
    QColor color{};
};

// Every message box and dialog of the program goes through here, so tests can script the
// answers and read what was shown.
class Dialogs {
public:
    using Handler = std::function<DialogAnswer(const DialogRequest&)>;

    // Replaces the real dialogs; an empty handler restores them.
    static void SetHandler(Handler handler);

    static DialogAnswer Show(const DialogRequest& request);

    // The extension a save dialog gives a bare name under one filter entry ("RTF (*.rtf)"):
    // that of the entry's first pattern when it names one ("rtf"), else defaultExt.
    static QString EntrySuffix(const QString& entry, const QString& defaultExt);

    // The common forms. Titles default to the application's title.
    static int MessageDlg(const QString& text, MsgIcon icon, int buttons);
    static void ShowMessage(const QString& text);
    static void ShowError(const QString& text);
    static bool InputQuery(const QString& title, const QString& prompt, QString& value);
    static QString GetOpenFileName(const QString& title, const QString& filter,
                                   const QString& folder = {}, const QString& fileName = {});
    static QString GetSaveFileName(const QString& title, const QString& filter,
                                   const QString& folder = {}, const QString& fileName = {},
                                   const QString& defaultExt = {});
    // The folder picker: the folder chosen, or nothing on cancel.
    static QString GetExistingDirectory(const QString& title, const QString& folder = {});
    // The print dialog: sets up printer; true when the user confirms.
    static bool ExecPrintDialog(QPrinter* printer, const QString& title = {});
    // The page set-up dialog for printer; true when the user confirms.
    static bool ExecPageSetupDialog(QPrinter* printer, const QString& title = {});
    // The print preview of what paint draws on printer; true when it was printed from there.
    static bool ExecPrintPreview(QPrinter* printer, const std::function<void(QPrinter*)>& paint,
                                 const QString& title = {});
    // The font and colour dialogs: offer the value; true (with the value chosen) on confirm.
    static bool ExecFontDialog(QFont& font, const QString& title = {});
    static bool ExecColorDialog(QColor& color, const QString& title = {});
};

} // namespace platform
