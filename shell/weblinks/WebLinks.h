#pragma once
#include <QPointer>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>
#include <functional>

class QMenu;
class TfrmMain;

// The list control of the Web Links window: plain lines, no wrapping, web addresses and markup
// highlighted; it reports double clicks after placing the caret.
class TRichEditWB : public QTextEdit {
    Q_OBJECT
public:
    explicit TRichEditWB(QWidget* parent = nullptr);
    int CaretLine() const; // from 0
    std::function<void()> OnDblClick;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// "Web Links": the addresses of a page's links, one per line, with printing, saving as rich
// text, selecting and copying; a double click opens a line's address in a new browser tab.
class TfrmWebLinks : public QWidget {
    Q_OBJECT
public:
    explicit TfrmWebLinks(TfrmMain* main, QWidget* parent = nullptr);

    void SetLinks(const QStringList& links);
    QStringList Lines() const;

    void Print1Click();
    void FileSaveAsClick();
    void SelectAll1Click();
    void Copy1Click();
    void RichEditWB1DblClick();

    TRichEditWB* RichEditWB1 = nullptr;
    QMenu* pmRichEdit = nullptr;

private:
    QPointer<TfrmMain> FMain;
    QString FFileName; // the print job's title; never set
};
