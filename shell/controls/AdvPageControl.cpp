/*
 * Builds a tab control on QTabWidget in which each page is a TAdvTabSheet carrying its own
 * caption, hint, image index, colours and close flag. A sheet's setters push each change to its
 * control through SheetChanged, which copies the values onto the tab. The tab bar draws sheet
 * colours and reports presses and moves through std::function hooks that the control relays.
 * FChangingFromCode brackets changes made from code so the currentChanged handler skips OnChange,
 * and updateCloseButtons keeps the close button on the current tab only.
 */
#include "AdvPageControl.h"
#include "PlainTip.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QToolButton>

TAdvTabSheet::TAdvTabSheet(QWidget* parent) : QWidget(parent) {}

// Setters notify only once the sheet is attached; until then the values wait for SetPageControl,
// which applies them.
void TAdvTabSheet::SetCaption(const QString& caption) {
    FCaption = caption;
    if (FPageControl)
        FPageControl->SheetChanged(this);
}

void TAdvTabSheet::SetHint(const QString& hint) {
    FHint = hint;
    if (FPageControl)
        FPageControl->SheetChanged(this);
}

void TAdvTabSheet::SetImageIndex(int index) {
    FImageIndex = index;
    if (FPageControl)
        FPageControl->SheetChanged(this);
}

void TAdvTabSheet::SetShowClose(bool show) {
    FShowClose = show;
    if (FPageControl)
        FPageControl->SheetChanged(this);
}

void TAdvTabSheet::SetPageControl(TAdvPageControl* control) {
    FPageControl = control;
    if (control) {
        control->addTab(this, QString());
        control->SheetChanged(this);
    }
}

TAdvTabBar::TAdvTabBar(QWidget* parent) : QTabBar(parent) {
    // Without tracking, moves with no button held would never reach mouseMoveEvent or OnMouseMove.
    setMouseTracking(true);
}

void TAdvTabBar::paintEvent(QPaintEvent* event) {
    QTabBar::paintEvent(event);
    if (!TabColor)
        return;
    // The style draws the tab's shape; a tab with a colour of its own gets its inside filled
    // and its label drawn again on top.
    QStylePainter p(this);
    for (int i = 0; i < count(); ++i) {
        const QColor colour = TabColor(i);
        if (!colour.isValid() || !isTabVisible(i))
            continue;
        QStyleOptionTab option;
        initStyleOption(&option, i);
        // The fill is inset so the style's tab outline stays visible; hidden tabs and tabs with an
        // invalid colour keep the style's look.
        p.fillRect(option.rect.adjusted(2, 2, -2, -1), colour);
        p.drawControl(QStyle::CE_TabBarTabLabel, option);
    }
}

void TAdvTabBar::mousePressEvent(QMouseEvent* event) {
    // The base handler runs first, so a press that selects a tab has already selected it when
    // OnMouseDown runs.
    QTabBar::mousePressEvent(event);
    if (OnMouseDown)
        OnMouseDown(event->button(), event->position().toPoint());
}

void TAdvTabBar::mouseMoveEvent(QMouseEvent* event) {
    QTabBar::mouseMoveEvent(event);
    if (OnMouseMove)
        OnMouseMove(event->position().toPoint());
}

TAdvPageControl::TAdvPageControl(QWidget* parent) : QTabWidget(parent), FBar(new TAdvTabBar(this)) {
    setTabBar(FBar);
    setDocumentMode(true);
    setElideMode(Qt::ElideNone);
    FBar->setExpanding(false);
    // Every change of the current tab refreshes the close button; OnChange runs only when the flag
    // shows the change was not made from code.
    connect(this, &QTabWidget::currentChanged, this, [this](int) {
        updateCloseButtons();
        if (!FChangingFromCode && OnChange)
            OnChange();
    });
    FBar->TabColor = [this](int i) {
        const TAdvTabSheet* sheet = Pages(i);
        return sheet ? sheet->TabColor : QColor();
    };
    FBar->OnMouseDown = [this](Qt::MouseButton b, const QPoint& p) {
        if (OnMouseDown)
            OnMouseDown(b, p);
    };
    FBar->OnMouseMove = [this](const QPoint& p) {
        if (OnMouseMove)
            OnMouseMove(p);
    };
}

TAdvTabSheet* TAdvPageControl::Pages(int index) const {
    return qobject_cast<TAdvTabSheet*>(widget(index));
}

TAdvTabSheet* TAdvPageControl::ActivePage() const {
    return qobject_cast<TAdvTabSheet*>(currentWidget());
}

void TAdvPageControl::SetActivePage(TAdvTabSheet* sheet) {
    SetActivePageIndex(indexOf(sheet));
}

void TAdvPageControl::SetActivePageIndex(int index) {
    if (index < 0 || index >= count())
        return;
    // The close buttons are refreshed after the flag is cleared as well, because setting the index
    // already current emits no signal.
    FChangingFromCode = true;
    setCurrentIndex(index);
    FChangingFromCode = false;
    updateCloseButtons();
}

// Hidden tabs before the hit tab are not counted: with tab 0 hidden and the point on tab 2, the
// result is 1.
int TAdvPageControl::IndexOfTabAt(const QPoint& pos) const {
    const int raw = FBar->tabAt(pos);
    if (raw < 0)
        return -1;
    int visible = 0;
    for (int i = 0; i < raw; ++i)
        if (FBar->isTabVisible(i))
            ++visible;
    return visible;
}

void TAdvPageControl::SheetChanged(TAdvTabSheet* sheet) {
    const int i = indexOf(sheet);
    if (i < 0)
        return;
    setTabText(i, sheet->Caption());
    setTabToolTip(i, PlainTip(sheet->Hint()));
    const int img = sheet->ImageIndex();
    // An image index outside Images gives no icon; an invalid CaptionColor leaves the tab's text
    // colour as it was.
    setTabIcon(i, img >= 0 && img < Images.size() ? Images[img] : QIcon());
    if (sheet->CaptionColor.isValid())
        FBar->setTabTextColor(i, sheet->CaptionColor);
    updateCloseButtons();
}

void TAdvPageControl::updateCloseButtons() {
    const int current = currentIndex();
    for (int i = 0; i < count(); ++i) {
        TAdvTabSheet* sheet = Pages(i);
        const bool want = sheet && sheet->ShowClose() && i == current;
        QWidget* existing = FBar->tabButton(i, QTabBar::RightSide);
        if (want && !existing) {
            auto* button = new QToolButton(FBar);
            button->setObjectName(QStringLiteral("TabCloseButton"));
            button->setAutoRaise(true);
            button->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
            button->setIconSize(QSize(10, 10));
            button->setToolTip(tr("Close"));
            // The QPointer makes a click do nothing once the sheet is gone.
            QPointer<TAdvTabSheet> target = sheet;
            connect(button, &QToolButton::clicked, this, [this, target] {
                if (target)
                    ClosePage(target);
            });
            FBar->setTabButton(i, QTabBar::RightSide, button);
        } else if (!want && existing) {
            FBar->setTabButton(i, QTabBar::RightSide, nullptr);
            // deleteLater, because this can run inside the button's own clicked handler through
            // ClosePage.
            existing->deleteLater();
        }
    }
}

// Returns false for a sheet that is not a page here or whose OnCloseQuery refuses; otherwise true,
// even when it was the only page.
bool TAdvPageControl::ClosePage(TAdvTabSheet* sheet) {
    const int index = indexOf(sheet);
    if (index < 0)
        return false;
    if (sheet->OnCloseQuery && !sheet->OnCloseQuery(sheet))
        return false;
    // The next visible page after it, wrapping round to the first.
    int next = -1;
    // The steps never reach the closing tab itself: with three tabs and index 2, tabs 0 and then 1
    // are tried.
    for (int step = 1; step < count(); ++step) {
        const int i = (index + step) % count();
        if (FBar->isTabVisible(i)) {
            next = i;
            break;
        }
    }
    if (sheet->OnClose)
        sheet->OnClose(sheet);
    // OnClose or OnChange may delete the sheet; the QPointer then turns null and the removal is
    // skipped.
    QPointer<TAdvTabSheet> keep = sheet;
    if (next >= 0) {
        SetActivePageIndex(next);
        // The switch was made from code, so OnChange is called here by hand to announce it.
        if (OnChange)
            OnChange();
    }
    if (keep) {
        // The flag keeps removeTab's own change of the current tab from firing OnChange again.
        FChangingFromCode = true;
        removeTab(indexOf(keep));
        FChangingFromCode = false;
        delete keep.data();
        updateCloseButtons();
    }
    if (OnAfterClose)
        OnAfterClose();
    return true;
}
