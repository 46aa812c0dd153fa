// The message editor's file commands: open and import, save and export, the question whether
// to save a changed document, pictures from files, and printing.
#include "Dialogs.h"
#include "WaitCursor.h"
#include "richedit/RVNative.h"
#include "richedit/RVText.h"
#include "window/MailWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPrinter>
#include <stdexcept>

using platform::Dialogs;
using platform::TWaitCursor;

namespace {

const QString kOpenFilter = QStringLiteral(
    "RTF Files (*.rtf)|*.rtf|Text Files - autodetect (*.txt)|*.txt|ANSI Text Files "
    "(*.txt)|*.txt|Unicode Text Files (*.txt)|*.txt|RichView Format Files (*.rvf)|*.rvf|Html "
    "Format Files (*.html)|*.htm;*.html|");
// The open dialog's entries, counted from 1.
enum OpenEntry { oeRTF = 1, oeTextAuto, oeTextANSI, oeTextUnicode, oeRVF, oeHTML };

const QString kSaveFilter = QStringLiteral(
    "RichView Format files(*.rvf)|*.rvf|RTF Files (*.rtf)|*.rtf|Text (*.txt)|*.txt|Unicode Text "
    "(*.txt)|*.txt|HTML - with CSS (*.htm;*.html)|*.htm;*.html|HTML - Simplified "
    "(*.htm;*.html)|*.htm;*.html");
// The save dialog's entries, counted from 1.
enum SaveEntry { seRVF = 1, seRTF, seText, seTextUnicode, seHTMLCss, seHTMLSimple };

const QString kImageFilter =
    QStringLiteral("Graphics(*.bmp;*.wmf;*.emf;*.ico;*.jpg;*.gif)|*.bmp;*.wmf;*.emf;*.ico;*.jpg;*."
                   "gif|All(*.*)|*.*");

int Box(const QString& caption, const QString& text, platform::MsgIcon icon, int buttons) {
    platform::DialogRequest r;
    r.title = caption;
    r.text = text;
    r.icon = icon;
    r.buttons = buttons;
    return Dialogs::Show(r).result;
}

// A failure box: its text, then why, on a line of its own.
void ErrorBox(QString text, const QString& reason) {
    if (!reason.isEmpty())
        text += u'\n' + reason;
    Box(QStringLiteral("Error"), text, platform::MsgIcon::None, platform::mbOK);
}

QString CannotOpen(QFile& file) {
    return QStringLiteral("Cannot open %1: %2").arg(file.fileName(), file.errorString());
}

// Whether a file holds UTF-16 text, judged from its start; a file that cannot be read is not.
bool IsUnicodeFile(const QString& fileName) {
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) && platform::IsUnicodeText(f.read(4096));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Save before open

bool TMainForm::QuerySaveDocument() {
    if (!txtBody->Modified())
        return true;
    switch (Box(QStringLiteral("File was modified"), QStringLiteral("Save file now?"),
                platform::MsgIcon::Confirmation,
                platform::mbYes | platform::mbNo | platform::mbCancel)) {
    case platform::mrYes:
        return SaveDocument();
    case platform::mrNo:
        return true;
    default:
        return false;
    }
}

bool TMainForm::SaveDocument() {
    if (FDocumentFileName.isEmpty())
        return SaveDocumentAs();
    if (!txtBody->SaveRVF(FDocumentFileName)) {
        // Not saved: the document stays modified and what asked for the save does not go on.
        ErrorBox(QStringLiteral("Error during saving"), txtBody->LastError());
        return false;
    }
    txtBody->SetModified(false);
    StatusPanels[0]->clear();
    return true;
}

bool TMainForm::SaveDocumentAs() {
    if (!SaveDialog1.Execute())
        return false;
    const QString previous = FDocumentFileName;
    FDocumentFileName = SaveDialog1.FileName;
    const bool r = SaveDocument();
    if (r)
        setWindowTitle(QFileInfo(FDocumentFileName).fileName());
    else
        FDocumentFileName = previous; // the file does not hold the document
    return r;
}

// ---------------------------------------------------------------------------------------------
// Open and import

void TMainForm::btnOpenClick() {
    Open1Click();
}

void TMainForm::CheckUnicodeStyle() {
    const platform::TRVStyle& rvs = txtBody->Style();
    if (rvs.TextStyles[rvs.ValidTextStyle(txtBody->CurTextStyleNo())].Unicode)
        return;
    Box(QStringLiteral("Warning"),
        QStringLiteral("Loading/Inserting Unicode data using non-Unicode text style.\n"
                       "Text will be converted.\n"
                       "Choose \"Unicode\" style in combo to use Unicode text style"),
        platform::MsgIcon::Warning, platform::mbOK);
}

QString TMainForm::GetRVFErrors() const {
    static const std::pair<int, const char*> texts[] = {
        {platform::rvfwUnknownPicFmt, "unknown picture format;"},
        {platform::rvfwUnknownCtrls, "unknown control class;"},
        {platform::rvfwConvUnknownStyles, "text, paragraph or list style is not present;"},
        {platform::rvfwConvLargeImageIdx, "invalid image-list index;"},
    };
    const int warnings = txtBody->RVFWarnings();
    if (warnings == 0)
        return {};
    QString s = QStringLiteral("\n(");
    for (auto [flag, text] : texts)
        if (warnings & flag)
            s += QLatin1String(text);
    return s + u')';
}

void TMainForm::Open1Click() {
    if (!QuerySaveDocument())
        return;
    OpenDialog1.Title = QStringLiteral("Loading & Import");
    OpenDialog1.Filter = kOpenFilter;
    if (!OpenDialog1.Execute())
        return;
    const QString fileName = OpenDialog1.FileName;
    const int entry = OpenDialog1.FilterIndex;
    bool loaded = false;
    QString reason;
    {
        const TWaitCursor wait;
        // The open document stays until a file has been read whole: a file that cannot be read
        // leaves it as it was.
        const int styleNo = txtBody->CurTextStyleNo();
        const int paraNo = txtBody->CurParaStyleNo();
        txtBody->Style().DefUnicodeStyle = -1;
        switch (entry) {
        case oeRTF:
            loaded = txtBody->LoadRTF(fileName);
            break;
        case oeTextAuto:
            if (IsUnicodeFile(fileName)) {
                CheckUnicodeStyle();
                loaded = txtBody->LoadTextW(fileName, styleNo, paraNo);
            } else {
                loaded = txtBody->LoadText(fileName, styleNo, paraNo);
            }
            break;
        case oeTextANSI:
            loaded = txtBody->LoadText(fileName, styleNo, paraNo);
            break;
        case oeTextUnicode:
            CheckUnicodeStyle();
            loaded = txtBody->LoadTextW(fileName, styleNo, paraNo);
            break;
        case oeRVF:
            loaded = txtBody->LoadRVF(fileName);
            break;
        case oeHTML: {
            // The page's bytes as they are: the importer finds their encoding itself, so no
            // character is lost to a code page on the way.
            QFile f(fileName);
            if (f.open(QIODevice::ReadOnly))
                loaded = RvHtmlImporter1.LoadHtml(f.readAll(), QFileInfo(fileName).absolutePath());
            else
                reason = CannotOpen(f);
            break;
        }
        default:
            break;
        }
        if (!loaded && reason.isEmpty() && entry >= oeRTF && entry <= oeRVF)
            reason = txtBody->LastError();
    }
    if (loaded)
        return;
    QString text = QStringLiteral("Error during loading");
    // The warnings of the editor's own format belong to its loads only.
    if (entry == oeRVF)
        text += GetRVFErrors();
    ErrorBox(text, reason);
}

// ---------------------------------------------------------------------------------------------
// Save and export

void TMainForm::btnSaveClick() {
    Save1Click();
}

void TMainForm::Save1Click() {
    SaveDialog1.Title = QStringLiteral("Save & Export");
    SaveDialog1.Filter = kSaveFilter;
    SaveDialog1.DefaultExt = QStringLiteral("rvf");
    if (!SaveDialog1.Execute())
        return;
    const QString fileName = SaveDialog1.FileName;
    bool saved = false;
    {
        const TWaitCursor wait;
        const QString prefix = QStringLiteral("img");
        switch (SaveDialog1.FilterIndex) {
        case seRVF:
            saved = txtBody->SaveRVF(fileName);
            break;
        case seRTF:
            saved = txtBody->SaveRTF(fileName);
            break;
        case seText:
            saved = txtBody->SaveText(fileName, 80);
            break;
        case seTextUnicode:
            saved = txtBody->SaveTextW(fileName, 80);
            break;
        case seHTMLCss:
            saved = txtBody->SaveHTMLEx(fileName, HTMLTitle, prefix, HTMLSaveOptions);
            break;
        case seHTMLSimple:
            saved = txtBody->SaveHTML(fileName, HTMLTitle, prefix, HTMLSaveOptions);
            break;
        default:
            break;
        }
    }
    if (!saved)
        ErrorBox(QStringLiteral("Error during saving"), txtBody->LastError());
}

// ---------------------------------------------------------------------------------------------
// Pictures

void TMainForm::btnImageClick() {
    OpenDialog1.Title = QStringLiteral("Inserting Image");
    OpenDialog1.Filter = kImageFilter;
    if (!OpenDialog1.Execute())
        return;
    const QString fileName = OpenDialog1.FileName;
    QString error;
    const std::optional<platform::TRVPicture> picture =
        platform::TRVPicture::FromFile(fileName, &error);
    if (QFileInfo(fileName).suffix().toLower() == QLatin1String("gif")) {
        // A GIF that cannot be read reaches the application's error box.
        if (!picture)
            throw std::runtime_error(error.toStdString());
        txtBody->AddPictureEx(QString(), *picture, -1, platform::rvvaBaseline);
        return;
    }
    if (!picture) {
        Box(QStringLiteral("Error"), error, platform::MsgIcon::Error, platform::mbOK);
        return;
    }
    txtBody->InsertPicture(QString(), *picture, platform::rvvaBaseline);
}

// ---------------------------------------------------------------------------------------------
// Print

void TMainForm::btnPrintClick() {
    QPrinter printer(QPrinter::HighResolution);
    RVPrint1.AssignSource(txtBody);
    // An empty document has no page: nothing is asked and nothing printed.
    if (RVPrint1.FormatPages(&printer) <= 0)
        return;
    if (!Dialogs::ExecPrintDialog(&printer))
        return;
    // The pages anew, on the paper the dialog chose.
    if (RVPrint1.FormatPages(&printer) > 0)
        RVPrint1.Print(&printer, QStringLiteral("Norvalith Mail"), 1, false);
}
