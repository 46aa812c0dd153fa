/*
 * Builds the frameless About dialog and the system report shown on its System page. Every value
 * comes from a TSystemFacts object, either passed in or created when none is given. The helpers in
 * the unnamed namespace turn each fact into a labelled line and write "unknown" when a fact is
 * missing. The constructor lays out the caption bar, the text beside the picture, and a two-page
 * tab control, then calls FormCreate. FormCreate fills Memo1 with the same lines, in the same
 * order, that SystemReportLines returns. Clicks on the close button and the picture run through
 * platform::Guard.
 */
#include "About.h"

#include "Application.h"
#include "MainWindow.h"
#include "controls/AdvPageControl.h"
#include "hotkeys/HotKeyCommands.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMap>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

// The process environment as a null-terminated array of "NAME=value" strings; only
// GrabEnvironmentStrings reads it.
extern char** environ;

// Opened by a click on the picture.
const char* const ProductSite = "https://norvalith.example/";

namespace {
// Every missing fact appears in the report as this text.
const QString Unknown = QStringLiteral("unknown");

// The format is applied only when the value is present; for example, 1024 with bytesText gives
// "1024 Bytes", and an empty optional gives "unknown".
template <class T, class F> QString orUnknown(const std::optional<T>& v, F format) {
    return v ? format(*v) : Unknown;
}
QString orUnknown(const std::optional<QString>& v) {
    return v ? *v : Unknown;
}

// The exact count with no unit scaling, so 8589934592 gives "8589934592 Bytes".
QString bytesText(quint64 bytes) {
    return QString::number(bytes) + QStringLiteral(" Bytes");
}

// Up to 15 significant digits with the locale's decimal separator and no grouping.
QString clockText(double mhz) {
    // A default-constructed QLocale follows the application's default locale, so 2394.5 reads
    // "2394.5 MHz" or "2394,5 MHz".
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(mhz, 'g', 15) + QStringLiteral(" MHz");
}

QStringList driveLines(const TSystemFacts& facts) {
    // One line a mount point, the mount on top (the last one listed) counting, in the order of
    // the mount points as drives come in the order of their letters.
    QMap<QString, TMountedVolume> visible;
    // insert replaces the entry for a mount point already present, so a later volume with the same
    // mount point wins. The map then iterates in sorted key order.
    for (const TMountedVolume& v : facts.Volumes())
        visible.insert(v.MountPoint, v);
    QStringList lines;
    for (const TMountedVolume& v : std::as_const(visible))
        if (const QString kind = DriveKindText(v); !kind.isEmpty())
            lines.append(v.MountPoint + kind);
    return lines;
}

QString serialLine(const TSystemFacts& facts) {
    return QStringLiteral("Hard drive s/n: ") +
           orUnknown(facts.RootVolumeSerial(), FormatVolumeSerial);
}

// The picture: the product's mark, drawn rather than shipped.
QPixmap productPicture() {
    // The size matches Image1's fixed 100 by 100 label.
    QPixmap pm(100, 100);
    // The transparent fill lets the corners outside the circle show the panel's background.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor teal(0x40, 0x80, 0x80);
    p.setPen(QPen(teal.darker(130), 3));
    p.setBrush(QColor(0xE6, 0xF2, 0xF2));
    p.drawEllipse(QRectF(4, 4, 92, 92));
    p.setPen(QPen(teal, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(30, 6, 40, 88));
    p.drawLine(QPointF(6, 50), QPointF(94, 50));
    p.drawLine(QPointF(14, 28), QPointF(86, 28));
    p.drawLine(QPointF(14, 72), QPointF(86, 72));
    QFont f;
    f.setBold(true);
    f.setItalic(true);
    f.setPixelSize(44);
    p.setFont(f);
    p.setPen(teal.darker(160));
    p.drawText(QRectF(0, 0, 100, 100), Qt::AlignCenter, QStringLiteral("N"));
    return pm;
}

// The eleven lines before the drives.
QStringList headLines(const TSystemFacts& facts) {
    // Generic, so it formats the processor count whatever its integer type.
    const auto text = [](const auto& v) { return QString::number(v); };
    // The trailing blanks in each label are part of the line's text.
    return {
        QStringLiteral("Physical memory:   ") + orUnknown(facts.PhysicalMemory(), bytesText),
        QStringLiteral("Available memory:   ") + orUnknown(facts.AvailableMemory(), bytesText),
        QStringLiteral("Computer name:   ") + orUnknown(facts.ComputerName()),
        QStringLiteral("Windows Product ID:   ") + orUnknown(facts.ProductId()),
        QStringLiteral("CPU clock:   ") + orUnknown(facts.CpuClock(), clockText),
        QStringLiteral("CPU info:   ") + orUnknown(facts.CpuIdentifier()),
        QStringLiteral("Windows version:   ") + orUnknown(facts.SystemName()),
        QStringLiteral("User name:   ") + orUnknown(facts.UserName()),
        QStringLiteral("OS version:   ") + orUnknown(facts.SystemVersion()),
        QStringLiteral("Processors:   ") + orUnknown(facts.ProcessorCount(), text),
        QStringLiteral("Processor type:   ") + orUnknown(facts.ProcessorType()),
    };
}
} // namespace

// The line count is 11 plus the drive lines plus the port lines plus one. For example, two drives
// and no ports give 14 lines.
QStringList SystemReportLines(const TSystemFacts& facts) {
    QStringList lines = headLines(facts);
    lines += driveLines(facts);
    lines += facts.SerialPorts();
    lines.append(serialLine(facts));
    return lines;
}

// A null facts pointer is replaced by a freshly made TSystemFacts, so FFacts is never null
// afterwards.
TAbout::TAbout(QWidget* parent, std::shared_ptr<const TSystemFacts> facts)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      FFacts(facts ? std::move(facts) : std::make_shared<TSystemFacts>()) {
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(360, 416);

    AdvPanelGroup1 = new QFrame(this);
    AdvPanelGroup1->setObjectName(QStringLiteral("AdvPanelGroup1"));
    AdvPanelGroup1->setFrameShape(QFrame::Box);
    AdvPanelGroup1->setStyleSheet(
        QStringLiteral("#AdvPanelGroup1 { border: 1px solid #408080; background: #F4F8F8; }"
                       "#PanelCaptionBar { background: #D4E6E6; }"));
    // Zero margins make the boxed frame the dialog's only visible border, since the window has no
    // frame of its own.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(AdvPanelGroup1);

    auto* captionBar = new QWidget(AdvPanelGroup1);
    captionBar->setObjectName(QStringLiteral("PanelCaptionBar"));
    // A plain QWidget paints its style-sheet background only with this attribute.
    captionBar->setAttribute(Qt::WA_StyledBackground);
    PanelCaption = new QLabel(
        QStringLiteral(
            "<b><i><span style=\"color:#408080; font-size:10pt\">Norvalith</span></i></b>"),
        captionBar);
    PanelCaption->setObjectName(QStringLiteral("PanelCaption"));
    PanelCloseButton = new QToolButton(captionBar);
    PanelCloseButton->setObjectName(QStringLiteral("PanelCloseButton"));
    PanelCloseButton->setText(QStringLiteral("\u00D7"));
    PanelCloseButton->setToolTip(QStringLiteral("Close"));
    PanelCloseButton->setAutoRaise(true);
    auto* captionLayout = new QHBoxLayout(captionBar);
    captionLayout->setContentsMargins(6, 2, 2, 2);
    captionLayout->addWidget(PanelCaption);
    captionLayout->addStretch(1);
    captionLayout->addWidget(PanelCloseButton);

    // Blanks are kept as written (the hot-key lines line up with them).
    // The default keys are written from the codes the program registers, so they always agree.
    QString keys;
    // Pads the number to two digits, so i = 0 gives "Default Hotkey 01:".
    for (int i = 0; i < 3; ++i)
        keys += QStringLiteral("Default Hotkey %1:   %2<BR>")
                    .arg(i + 1, 2, 10, QLatin1Char('0'))
                    .arg(HotKeyText(DefaultHotKeys[i]));
    // pre-wrap keeps the runs of blanks that rich text would otherwise collapse to one.
    PanelText = new QLabel(
        QStringLiteral("<div style=\"white-space:pre-wrap\">Version 6.0<BR><BR>") + keys +
            QStringLiteral("<BR>Hotkey 01:   Go  to Screen Saver<BR>Hotkey 02:   To bring "
                           "back Norvalith<BR>Hotkey 03:   To hide Norvalith</div>"),
        AdvPanelGroup1);
    PanelText->setObjectName(QStringLiteral("PanelText"));
    PanelText->setTextFormat(Qt::RichText);
    PanelText->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Image1 = new QLabel(AdvPanelGroup1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(100, 100);
    Image1->setPixmap(productPicture());
    Image1->setToolTip(QStringLiteral("Click"));
    Image1->setCursor(Qt::PointingHandCursor);
    // Routes the label's mouse events to eventFilter, which turns a left-button release into
    // Image1Click.
    Image1->installEventFilter(this);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(8, 4, 8, 4);
    body->addWidget(PanelText, 1);
    body->addWidget(Image1, 0, Qt::AlignTop | Qt::AlignRight);

    PageControl1 = new TAdvPageControl(AdvPanelGroup1);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setFixedHeight(232);
    PageControl1->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { min-height: 30px; }"));
    // Builds one page attached to PageControl1, with a memo filling it. The page and memo come
    // back as a pair that std::tie unpacks into the members.
    auto sheet = [this](const char* name, const QString& caption) {
        auto* s = new TAdvTabSheet;
        s->setObjectName(QLatin1String(name));
        s->SetPageControl(PageControl1);
        s->SetCaption(caption);
        auto* memo = new QPlainTextEdit(s);
        auto* l = new QVBoxLayout(s);
        l->setContentsMargins(2, 2, 2, 2);
        l->addWidget(memo);
        return std::pair{s, memo};
    };
    std::tie(tsSystem, Memo1) = sheet("tsSystem", QStringLiteral("System"));
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    std::tie(tsCredit, Memo2) = sheet("tsCredit", QStringLiteral("Credits"));
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setReadOnly(true);
    Memo2->setPlainText(QStringLiteral(
        "Norvalith\n\nThanks to everyone who tried the early versions, reported faults and "
        "suggested improvements.\n\nBuilt with Qt and Qt WebEngine; pictures through zlib and "
        "libjpeg."));
    // The dialog opens on the System page.
    PageControl1->SetActivePage(tsSystem);

    auto* panel = new QVBoxLayout(AdvPanelGroup1);
    panel->setContentsMargins(1, 1, 1, 1);
    panel->setSpacing(0);
    panel->addWidget(captionBar);
    panel->addLayout(body, 1);
    panel->addWidget(PageControl1);

    connect(PanelCloseButton, &QToolButton::clicked, this,
            [this] { platform::Guard([&] { AdvPanelGroup1Close(); }); });
    // Runs last, because it writes into Memo1, which must already exist.
    platform::Guard([&] { FormCreate(); });
}

void TAbout::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centres the dialog on its screen after the base class has shown it. On a 1920 by 1080 screen
    // at the origin, the centres (959, 539) and (179, 207) give a position of (780, 332).
    if (QScreen* s = screen())
        move(s->geometry().center() - rect().center());
}

bool TAbout::eventFilter(QObject* watched, QEvent* event) {
    // Only a left-button release on the picture is consumed; every other event goes to the base
    // class.
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        platform::Guard([&] { Image1Click(); });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TAbout::FormCreate() {
    for (const QString& line : headLines(*FFacts))
        Memo1->appendPlainText(line);
    DiskTypesClick();
    CommPortsClick();
    HDSerialNoClick();
    Memo1->moveCursor(QTextCursor::Start); // the report opens at its first line
}

void TAbout::AdvPanelGroup1Close() {
    close();
}

void TAbout::Image1Click() {
    // The dialog closes first, and then the site opens in the system's default handler.
    close();
    QDesktopServices::openUrl(QUrl(QLatin1String(ProductSite)));
}

// Each Grab method returns the same text as the matching report line, without its label.
QString TAbout::GrabComputerName() const {
    return orUnknown(FFacts->ComputerName());
}

QString TAbout::GrabUserName() const {
    return orUnknown(FFacts->UserName());
}

QString TAbout::GrabOSVersionNumber() const {
    return orUnknown(FFacts->SystemVersion());
}

QString TAbout::GrabNumProcessors() const {
    return orUnknown(FFacts->ProcessorCount(), [](int n) { return QString::number(n); });
}

QString TAbout::GrabProcessorType() const {
    return orUnknown(FFacts->ProcessorType());
}

void TAbout::GrabEnvironmentStrings(QStringList& list) const {
    list.clear();
    // The loop stops at the array's null end or at the first empty string, and does nothing when
    // environ itself is null.
    for (char** e = environ; e && *e && **e; ++e)
        list.append(QString::fromLocal8Bit(*e));
}

// This and the next two methods add to whatever Memo1 already holds, so calling one again repeats
// its lines.
void TAbout::DiskTypesClick() {
    for (const QString& line : driveLines(*FFacts))
        Memo1->appendPlainText(line);
}

void TAbout::CommPortsClick() {
    for (const QString& line : FFacts->SerialPorts())
        Memo1->appendPlainText(line);
}

void TAbout::HDSerialNoClick() {
    Memo1->appendPlainText(serialLine(*FFacts));
}

void TfrmMain::About1Click() {
    // Each opening gathers the report anew; the window is gone once it is closed.
    TAbout about(this);
    // exec blocks until the dialog closes; the dialog is then destroyed when the method returns.
    about.exec();
}
