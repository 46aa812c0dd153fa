#pragma once
#include <QList>
#include <QWidget>
#include <functional>

class QLabel;

// A status bar of fixed-width panels. Text panels show their text (line breaks as blanks);
// owner-drawn panels are left to OnDrawPanel, which places widgets or paints in them.
class TStatusBar : public QWidget {
    Q_OBJECT
public:
    enum Style { psText, psOwnerDraw };
    struct Panel {
        int Width;
        Style PanelStyle;
        Qt::Alignment Alignment = Qt::AlignLeft;
    };

    explicit TStatusBar(QWidget* parent = nullptr);
    void SetPanels(const QList<Panel>& panels);

    int PanelCount() const { return FPanels.size(); }
    QString PanelText(int index) const;
    void SetPanelText(int index, const QString& text);
    QRect PanelRect(int index) const;
    // The panel under a point of the bar, or -1.
    int PanelAt(const QPoint& pos) const;
    int PanelWidth(int index) const { return FPanels.value(index).Width; }
    void SetPanelWidth(int index, int width);

    std::function<void(TStatusBar*, int panel, const QRect& rect, class QPainter* painter)>
        OnDrawPanel;

protected:
    void paintEvent(QPaintEvent* event) override;
    // A panel's tooltip is its whole text, for a text cut short or a panel that draws its own.
    bool event(QEvent* event) override;

private:
    QList<Panel> FPanels;
    QStringList FTexts;
};
