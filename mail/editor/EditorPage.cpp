// The message editor's page: its toolbar with the font and size boxes and their previews, the
// editor with its popup menu, and the commands that change the text's style.
#include "Application.h"
#include "Dialogs.h"
#include "window/MailWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using platform::Dialogs;

namespace {

// Sizes beyond what the document formats hold (1638 points) are not offered to a style.
constexpr int kMaxFontSize = 1638;
// The editor's "cream" of its preview panels.
const QColor kCream(255, 251, 240);

// Sets a flag for the length of a scope.
class TFlagScope {
public:
    // Remembers the flag's value before setting it and puts that value back on exit, so a scope
    // nested inside another on the same flag leaves it true when the inner one ends. The
    // referenced bool must outlive the scope.
    explicit TFlagScope(bool& flag) : FFlag(flag), FOld(flag) { FFlag = true; }
    ~TFlagScope() { FFlag = FOld; }

private:
    bool& FFlag;
    bool FOld;
};

// The toolbar's glyphs, drawn here so that they read the same on every desktop.
enum class Glyph { New, Open, Image, Line, Bold, Italic, Underline, Font, Save, Print };

// Paints each glyph on a transparent 20 by 20 pixmap, the icon size the toolbar is given, so the
// icon is shown unscaled. Edges sit on half pixels, where an antialiased 1.2 pixel pen draws
// sharper lines than it does on whole pixels.
QIcon DrawGlyph(Glyph g) {
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(40, 40, 40);
    p.setPen(QPen(ink, 1.2));
    // Draws one character centred in the whole 20 pixel square, in a 15 pixel serif with the
    // emphasis its button stands for.
    auto letter = [&](const QString& text, bool bold, bool italic, bool underline) {
        QFont f(QStringLiteral("Serif"));
        f.setPixelSize(15);
        f.setBold(bold);
        f.setItalic(italic);
        f.setUnderline(underline);
        p.setFont(f);
        p.drawText(QRect(0, 0, 20, 20), Qt::AlignCenter, text);
    };
    // A sheet with a folded corner: the outline cuts the top right corner from (12.5, 2.5) to (16,
    // 6), and the two lines then draw the fold's inner edges.
    auto page = [&] {
        QPainterPath path;
        path.moveTo(5, 2.5);
        path.lineTo(12.5, 2.5);
        path.lineTo(16, 6);
        path.lineTo(16, 17.5);
        path.lineTo(5, 17.5);
        path.closeSubpath();
        p.setBrush(Qt::white);
        p.drawPath(path);
        p.drawLine(QPointF(12.5, 2.5), QPointF(12.5, 6));
        p.drawLine(QPointF(12.5, 6), QPointF(16, 6));
    };
    switch (g) {
    case Glyph::New:
        page();
        break;
    // A folder: a yellow body with a small tab drawn on its top left edge.
    case Glyph::Open:
        p.setBrush(QColor(240, 200, 90));
        p.drawRect(QRectF(2.5, 6.5, 15, 10));
        p.drawRect(QRectF(2.5, 4.5, 6, 2));
        break;
    // A picture: a pale sky, a green range of hills along the bottom, and a sun at the upper
    // right.
    case Glyph::Image:
        p.setBrush(QColor(200, 225, 250));
        p.drawRect(QRectF(2.5, 3.5, 15, 13));
        p.setBrush(QColor(80, 160, 80));
        p.drawPolygon(QPolygonF{QPointF(3, 16), QPointF(8, 9), QPointF(12, 14), QPointF(14, 11),
                                QPointF(17, 16)});
        p.setBrush(QColor(250, 200, 40));
        p.drawEllipse(QPointF(13.5, 7), 1.8, 1.8);
        break;
    case Glyph::Line:
        p.setPen(QPen(ink, 2));
        p.drawLine(QPointF(2, 10), QPointF(18, 10));
        p.setPen(QPen(QColor(150, 150, 150), 1));
        p.drawLine(QPointF(4, 5), QPointF(16, 5));
        p.drawLine(QPointF(4, 15), QPointF(16, 15));
        break;
    case Glyph::Bold:
        letter(QStringLiteral("B"), true, false, false);
        break;
    case Glyph::Italic:
        letter(QStringLiteral("I"), false, true, false);
        break;
    case Glyph::Underline:
        letter(QStringLiteral("U"), false, false, true);
        break;
    // A bold A with a 2 pixel red bar across the foot of the square.
    case Glyph::Font:
        letter(QStringLiteral("A"), true, false, false);
        p.setPen(QPen(QColor(200, 30, 30), 2));
        p.drawLine(QPointF(4, 18), QPointF(16, 18));
        break;
    // A blue square with two white rectangles, one at the top edge and one at the bottom edge.
    case Glyph::Save:
        p.setBrush(QColor(70, 110, 180));
        p.drawRect(QRectF(2.5, 2.5, 15, 15));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5.5, 2.5, 9, 6));
        p.drawRect(QRectF(5.5, 11.5, 9, 6));
        break;
    // A grey printer body with a white sheet going in at the top and one coming out at the bottom.
    case Glyph::Print:
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5.5, 2.5, 9, 6));
        p.setBrush(QColor(160, 160, 160));
        p.drawRect(QRectF(2.5, 8.5, 15, 7));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5.5, 12.5, 9, 5));
        break;
    }
    return QIcon(pm);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Controls

int TEditorComboBox::HighlightedIndex() const {
    // A closed list answers -1 even though its view still keeps the last current index, so the
    // preview timers do nothing once the list has closed.
    if (!FDropped)
        return -1;
    const QModelIndex index = view()->currentIndex();
    return index.isValid() ? index.row() : -1;
}

// The base class opens the popup first and the flag is set after it, so OnDropDown runs with the
// flag already set and a preview timer it starts can read the highlighted entry at once.
void TEditorComboBox::showPopup() {
    QComboBox::showPopup();
    FDropped = true;
    if (OnDropDown)
        OnDropDown();
}

// The flag is read and cleared before the callback, so OnCloseUp runs once for each drop-down,
// even if hidePopup is called again while the list is closed.
void TEditorComboBox::hidePopup() {
    QComboBox::hidePopup();
    const bool dropped = FDropped;
    FDropped = false;
    if (dropped && OnCloseUp)
        OnCloseUp();
}

// The dialog offers 13 pixel Arial until btnFontClick replaces it with the font of the current
// text style.
TFontDialog::TFontDialog() : Font(QStringLiteral("Arial")) {
    Font.setPixelSize(13);
}

// Returns what the platform dialog returns. Font is handed to it, and btnFontClick and
// txtBodyStyleConversion both read Font afterwards.
bool TFontDialog::Execute() {
    return Dialogs::ExecFontDialog(Font);
}

// Returns what the platform dialog returns. Background1Click reads Color only when this returns
// true.
bool TColorDialog::Execute() {
    return Dialogs::ExecColorDialog(Color);
}

// ---------------------------------------------------------------------------------------------
// The page

void TMainForm::buildEditorPage() {
    // The page is one column with no margins and no spacing: the toolbar on top and the tab widget
    // below it, and the tab widget takes all of the extra height through its stretch of 1.
    auto* column = new QVBoxLayout(tsMsgEditor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    AdvToolBar2 = new QToolBar(tsMsgEditor);
    AdvToolBar2->setObjectName(QStringLiteral("AdvToolBar2"));
    AdvToolBar2->setIconSize(QSize(20, 20));
    column->addWidget(AdvToolBar2);
    // Builds one auto-raised toolbar button with its hint as the tooltip. Its handler runs inside
    // platform::Guard, and a null handler leaves the button with no click wired.
    auto button = [&](const char* name, const QString& hint, Glyph glyph,
                      void (TMainForm::*handler)()) {
        auto* b = new QToolButton(AdvToolBar2);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        b->setIcon(DrawGlyph(glyph));
        b->setAutoRaise(true);
        AdvToolBar2->addWidget(b);
        if (handler)
            connect(b, &QToolButton::clicked, this,
                    [this, handler] { platform::Guard([&] { (this->*handler)(); }); });
        return b;
    };
    // "New" runs what "New Message" runs; "Send " is wired by the compose commands.
    NewBtn = button("NewBtn", QStringLiteral("New"), Glyph::New, &TMainForm::btnNewClick);
    btnOpen = button("btnOpen", QStringLiteral("Open File"), Glyph::Open, &TMainForm::btnOpenClick);
    btnImage =
        button("btnImage", QStringLiteral("Insert Image"), Glyph::Image, &TMainForm::btnImageClick);
    btnLine =
        button("btnLine", QStringLiteral("Break line"), Glyph::Line, &TMainForm::btnLineClick);
    AdvToolBar2->addSeparator();
    btnBold = button("btnBold", QStringLiteral("Bold"), Glyph::Bold, &TMainForm::btnBoldClick);
    btnItalic =
        button("btnItalic", QStringLiteral("Italic"), Glyph::Italic, &TMainForm::btnItalicClick);
    btnUnderline = button("btnUnderline", QStringLiteral("Underline"), Glyph::Underline,
                          &TMainForm::btnUnderlineClick);
    // Toggles: a click flips the pressed state before the click is handled.
    for (QToolButton* b : {btnBold, btnItalic, btnUnderline})
        b->setCheckable(true);
    // btnFont opens the font dialog; the font it chooses is applied through the style conversion.
    btnFont = button("btnFont", QStringLiteral("Font"), Glyph::Font, &TMainForm::btnFontClick);
    AdvToolBar2->addSeparator();
    btnSave = button("btnSave", QStringLiteral("Save"), Glyph::Save, &TMainForm::btnSaveClick);
    btnPrint = button("btnPrint", QStringLiteral("Print"), Glyph::Print, &TMainForm::btnPrintClick);
    AdvToolBar2->addSeparator();

    // Both lists are editable with NoInsert, so typed text is never added as an entry, and the
    // shown text can name a font or size that the list does not hold.
    FontList = new TEditorComboBox(AdvToolBar2);
    FontList->setObjectName(QStringLiteral("FontList"));
    FontList->setEditable(true);
    FontList->setInsertPolicy(QComboBox::NoInsert);
    FontList->setMinimumWidth(180);
    FontList->setMaxVisibleItems(16);
    FontList->setToolTip(QStringLiteral("Font"));
    FontList->setStatusTip(QStringLiteral("Changes the font of the selection"));
    AdvToolBar2->addWidget(FontList);
    SizeList = new TEditorComboBox(AdvToolBar2);
    SizeList->setObjectName(QStringLiteral("SizeList"));
    SizeList->setEditable(true);
    SizeList->setInsertPolicy(QComboBox::NoInsert);
    SizeList->setMinimumWidth(60);
    SizeList->setMaxVisibleItems(16);
    // The offered sizes. The box starts at 12, though a style's own size replaces that text as
    // soon as txtBodyCurTextStyleChanged runs.
    SizeList->addItems(
        {QStringLiteral("8"), QStringLiteral("9"), QStringLiteral("10"), QStringLiteral("11"),
         QStringLiteral("12"), QStringLiteral("14"), QStringLiteral("16"), QStringLiteral("18"),
         QStringLiteral("20"), QStringLiteral("22"), QStringLiteral("24"), QStringLiteral("26"),
         QStringLiteral("28"), QStringLiteral("36"), QStringLiteral("48"), QStringLiteral("72")});
    SizeList->setCurrentIndex(SizeList->findText(QStringLiteral("12")));
    SizeList->setToolTip(QStringLiteral("Font Size"));
    SizeList->setStatusTip(QStringLiteral("Changes the font size of the selection"));
    AdvToolBar2->addWidget(SizeList);
    AdvToolBar2->addSeparator();
    // Built apart from the button helper: it shows its text beside a standard arrow icon, and no
    // click is wired here.
    btnSend = new QToolButton(AdvToolBar2);
    btnSend->setObjectName(QStringLiteral("btnSend"));
    btnSend->setText(QStringLiteral("Send "));
    btnSend->setToolTip(QStringLiteral("Character Map"));
    btnSend->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    btnSend->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnSend->setAutoRaise(true);
    AdvToolBar2->addWidget(btnSend);

    // The editor lives on an "Editor" tab of its own, without a frame, and fills that tab.
    PageControl3 = new QTabWidget(tsMsgEditor);
    PageControl3->setObjectName(QStringLiteral("PageControl3"));
    column->addWidget(PageControl3, 1);
    auto* editorTab = new QWidget(PageControl3);
    PageControl3->addTab(editorTab, QStringLiteral("Editor"));
    auto* editorColumn = new QVBoxLayout(editorTab);
    editorColumn->setContentsMargins(0, 0, 0, 0);
    txtBody = new platform::TRichViewEdit(editorTab);
    txtBody->setObjectName(QStringLiteral("txtBody"));
    txtBody->setFrameShape(QFrame::NoFrame);
    editorColumn->addWidget(txtBody);
    // OnChange and OnCurTextStyleChanged run inside platform::Guard. OnStyleConversion is called
    // directly because it hands its result back through newStyleNo.
    txtBody->OnChange = [this] { platform::Guard([&] { txtBodyChange(); }); };
    txtBody->OnCurTextStyleChanged = [this] {
        platform::Guard([&] { txtBodyCurTextStyleChanged(); });
    };
    txtBody->OnStyleConversion = [this](int styleNo, int userData, bool appliedToText,
                                        int& newStyleNo) {
        txtBodyStyleConversion(styleNo, userData, appliedToText, newStyleNo);
    };
    // The HTML importer and the printer both work on txtBody; btnPrintClick binds the printer to
    // it again before each print.
    RvHtmlImporter1.RichView = txtBody;
    RVPrint1.AssignSource(txtBody);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // Each popup menu entry gets an object name and runs its handler inside platform::Guard.
    auto item = [this](const char* name, const QString& caption, void (TMainForm::*handler)()) {
        QAction* a = PopupMenu1->addAction(caption);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this,
                [this, handler] { platform::Guard([&] { (this->*handler)(); }); });
    };
    item("Open1", QStringLiteral("Open"), &TMainForm::Open1Click);
    item("InsertImage1", QStringLiteral("Insert Image"), &TMainForm::InsertImage1Click);
    PopupMenu1->addSeparator();
    item("Save1", QStringLiteral("Save"), &TMainForm::Save1Click);
    PopupMenu1->addSeparator();
    item("Paste1", QStringLiteral("Paste"), &TMainForm::Paste1Click);
    item("Copy1", QStringLiteral("Copy"), &TMainForm::Copy1Click);
    item("Cut1", QStringLiteral("Cut"), &TMainForm::Cut1Click);
    item("Delete1", QStringLiteral("Delete"), &TMainForm::Delete1Click);
    PopupMenu1->addSeparator();
    item("Redo1", QStringLiteral("Redo"), &TMainForm::Redo1Click);
    item("Undo1", QStringLiteral("Undo"), &TMainForm::Undo1Click);
    PopupMenu1->addSeparator();
    item("SelectAll1", QStringLiteral("Select All"), &TMainForm::SelectAll1Click);
    PopupMenu1->addSeparator();
    item("Background1", QStringLiteral("Background"), &TMainForm::Background1Click);
    // The menu opens at the point of the request, mapped from the viewport, the widget whose
    // coordinates a scroll area's context menu request reports.
    txtBody->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(txtBody, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenu1->popup(txtBody->viewport()->mapToGlobal(pos));
    });

    // The previews: panels of the window beside the dropped-down lists.
    auto panel = [this](const char* name, QSize size) {
        // The panels are children of the window rather than of the lists, so they can stand beside
        // a dropped-down list. They stay hidden until a drop-down, and they fill their background
        // with cream from their own palette.
        auto* f = new QFrame(this);
        f->setObjectName(QLatin1String(name));
        f->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        f->setLineWidth(1);
        f->setAutoFillBackground(true);
        QPalette pal = f->palette();
        pal.setColor(QPalette::Window, kCream);
        f->setPalette(pal);
        f->resize(size);
        f->hide();
        return f;
    };
    // The label is sized to its text right away, so the placement code below works with its real
    // height.
    auto label = [](QFrame* parent, const char* name, const QString& caption, QFont font) {
        auto* l = new QLabel(caption, parent);
        l->setObjectName(QLatin1String(name));
        l->setFont(font);
        l->adjustSize();
        return l;
    };
    // The font preview is 136 by 49 pixels with its label centred on the height; a label 25 pixels
    // tall, for example, sits at y (49 - 25) / 2 = 12.
    FontPanel = panel("FontPanel", QSize(136, 49));
    QFont sampleFont(QStringLiteral("MS Sans Serif"));
    sampleFont.setPixelSize(20);
    FontLabel = label(FontPanel, "FontLabel", QStringLiteral("Sample Text"), sampleFont);
    FontLabel->move(12, (FontPanel->height() - FontLabel->height()) / 2);
    // The size preview starts at 48 by 39 pixels; SizeTimerTimer fits it to the highlighted size
    // from then on.
    SizePanel = panel("SizePanel", QSize(48, 39));
    QFont sizeFont(QStringLiteral("Times New Roman"));
    sizeFont.setPixelSize(18);
    SizeLabel = label(SizePanel, "SizeLabel", QStringLiteral("Size"), sizeFont);
    SizeLabel->move(6, 5);
    // A 1 ms timer polls the highlighted entry while its list is dropped down. The drop-down
    // handlers start it and the close-up handlers stop it, so it runs only while a list is open.
    auto timer = [this](const char* name, void (TMainForm::*handler)()) {
        auto* t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(1);
        connect(t, &QTimer::timeout, this,
                [this, handler] { platform::Guard([&] { (this->*handler)(); }); });
        return t;
    };
    FontTimer = timer("FontTimer", &TMainForm::FontTimerTimer);
    SizeTimer = timer("SizeTimer", &TMainForm::SizeTimerTimer);

    // What the user does, never what the program shows: picking an entry (the shown one too)
    // or pressing Enter. A size is applied once it is typed whole: applying each digit would
    // set size 1 and take the focus to the editor, where the next digit replaces the selection.
    connect(FontList, &QComboBox::activated, this,
            [this] { platform::Guard([&] { FontListChange(); }); });
    connect(SizeList, &QComboBox::activated, this,
            [this] { platform::Guard([&] { SizeListChange(); }); });
    // A size that is not in the list, such as 13, reaches SizeListChange only through this Enter.
    connect(SizeList->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        // A size of the list has just been picked by the same Enter (activated).
        if (SizeList->findText(SizeList->currentText()) < 0)
            platform::Guard([&] { SizeListChange(); });
    });
    // The drop-down and close-up callbacks show or hide the previews and start or stop their
    // timers.
    FontList->OnDropDown = [this] { platform::Guard([&] { FontListDropDown(); }); };
    FontList->OnCloseUp = [this] { platform::Guard([&] { FontListCloseUp(); }); };
    SizeList->OnDropDown = [this] { platform::Guard([&] { SizeListDropDown(); }); };
    SizeList->OnCloseUp = [this] { platform::Guard([&] { SizeListCloseUp(); }); };

    // Arial is chosen with signals blocked, so choosing it at start-up applies nothing to the
    // text. MatchFixedString compares without case.
    FillFontList();
    {
        const QSignalBlocker block(FontList);
        FontList->setCurrentIndex(
            FontList->findText(QStringLiteral("Arial"), Qt::MatchFixedString));
        FontList->setEditText(QStringLiteral("Arial"));
    }
}

// Fills the list with the system's families, leaving out the private ones and sorting them without
// regard to case.
void TMainForm::FillFontList() {
    QStringList fonts;
    for (const QString& family : QFontDatabase::families())
        if (!QFontDatabase::isPrivateFamily(family))
            fonts.append(family);
    fonts.sort(Qt::CaseInsensitive);
    fonts.removeDuplicates();
    // The list is filled anew; the text in the box stays.
    const QSignalBlocker block(FontList);
    const QString text = FontList->currentText();
    FontList->clear();
    FontList->addItems(fonts);
    // If the old text is not among the new entries, findText gives -1 and no entry is selected,
    // but setEditText still shows the old name.
    FontList->setCurrentIndex(FontList->findText(text, Qt::MatchFixedString));
    FontList->setEditText(text);
}

// ---------------------------------------------------------------------------------------------
// Styles

void TMainForm::txtBodyStyleConversion(int StyleNo, int UserData, bool, int& NewStyleNo) {
    // Gathers every value of the toolbar and the font dialog for each conversion. Bold, italic and
    // underline are read from the toggles after a click has already flipped them, so they hold the
    // new state. The number that ConvertTextStyle returns for StyleNo and UserData becomes
    // NewStyleNo.
    platform::TRVStyleConversionValues values;
    values.Bold = btnBold->isChecked();
    values.Italic = btnItalic->isChecked();
    values.Underline = btnUnderline->isChecked();
    values.FontName = FEditorFontName;
    values.Font = FontDialog1.Font;
    values.FontSize = FEditorFontSize;
    NewStyleNo = txtBody->Style().ConvertTextStyle(StyleNo, UserData, values);
}

// IgnoreChanges stays set for the whole update, so FontListChange and SizeListChange apply nothing
// if they are reached meanwhile. The signal blockers below keep the lists quiet as well.
void TMainForm::txtBodyCurTextStyleChanged() {
    const TFlagScope ignore(IgnoreChanges);
    const int no = txtBody->CurTextStyleNo();
    StatusPanels[1]->setText(QStringLiteral("Style : ") + QString::number(no));
    // ValidTextStyle is applied to the current number before it indexes TextStyles.
    const platform::TFontInfo& style =
        txtBody->Style().TextStyles[txtBody->Style().ValidTextStyle(no)];
    {
        // Shown, not applied.
        const QSignalBlocker blockFonts(FontList);
        const QSignalBlocker blockSizes(SizeList);
        const int font = FontList->findText(style.FontName, Qt::MatchFixedString);
        FontList->setCurrentIndex(font);
        // A font the system lacks selects no entry, but the box still names it.
        if (font < 0)
            FontList->setEditText(style.FontName);
        // The style's size is shown as text, so a size that is not in the list, such as 13, is
        // still shown.
        SizeList->setEditText(QString::number(style.Size));
    }
    // setChecked changes the toggles without a click, so no style conversion follows.
    btnBold->setChecked(style.Bold);
    btnItalic->setChecked(style.Italic);
    btnUnderline->setChecked(style.Underline);
}

// The panel shows "Modified"; SaveDocument clears it after a successful save.
void TMainForm::txtBodyChange() {
    StatusPanels[0]->setText(QStringLiteral("Modified"));
}

void TMainForm::btnBoldClick() {
    txtBody->ApplyStyleConversion(platform::rvscBold);
}

void TMainForm::btnItalicClick() {
    txtBody->ApplyStyleConversion(platform::rvscItalic);
}

void TMainForm::btnUnderlineClick() {
    txtBody->ApplyStyleConversion(platform::rvscUnderline);
}

// The dialog starts at the current style's font; if the user accepts, the conversion reads
// FontDialog1.Font.
void TMainForm::btnFontClick() {
    const int no = txtBody->Style().ValidTextStyle(txtBody->CurTextStyleNo());
    FontDialog1.Font = txtBody->Style().TextStyles[no].Font();
    if (FontDialog1.Execute())
        txtBody->ApplyStyleConversion(platform::rvscFont);
}

// A name is applied only when it matches an entry of the list, so a name the system lacks is not
// applied. Either way the focus goes back to the editor, but only while the window is visible.
void TMainForm::FontListChange() {
    if (FontList->currentIndex() >= 0 && !IgnoreChanges) {
        FEditorFontName = FontList->currentText();
        txtBody->ApplyStyleConversion(platform::rvscFontName);
    }
    if (isVisible())
        txtBody->setFocus();
}

// Text that is not a number applies size 10, and a number is clamped to the range 1 to
// kMaxFontSize. For example "abc" applies 10, "2000" applies 1638 and "0" applies 1. Empty text
// applies nothing.
void TMainForm::SizeListChange() {
    const QString text = SizeList->currentText();
    if (!text.isEmpty() && !IgnoreChanges) {
        bool ok = false;
        const int size = text.toInt(&ok);
        FEditorFontSize = ok ? qBound(1, size, kMaxFontSize) : 10;
        txtBody->ApplyStyleConversion(platform::rvscFontSize);
    }
    if (isVisible())
        txtBody->setFocus();
}

// ---------------------------------------------------------------------------------------------
// Previews

namespace {
// A preview panel beside a dropped-down list, inside the window.
void PlaceBeside(QWidget* window, QFrame* panel, QComboBox* list) {
    // The list's view belongs to a popup window. While that popup is visible the panel goes 4
    // pixels to the right of its top right corner; otherwise it goes at the list's bottom right
    // corner.
    const QWidget* popup = list->view()->window();
    const QPoint topRight =
        window->mapFromGlobal(popup->isVisible() ? popup->geometry().topRight() + QPoint(4, 0)
                                                 : list->mapToGlobal(list->rect().bottomRight()));
    // Keeps the panel inside the window. For example, with a window 800 pixels wide and a 136
    // pixel panel, an x of 750 becomes 664. A panel wider than the window goes to 0.
    panel->move(qBound(0, topRight.x(), qMax(0, window->width() - panel->width())),
                qBound(0, topRight.y(), qMax(0, window->height() - panel->height())));
    // The panel is raised so that sibling widgets of the window do not cover it.
    panel->raise();
}
} // namespace

// The panel is placed before it is shown, and the timer starts only after both.
void TMainForm::FontListDropDown() {
    PlaceBeside(this, FontPanel, FontList);
    FontPanel->show();
    FontTimer->start();
}

void TMainForm::FontListCloseUp() {
    FontPanel->hide();
    FontTimer->stop();
}

// Each tick shows the sample in the highlighted family. The panel's width follows the label plus
// 25 pixels, and its height stays 49.
void TMainForm::FontTimerTimer() {
    const int index = FontList->HighlightedIndex();
    if (index < 0)
        return;
    QFont f = FontLabel->font();
    f.setFamily(FontList->itemText(index));
    FontLabel->setFont(f);
    FontLabel->adjustSize();
    FontPanel->resize(FontLabel->width() + 25, FontPanel->height());
}

void TMainForm::SizeListDropDown() {
    PlaceBeside(this, SizePanel, SizeList);
    SizePanel->show();
    SizeTimer->start();
}

void TMainForm::SizeListCloseUp() {
    SizePanel->hide();
    SizeTimer->stop();
}

// Each tick shows the highlighted size in points, clamped to the range 1 to kMaxFontSize, so an
// entry of "72" gives 72 points. The panel fits the label with 12 pixels of width and 10 of height
// to spare.
void TMainForm::SizeTimerTimer() {
    const int index = SizeList->HighlightedIndex();
    if (index < 0)
        return;
    QFont f = SizeLabel->font();
    f.setPointSize(qBound(1, SizeList->itemText(index).toInt(), kMaxFontSize));
    SizeLabel->setFont(f);
    SizeLabel->adjustSize();
    SizePanel->resize(SizeLabel->width() + 12, SizeLabel->height() + 10);
}

// ---------------------------------------------------------------------------------------------
// Editing commands of the popup menu

void TMainForm::InsertImage1Click() {
    // PasteBitmap is called with true.
    txtBody->PasteBitmap(true);
}

void TMainForm::btnLineClick() {
    txtBody->InsertBreak(1, QColor());
}

void TMainForm::Paste1Click() {
    txtBody->PasteTextW();
}

void TMainForm::Copy1Click() {
    txtBody->CopyTextW();
}

void TMainForm::Cut1Click() {
    // Cut is a copy followed by deleting the selection; if the copy did not come first, the text
    // would be lost.
    txtBody->CopyTextW();
    txtBody->DeleteSelection();
}

void TMainForm::Delete1Click() {
    txtBody->DeleteSelection();
}

void TMainForm::Redo1Click() {
    txtBody->redo();
}

void TMainForm::Undo1Click() {
    txtBody->undo();
}

void TMainForm::SelectAll1Click() {
    // The editor gets the focus and its viewport is repainted, so the selection shows even when
    // the command came from the menu.
    txtBody->selectAll();
    txtBody->setFocus();
    txtBody->viewport()->update();
}

void TMainForm::Background1Click() {
    // The background changes only when the colour dialog is accepted.
    if (ColorDialog1.Execute())
        txtBody->SetBackgroundColor(ColorDialog1.Color);
}
