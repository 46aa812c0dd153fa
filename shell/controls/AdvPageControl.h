#pragma once
#include <QColor>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <functional>

class TAdvPageControl;

// One page of the tab control: a caption, hint, image and an integer tag that tells its kind.
class TAdvTabSheet : public QWidget {
    Q_OBJECT
public:
    explicit TAdvTabSheet(QWidget* parent = nullptr);

    int Tag = 0;

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    QString Hint() const { return FHint; }
    void SetHint(const QString& hint);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int index);
    bool ShowClose() const { return FShowClose; }
    void SetShowClose(bool show);
    QColor TabColor;
    QColor CaptionColor;

    TAdvPageControl* PageControl() const { return FPageControl; }
    void SetPageControl(TAdvPageControl* control); // attaches the sheet after the last tab

    // Asked before the sheet closes; false keeps it open.
    std::function<bool(TAdvTabSheet*)> OnCloseQuery;
    // Runs while the closing sheet is still the active one.
    std::function<void(TAdvTabSheet*)> OnClose;

private:
    QString FCaption;
    QString FHint;
    int FImageIndex = -1;
    bool FShowClose = false;
    QPointer<TAdvPageControl> FPageControl;
};

// The tab strip: reports presses and moves on it and lets the control draw close buttons.
class TAdvTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit TAdvTabBar(QWidget* parent = nullptr);
    std::function<void(Qt::MouseButton, const QPoint&)> OnMouseDown;
    std::function<void(const QPoint&)> OnMouseMove;
    // The background of a tab; an invalid colour leaves the style's own.
    std::function<QColor(int index)> TabColor;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

// A tab control whose change event fires only for changes a person makes: activating a page
// from code stays silent. A page's close button is shown on the active page when the page asks
// for one.
class TAdvPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TAdvPageControl(QWidget* parent = nullptr);

    QList<QIcon> Images; // the image list the pages' ImageIndex refers to

    int PageCount() const { return count(); }
    TAdvTabSheet* Pages(int index) const;
    TAdvTabSheet* ActivePage() const;
    int ActivePageIndex() const { return currentIndex(); }
    void SetActivePage(TAdvTabSheet* sheet); // from code: OnChange does not run
    void SetActivePageIndex(int index);
    int IndexOfPage(TAdvTabSheet* sheet) const { return indexOf(sheet); }

    // The tab under a point of the tab strip, counted among visible tabs; -1 for none.
    int IndexOfTabAt(const QPoint& pos) const;
    bool TabVisible(int index) const { return tabBar()->isTabVisible(index); }
    TAdvTabBar* TabBar() const { return FBar; }

    // The close sequence of the active page's close button (also used by tests).
    bool ClosePage(TAdvTabSheet* sheet);

    std::function<void()> OnChange;
    // After a closed page is gone; the active page may be another than OnChange last saw.
    std::function<void()> OnAfterClose;
    std::function<void(Qt::MouseButton, const QPoint&)> OnMouseDown;
    std::function<void(const QPoint&)> OnMouseMove;

    // Called by the sheets when their look changes.
    void SheetChanged(TAdvTabSheet* sheet);

private:
    void updateCloseButtons();
    TAdvTabBar* FBar;
    bool FChangingFromCode = false;
};
