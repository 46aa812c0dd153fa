/*
 * Prints the text of a TRichViewEdit in two steps. FormatPages clones the editor's document, lays
 * the copy out for the printer's page and keeps it along with its page count. Print then paints
 * that copy one page at a time. AssignSource drops any laid-out copy, so Print needs a FormatPages
 * call made after the last change of source.
 */
#include "RVPrint.h"

#include "RichViewEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>

namespace platform {

TRVPrint::TRVPrint() = default;
TRVPrint::~TRVPrint() = default;

void TRVPrint::AssignSource(TRichViewEdit* ASource) {
    FSource = ASource;
    FDoc.reset();
    FPagesCount = 0;
}

int TRVPrint::FormatPages(QPrinter* APrinter) {
    FDoc.reset();
    FPagesCount = 0;
    if (!FSource || !APrinter)
        return 0;
    const QTextDocument* source = FSource->document();
    // Nothing to print: no text, no picture, no rule.
    if (source->characterCount() <= 1 && source->blockCount() <= 1)
        return 0;
    // The margins are set before the paint rect is read below, so the page size already leaves
    // them out.
    APrinter->setPageMargins(MarginsMM, QPageLayout::Millimeter);
    FDoc.reset(source->clone());
    // Setting the printer as the paint device before the page size makes fonts measure at the
    // printer's resolution, so the page count matches what is printed.
    FDoc->documentLayout()->setPaintDevice(APrinter);
    FDoc->setDocumentMargin(0);
    // Pixels of the printer: what the layout measures in once it paints there.
    const QRectF page = APrinter->pageLayout().paintRectPixels(APrinter->resolution());
    FDoc->setPageSize(page.size());
    FPagesCount = FDoc->pageCount();
    return FPagesCount;
}

bool TRVPrint::Print(QPrinter* APrinter, const QString& ATitle, int ACopies, bool ACollate) {
    if (!FDoc || FPagesCount <= 0 || !APrinter)
        return false;
    APrinter->setDocName(ATitle);
    APrinter->setCopyCount(ACopies);
    APrinter->setCollateCopies(ACollate);
    QPainter painter;
    if (!painter.begin(APrinter))
        return false;
    const QSizeF page = FDoc->pageSize();
    for (int i = 0; i < FPagesCount; ++i) {
        if (i > 0 && !APrinter->newPage())
            return false;
        painter.save();
        // The copy is laid out as one tall strip, so page i is shifted up by i page heights and
        // clipped to that band. With 1000-pixel pages, page 2 draws the strip from 2000 to 3000.
        painter.translate(0, -page.height() * i);
        const QRectF clip(0, page.height() * i, page.width(), page.height());
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.clip = clip;
        painter.setClipRect(clip);
        FDoc->documentLayout()->draw(&painter, ctx);
        painter.restore();
    }
    return painter.end();
}

} // namespace platform
