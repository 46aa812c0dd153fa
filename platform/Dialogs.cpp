/*
 * Sends every dialog through Show, which fills an empty title with the application's name and then
 * tries three things in turn. It uses an installed handler if there is one. Otherwise it writes
 * the dialog to a log file named by NORVALITH_DIALOG_LOG if that is set. Otherwise it opens the
 * matching Qt dialog. The helper functions below each build a DialogRequest, call Show and turn
 * the DialogAnswer back into a string, bool or result. The handler is one static shared by every
 * call, and SetHandler replaces it.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>

namespace platform {

namespace {
// Built on first use and empty until SetHandler gives it a function; Show tests it for emptiness
// before every dialog.
Dialogs::Handler& handler() {
    static Dialogs::Handler h;
    return h;
}

// A fixed name stands in when the application has no name, so no dialog is shown without a title.
QString appTitle() {
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Norvalith") : name;
}

// Scans in this fixed order rather than by bit value, so mbNo|mbYes (0x3) answers mrYes and
// mbNo|mbCancel answers mrNo; with no known bit the answer is mrOk.
int firstButton(int buttons) {
    static const std::pair<int, int> order[] = {
        {mbYes, mrYes},       {mbOK, mrOk}, {mbRetry, mrRetry},  {mbAbort, mrAbort},
        {mbIgnore, mrIgnore}, {mbNo, mrNo}, {mbCancel, mrCancel}};
    for (auto [b, r] : order)
        if (buttons & b)
            return r;
    return mrOk;
}

// A process started with NORVALITH_DIALOG_LOG writes each dialog to that file and answers it
// with its first button instead of waiting for a person (used to drive whole-program runs).
bool logToFile(const DialogRequest& r, DialogAnswer& answer) {
    // An unset or empty variable means real dialogs are shown.
    const QByteArray path = qgetenv("NORVALITH_DIALOG_LOG");
    if (path.isEmpty())
        return false;
    QFile f(QString::fromLocal8Bit(path));
    // If the file cannot be opened the line is lost, but the dialog is still answered below.
    if (f.open(QIODevice::Append)) {
        QString text = r.text;
        // Newlines are escaped so each dialog takes one line, for example "0|3|Disk full\nRetry?"
        // for an error message.
        text.replace(u'\n', QStringLiteral("\\n"));
        f.write((QString::number(int(r.kind)) + u'|' + QString::number(int(r.icon)) + u'|' + text +
                 u'\n')
                    .toUtf8());
    }
    // Every other kind is cancelled, so logged file, input and font dialogs give their callers
    // empty or unchanged values.
    answer.result = r.kind == DialogRequest::Message ? firstButton(r.buttons) : mrCancel;
    return true;
}

DialogAnswer showMessage(const DialogRequest& r) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(r.title);
    // Messages carry servers' replies and mails' texts: "<h1>" in them is text, not markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(r.text);
    switch (r.icon) {
    case MsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgIcon::Confirmation:
        box.setIcon(QMessageBox::Question);
        break;
    case MsgIcon::None:
        break;
    }
    // Each entry pairs a button bit with its Qt button and the result returned for it. Qt lays the
    // buttons out in its own order, not this one.
    static const std::tuple<int, QMessageBox::StandardButton, int> map[] = {
        {mbYes, QMessageBox::Yes, mrYes},
        {mbNo, QMessageBox::No, mrNo},
        {mbOK, QMessageBox::Ok, mrOk},
        {mbCancel, QMessageBox::Cancel, mrCancel},
        {mbAbort, QMessageBox::Abort, mrAbort},
        {mbRetry, QMessageBox::Retry, mrRetry},
        {mbIgnore, QMessageBox::Ignore, mrIgnore}};
    QMessageBox::StandardButtons buttons;
    for (auto [b, sb, mr] : map)
        if (r.buttons & b)
            buttons |= sb;
    // A mask with no known bit still shows an OK button, so the box can always be closed.
    box.setStandardButtons(buttons ? buttons : QMessageBox::Ok);
    const int clicked = box.exec();
    for (auto [b, sb, mr] : map)
        if (clicked == sb)
            return {mr, {}};
    // An exec value that matches no offered button reads as Cancel if offered, else No, else Ok.
    return {(r.buttons & mbCancel) ? mrCancel : (r.buttons & mbNo) ? mrNo : mrOk, {}};
}
} // namespace

void Dialogs::SetHandler(Handler h) {
    handler() = std::move(h);
}

// Only the last parentheses count. "Web Archive (*.mht *.mhtml)" gives "mht", while "All files
// (*)" and "(*.*)" fall back to defaultExt because "*" and "*.*" name no concrete extension.
QString Dialogs::EntrySuffix(const QString& entry, const QString& defaultExt) {
    const qsizetype open = entry.lastIndexOf(u'(');
    const qsizetype close = entry.lastIndexOf(u')');
    // A missing ")" gives -1, which is below open and is caught by the same test.
    if (open < 0 || close < open)
        return defaultExt;
    const QString first =
        entry.mid(open + 1, close - open - 1).split(u' ', Qt::SkipEmptyParts).value(0);
    if (!first.startsWith(QLatin1String("*.")))
        return defaultExt;
    const QString ext = first.mid(2);
    const bool concrete =
        !ext.isEmpty() && !ext.contains(u'*') && !ext.contains(u'?') && !ext.contains(u'[');
    return concrete ? ext : defaultExt;
}

DialogAnswer Dialogs::Show(const DialogRequest& request) {
    // A copy, so the title can be filled without touching the caller's request.
    DialogRequest r = request;
    if (r.title.isEmpty())
        r.title = appTitle();
    // A handler gets the request with its title filled, and neither the log nor any real dialog is
    // used.
    if (handler())
        return handler()(r);
    DialogAnswer answer;
    if (logToFile(r, answer))
        return answer;
    switch (r.kind) {
    case DialogRequest::Message:
        return showMessage(r);
    case DialogRequest::Input: {
        bool ok = false;
        const QString v = QInputDialog::getText(QApplication::activeWindow(), r.title, r.text,
                                                QLineEdit::Normal, r.value, &ok);
        return ok ? DialogAnswer{mrOk, v} : DialogAnswer{mrCancel, r.value};
    }
    case DialogRequest::OpenFile:
    case DialogRequest::SaveFile: {
        QString start = r.folder;
        if (!r.value.isEmpty())
            start = start.isEmpty() ? r.value : start + u'/' + QFileInfo(r.value).fileName();
        QFileDialog dlg(QApplication::activeWindow(), r.title, start, r.filter);
        if (r.kind == DialogRequest::OpenFile) {
            dlg.setAcceptMode(QFileDialog::AcceptOpen);
            dlg.setFileMode(QFileDialog::ExistingFile);
        } else {
            dlg.setAcceptMode(QFileDialog::AcceptSave);
            // The program asks about overwriting itself where it has to.
            dlg.setOption(QFileDialog::DontConfirmOverwrite);
        }
        // Split on Qt's own separator so that filterIndex 1 is filters[0]; an empty filter gives
        // one empty entry.
        const QStringList filters = r.filter.split(QStringLiteral(";;"));
        if (r.kind == DialogRequest::SaveFile && !r.defaultExt.isEmpty()) {
            // A bare name takes the extension of the type chosen, not always the default one.
            auto follow = [&dlg, &r](const QString& entry) {
                dlg.setDefaultSuffix(EntrySuffix(entry, r.defaultExt));
            };
            // An index outside the list passes an empty entry, for which EntrySuffix returns
            // defaultExt.
            follow(r.filterIndex >= 1 && r.filterIndex <= filters.size()
                       ? filters[r.filterIndex - 1]
                       : QString());
            // The dialog is the connection's context, so the lambda's references to dlg and r are
            // never used after this function returns.
            QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, follow);
        }
        if (r.filterIndex >= 1 && r.filterIndex <= filters.size())
            dlg.selectNameFilter(filters[r.filterIndex - 1]);
        // A rejected dialog and an accepted one with nothing selected both cancel, with an empty
        // value.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return {mrCancel, {}};
        DialogAnswer answer{mrOk, dlg.selectedFiles().constFirst()};
        // An entry not found in the list gives -1 + 1 = 0, the "does not say" value; the second
        // entry gives 2.
        answer.filterIndex = int(filters.indexOf(dlg.selectedNameFilter())) + 1;
        return answer;
    }
    case DialogRequest::Folder: {
        const QString folder =
            QFileDialog::getExistingDirectory(QApplication::activeWindow(), r.title, r.folder);
        // Qt returns an empty string on cancel, so an empty folder is read as a cancel.
        return folder.isEmpty() ? DialogAnswer{mrCancel, {}} : DialogAnswer{mrOk, folder};
    }
    case DialogRequest::Font: {
        bool ok = false;
        DialogAnswer answer{mrCancel, {}};
        // Qt returns a font even when cancelled; the result stays mrCancel unless ok is set.
        answer.font = QFontDialog::getFont(&ok, r.font, QApplication::activeWindow(), r.title);
        if (ok)
            answer.result = mrOk;
        return answer;
    }
    case DialogRequest::Color: {
        DialogAnswer answer{mrCancel, {}};
        answer.color = QColorDialog::getColor(r.color, QApplication::activeWindow(), r.title);
        // A cancelled colour dialog returns an invalid colour, which keeps mrCancel.
        if (answer.color.isValid())
            answer.result = mrOk;
        return answer;
    }
    case DialogRequest::Print: {
        // Without a printer nothing is shown and the answer is a cancel.
        if (!r.printer)
            return {mrCancel, {}};
        QPrintDialog dlg(r.printer, QApplication::activeWindow());
        dlg.setWindowTitle(r.title);
        return dlg.exec() == QDialog::Accepted ? DialogAnswer{mrOk, {}}
                                               : DialogAnswer{mrCancel, {}};
    }
    case DialogRequest::PageSetup: {
        if (!r.printer)
            return {mrCancel, {}};
        QPageSetupDialog dlg(r.printer, QApplication::activeWindow());
        dlg.setWindowTitle(r.title);
        return dlg.exec() == QDialog::Accepted ? DialogAnswer{mrOk, {}}
                                               : DialogAnswer{mrCancel, {}};
    }
    case DialogRequest::PrintPreview: {
        if (!r.printer || !r.paint)
            return {mrCancel, {}};
        QPrintPreviewDialog dlg(r.printer, QApplication::activeWindow());
        dlg.setWindowTitle(r.title);
        // The preview calls paint each time it needs the pages; the dialog as context ends the
        // connection with it.
        QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, r.paint);
        return dlg.exec() == QDialog::Accepted ? DialogAnswer{mrOk, {}}
                                               : DialogAnswer{mrCancel, {}};
    }
    }
    // Reached only by a kind outside the enum: the answer's result is mrNone.
    return {};
}

QString Dialogs::GetExistingDirectory(const QString& title, const QString& folder) {
    DialogRequest r;
    r.kind = DialogRequest::Folder;
    r.title = title;
    r.folder = folder;
    const DialogAnswer a = Show(r);
    // An accepted dialog with an empty folder still returns empty, the same as a cancel.
    return a.result == mrOk ? a.value : QString();
}

int Dialogs::MessageDlg(const QString& text, MsgIcon icon, int buttons) {
    DialogRequest r;
    r.text = text;
    r.icon = icon;
    r.buttons = buttons;
    return Show(r).result;
}

void Dialogs::ShowMessage(const QString& text) {
    MessageDlg(text, MsgIcon::None, mbOK);
}

void Dialogs::ShowError(const QString& text) {
    MessageDlg(text, MsgIcon::Error, mbOK);
}

bool Dialogs::InputQuery(const QString& title, const QString& prompt, QString& value) {
    DialogRequest r;
    r.kind = DialogRequest::Input;
    r.title = title;
    r.text = prompt;
    r.value = value;
    const DialogAnswer a = Show(r);
    // On cancel the caller's value is left as it was.
    if (a.result != mrOk)
        return false;
    value = a.value;
    return true;
}

namespace {
// Shared by the open and save forms; the open form passes no defaultExt, so no suffix is followed.
QString askFileName(DialogRequest::Kind kind, const QString& title, const QString& filter,
                    const QString& folder, const QString& fileName, const QString& defaultExt) {
    DialogRequest r;
    r.kind = kind;
    r.title = title;
    r.filter = filter;
    r.folder = folder;
    r.value = fileName;
    r.defaultExt = defaultExt;
    const DialogAnswer a = Dialogs::Show(r);
    return a.result == mrOk ? a.value : QString();
}
} // namespace

QString Dialogs::GetOpenFileName(const QString& title, const QString& filter, const QString& folder,
                                 const QString& fileName) {
    return askFileName(DialogRequest::OpenFile, title, filter, folder, fileName, {});
}

QString Dialogs::GetSaveFileName(const QString& title, const QString& filter, const QString& folder,
                                 const QString& fileName, const QString& defaultExt) {
    return askFileName(DialogRequest::SaveFile, title, filter, folder, fileName, defaultExt);
}

bool Dialogs::ExecPrintDialog(QPrinter* printer, const QString& title) {
    DialogRequest r;
    r.kind = DialogRequest::Print;
    r.title = title;
    r.printer = printer;
    return Show(r).result == mrOk;
}

bool Dialogs::ExecPageSetupDialog(QPrinter* printer, const QString& title) {
    DialogRequest r;
    r.kind = DialogRequest::PageSetup;
    r.title = title;
    r.printer = printer;
    return Show(r).result == mrOk;
}

bool Dialogs::ExecPrintPreview(QPrinter* printer, const std::function<void(QPrinter*)>& paint,
                               const QString& title) {
    DialogRequest r;
    r.kind = DialogRequest::PrintPreview;
    r.title = title;
    r.printer = printer;
    r.paint = paint;
    return Show(r).result == mrOk;
}

bool Dialogs::ExecFontDialog(QFont& font, const QString& title) {
    DialogRequest r;
    r.kind = DialogRequest::Font;
    r.title = title;
    r.font = font;
    const DialogAnswer a = Show(r);
    if (a.result != mrOk)
        return false;
    font = a.font;
    return true;
}

bool Dialogs::ExecColorDialog(QColor& color, const QString& title) {
    DialogRequest r;
    r.kind = DialogRequest::Color;
    r.title = title;
    r.color = color;
    const DialogAnswer a = Show(r);
    // Validity is checked again because a handler may answer mrOk with an invalid colour.
    if (a.result != mrOk || !a.color.isValid())
        return false;
    color = a.color;
    return true;
}

} // namespace platform
