// The status bar: its panels, the zoom button and progress bar it carries, and the clock.
#include "Application.h"
#include "MainWindow.h"
#include "Zones.h"
#include "controls/StatusBar.h"

#include <QAction>
#include <QDateTimeEdit>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>
#include <chrono>

namespace {
constexpr int kZoneIconSize = 16;
} // namespace

std::function<qint64()> TfrmMain::TickCount = [] {
    // Milliseconds of the monotonic clock: never jumps with the wall clock, never wraps.
    using namespace std::chrono;
    return qint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
};

QString GetSessionTimeText(qint64 seconds) {
    const qint64 h = seconds / 3600;
    const qint64 m = (seconds - 3600 * h) / 60;
    const qint64 s = seconds - 3600 * h - 60 * m;
    return QStringLiteral("%1:%2:%3").arg(h).arg(m).arg(s);
}

qint64 SessionSeconds(qint64 startTick, qint64 nowTick) {
    // Whole seconds of each reading, so 1,999 ms to 2,000 ms already counts one second.
    return nowTick / 1000 - startTick / 1000;
}

void TfrmMain::buildStatusBar() {
    StatusBar1 = new TStatusBar(centralWidget());
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->SetPanels({{75, TStatusBar::psOwnerDraw},
                           {130, TStatusBar::psText},
                           {100, TStatusBar::psText, Qt::AlignRight},
                           {410, TStatusBar::psText},
                           {20, TStatusBar::psOwnerDraw},
                           {150, TStatusBar::psOwnerDraw},
                           {170, TStatusBar::psText}});
    FontBtn = new QToolButton(StatusBar1);
    FontBtn->setObjectName(QStringLiteral("FontBtn"));
    FontBtn->setText(QStringLiteral("Zoom"));
    FontBtn->setPopupMode(QToolButton::InstantPopup);
    FontBtn->setMenu(fsPopUp);
    ProgressBar1 = new QProgressBar(StatusBar1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();
    StatusBar1->OnDrawPanel = [this](TStatusBar*, int panel, const QRect& rect, QPainter* p) {
        platform::Guard([&] { StatusBar1DrawPanel(panel, rect, p); });
    };
}

void TfrmMain::fitStatusPanels() {
    const QFontMetrics fm(StatusBar1->font());
    // The widths the panels were laid out with are the least they get.
    static const int minimum[] = {75, 130, 100, 410, 20, 150, 170};
    auto fit = [&](int panel, const QString& text) {
        QString oneLine = text;
        oneLine.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ');
        StatusBar1->SetPanelWidth(
            panel, qMax(minimum[panel], fm.horizontalAdvance(oneLine.trimmed()) + 12));
    };
    StatusBar1->SetPanelWidth(0, qMax(minimum[0], FontBtn->sizeHint().width() + 4));
    // The clock: a long session and the widest short date of the locale.
    fit(1, GetSessionTimeText(999 * 3600 + 59 * 60 + 59) + QStringLiteral("   ") +
               QLocale::system().toString(QDate(2000, 12, 28), QLocale::ShortFormat));
    fit(2, StatusBar1->PanelText(2));
    // The zone's icon and, beside it, the longest of the zones' names.
    int zoneName = 0;
    for (const QString& name : platform::ZoneDisplayNames())
        zoneName = qMax(zoneName, fm.horizontalAdvance(name));
    StatusBar1->SetPanelWidth(4, qMax(minimum[4], kZoneIconSize + 4 + zoneName + 12));
    fit(6, QStringLiteral("Security Level: ") + SecurityLevelName(2));
}

void TfrmMain::StatusBarClick() {
    QAction* item = MenuItem(QStringLiteral("StatusBar"));
    // The item is checkable, so the click has already flipped its mark.
    StatusBar1->setVisible(item->isChecked());
}

void TfrmMain::StatusBar1DrawPanel(int panel, const QRect& rect, QPainter* painter) {
    if (panel == 4) {
        TEmbeddedWB* b = CurrentWebBrowser();
        if (!b)
            StatusBar1->SetPanelText(3, QString());
        const QIcon zone = ShowZoneInfo(b);
        const QRect iconRect(rect.left() + 2, rect.top() + (rect.height() - kZoneIconSize) / 2,
                             kZoneIconSize, kZoneIconSize);
        if (!zone.isNull())
            zone.paint(painter, iconRect);
        // The zone's name beside its icon; the whole name is also the panel's tooltip.
        const QRect textRect = rect.adjusted(iconRect.width() + 6, 0, -4, 0);
        painter->setPen(StatusBar1->palette().color(QPalette::WindowText));
        painter->drawText(textRect, int(Qt::AlignLeft | Qt::AlignVCenter),
                          painter->fontMetrics().elidedText(StatusBar1->PanelText(4),
                                                            Qt::ElideRight, textRect.width()));
    }
    if (panel == 0)
        FontBtn->setGeometry(rect.adjusted(0, -1, 0, 0));
    if (panel == 5)
        ProgressBar1->setGeometry(rect);
}

void TfrmMain::Timer1Timer() {
    DateTimePicker1->setTime(QTime::currentTime());
    const QString text = GetSessionTimeText(SessionSeconds(StartTick, TickCount()));
    StatusBar1->SetPanelText(
        1, text + QStringLiteral("   ") +
               QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
}
