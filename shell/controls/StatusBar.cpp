/*
 * Draws a row of panels where each panel's x position is the sum of the widths before it, and the
 * last panel stretches to the bar's end. SetPanels replaces the layout and empties every text. The
 * setters repaint only when a value really changes, and a new text repaints only that panel's
 * rectangle. Painting and tooltips both use PanelRect and PanelAt, so a panel's hit area and its
 * drawn area always agree.
 */
#include "StatusBar.h"
#include "PlainTip.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyleOption>
#include <QToolTip>

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(23);
    setAutoFillBackground(true);
}

void TStatusBar::SetPanels(const QList<Panel>& panels) {
    FPanels = panels;
    // Each panel gets one empty text, so indexes into FTexts run in step with FPanels.
    FTexts = QStringList(panels.size(), QString());
    update();
}

void TStatusBar::SetPanelWidth(int index, int width) {
    if (index < 0 || index >= FPanels.size() || FPanels[index].Width == width)
        return;
    FPanels[index].Width = width;
    update();
}

QString TStatusBar::PanelText(int index) const {
    return index >= 0 && index < FTexts.size() ? FTexts[index] : QString();
}

void TStatusBar::SetPanelText(int index, const QString& text) {
    if (index < 0 || index >= FTexts.size() || FTexts[index] == text)
        return;
    FTexts[index] = text;
    update(PanelRect(index));
}

QRect TStatusBar::PanelRect(int index) const {
    int x = 0;
    for (int i = 0; i < index && i < FPanels.size(); ++i)
        x += FPanels[i].Width;
    // The last panel takes the rest of the bar.
    const int w = index == FPanels.size() - 1 ? qMax(FPanels[index].Width, width() - x)
                                              : FPanels.value(index).Width;
    // With widths 100, 200 and 150 on a bar 600 wide, panel 2 starts at x 300 and is max(150, 600
    // - 300) = 300 wide.
    return QRect(x, 0, w, height());
}

int TStatusBar::PanelAt(const QPoint& pos) const {
    for (int i = 0; i < FPanels.size(); ++i)
        if (PanelRect(i).contains(pos))
            return i;
    return -1;
}

bool TStatusBar::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const int panel = PanelAt(help->pos());
    QString text = PanelText(panel);
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ');
    // A point outside every panel gives index -1, whose text is empty, so it also ends up here:
    // the tip is hidden and the event still counts as handled.
    if (text.trimmed().isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), PlainTip(text.trimmed()), this, PanelRect(panel));
    }
    return true;
}

void TStatusBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    for (int i = 0; i < FPanels.size(); ++i) {
        const QRect r = PanelRect(i);
        p.setPen(palette().color(QPalette::Mid));
        p.drawLine(r.topRight(), r.bottomRight());
        if (FPanels[i].PanelStyle == psOwnerDraw) {
            if (OnDrawPanel)
                OnDrawPanel(this, i, r, &p);
            continue;
        }
        QString text = FTexts[i];
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ');
        p.setPen(palette().color(QPalette::WindowText));
        // There is a 4-pixel margin on each side, which is why the text is elided to r.width() -
        // 8.
        p.drawText(r.adjusted(4, 0, -4, 0), int(FPanels[i].Alignment | Qt::AlignVCenter),
                   p.fontMetrics().elidedText(text.trimmed(), Qt::ElideRight, r.width() - 8));
    }
}
