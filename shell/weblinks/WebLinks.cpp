/*
 * Shows a list of web addresses, one per line, in a plain-text editor that colours markup and
 * addresses as each line is drawn. Its context menu prints the list, saves it as RTF, selects all
 * or copies. A double click copies the caret line, puts it in the main window's search box and
 * opens it in a new tab. Each menu and double-click handler runs inside platform::Guard, and a
 * failure is thrown as std::runtime_error.
 */
#include "WebLinks.h"

#include "Application.h"
#include "Dialogs.h"
#include "MainWindow.h"
#include "RtfWriter.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

using platform::Dialogs;

namespace {
// Shared by the editor and the RTF writer, so a saved file uses the font shown on screen.
const QString kFontName = QStringLiteral("Tahoma");
constexpr int kFontSize = 8;

// Web addresses in blue and underlined, HTML and XML markup in maroon.
class TLinkHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString& text) override {
        static const QRegularExpression markup(QStringLiteral("<[^<>]+>"));
        static const QRegularExpression address(
            QStringLiteral("\\b(?:[a-z][a-z0-9+.-]*://|www\\.|mailto:)[^\\s<>\"]+"),
            QRegularExpression::CaseInsensitiveOption);
        QTextCharFormat tag;
        tag.setForeground(QColor(128, 0, 0));
        for (auto it = markup.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            setFormat(int(m.capturedStart()), int(m.capturedLength()), tag);
        }
        QTextCharFormat link;
        link.setForeground(Qt::blue);
        link.setFontUnderline(true);
        for (auto it = address.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            setFormat(int(m.capturedStart()), int(m.capturedLength()), link);
        }
    }
};
} // namespace

TRichEditWB::TRichEditWB(QWidget* parent) : QTextEdit(parent) {
    // Pasted rich text arrives as plain text.
    setAcceptRichText(false);
    // No wrapping, so each address is exactly one block and one screen line.
    setLineWrapMode(QTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont f(kFontName);
    f.setPointSize(kFontSize);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::Text, Qt::black);
    setPalette(p);
    // The highlighter is parented to the document, which owns it.
    new TLinkHighlighter(document());
}

int TRichEditWB::CaretLine() const {
    // Blocks are the '\n'-separated lines, counted from 0.
    return textCursor().blockNumber();
}

void TRichEditWB::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base handler runs first, so the caret and selection are already placed when OnDblClick
    // reads them.
    QTextEdit::mouseDoubleClickEvent(event);
    if (OnDblClick)
        OnDblClick();
}

TfrmWebLinks::TfrmWebLinks(TfrmMain* main, QWidget* parent) : QWidget(parent), FMain(main) {
    setObjectName(QStringLiteral("frmWebLinks"));
    setWindowTitle(QStringLiteral("Web Links"));
    setWindowFlag(Qt::FramelessWindowHint);
    resize(636, 421);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    RichEditWB1 = new TRichEditWB(this);
    RichEditWB1->setObjectName(QStringLiteral("RichEditWB1"));
    layout->addWidget(RichEditWB1);

    pmRichEdit = new QMenu(this);
    pmRichEdit->setObjectName(QStringLiteral("pmRichEdit"));
    // Adds one menu action and connects it to a member handler run inside platform::Guard.
    auto item = [this](const char* name, const QString& caption, void (TfrmWebLinks::*handler)()) {
        QAction* a = pmRichEdit->addAction(caption);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this,
                [this, handler] { platform::Guard([&] { (this->*handler)(); }); });
    };
    item("Print1", QStringLiteral("Print"), &TfrmWebLinks::Print1Click);
    pmRichEdit->addSeparator();
    item("FileSaveAs", QStringLiteral("File Save As"), &TfrmWebLinks::FileSaveAsClick);
    pmRichEdit->addSeparator();
    item("SelectAll1", QStringLiteral("Select All"), &TfrmWebLinks::SelectAll1Click);
    item("Copy1", QStringLiteral("Copy"), &TfrmWebLinks::Copy1Click);
    RichEditWB1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(RichEditWB1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // For a scroll area the requested position is in viewport coordinates, so the menu is
        // placed from the viewport.
        pmRichEdit->popup(RichEditWB1->viewport()->mapToGlobal(pos));
    });
    RichEditWB1->OnDblClick = [this] { platform::Guard([&] { RichEditWB1DblClick(); }); };
}

void TfrmWebLinks::SetLinks(const QStringList& links) {
    RichEditWB1->setPlainText(links.join(u'\n'));
}

QStringList TfrmWebLinks::Lines() const {
    const QString text = RichEditWB1->toPlainText();
    // Empty text gives an empty list rather than a single empty line.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

void TfrmWebLinks::Print1Click() {
    QPrinter printer(QPrinter::HighResolution);
    // A cancelled print dialog prints nothing.
    if (!Dialogs::ExecPrintDialog(&printer))
        return;
    printer.setDocName(FFileName);
    RichEditWB1->print(&printer);
    // Only a printer left in the error state counts as a failure.
    if (printer.printerState() == QPrinter::Error)
        throw std::runtime_error("The list could not be printed");
}

void TfrmWebLinks::FileSaveAsClick() {
    const QString name =
        Dialogs::GetSaveFileName(QStringLiteral("Save As"), QStringLiteral("rtf file (*.rtf)"));
    // An empty name means the dialog was cancelled.
    if (name.isEmpty())
        return;
    if (QFileInfo::exists(name) &&
        Dialogs::MessageDlg(QStringLiteral("Overwrite Existing File?"),
                            platform::MsgIcon::Confirmation,
                            platform::mbYes | platform::mbNo) != platform::mrYes)
        return;
    // Rich text whatever extension the name has.
    QSaveFile file(name);
    // QSaveFile writes to a temporary file and replaces the target only on commit. A failure at
    // open, write or commit leaves any existing file as it was and throws with the name and the
    // reason.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(platform::RtfDocument(RichEditWB1->toPlainText(), kFontName, kFontSize)) < 0 ||
        !file.commit())
        throw std::runtime_error(
            QStringLiteral("Cannot save \"%1\". %2").arg(name, file.errorString()).toStdString());
    // Marks the text as unmodified only after a successful commit.
    RichEditWB1->document()->setModified(false);
}

void TfrmWebLinks::SelectAll1Click() {
    RichEditWB1->selectAll();
}

void TfrmWebLinks::Copy1Click() {
    RichEditWB1->copy();
}

void TfrmWebLinks::RichEditWB1DblClick() {
    if (!FMain)
        return;
    // The caret line's own text, without its line break. An empty line names no address, so
    // no tab opens and nothing is navigated to.
    QTextCursor line = RichEditWB1->textCursor();
    // Leading and trailing spaces are trimmed before the line is used.
    const QString address = line.block().text().trimmed();
    if (address.isEmpty())
        return;
    // Show the line as taken: from its start to the start of the next line (or the text's end).
    line.movePosition(QTextCursor::StartOfBlock);
    // NextBlock fails on the last line, so the selection ends at that line's end instead.
    if (!line.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor))
        line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    RichEditWB1->setTextCursor(line);
    QGuiApplication::clipboard()->setText(address);
    // The search box shows the address taken, as the address box does.
    FMain->edSearch->setText(address);
    // The address is turned into a URL by TEmbeddedWB::AddressToUrl before it is opened.
    FMain->NavigateInNewTab(TEmbeddedWB::AddressToUrl(address));
}
