#pragma once
#include <QMarginsF>
#include <QPointer>
#include <QString>
#include <memory>

class QPrinter;
class QTextDocument;

namespace platform {

class TRichViewEdit;

// Prints an editor's document on a printer the caller chose (dialogs belong to the window).
class TRVPrint {
public:
    TRVPrint();
    ~TRVPrint();

    QMarginsF MarginsMM{20, 20, 20, 20}; // left, top, right, bottom

    void AssignSource(TRichViewEdit* ASource);
    // Lays the document out on the printer's pages and answers their count; an empty
    // document has none.
    int FormatPages(QPrinter* APrinter);
    int PagesCount() const { return FPagesCount; }
    // Prints the pages laid out last; false when there are none or printing failed.
    bool Print(QPrinter* APrinter, const QString& ATitle, int ACopies, bool ACollate);

private:
    QPointer<TRichViewEdit> FSource;
    std::unique_ptr<QTextDocument> FDoc;
    int FPagesCount = 0;
};

} // namespace platform
