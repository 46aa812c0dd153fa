/*
 * Reads HTML with ReadHtml against the editor's style sheet and default fonts, then replaces the
 * editor's whole document; LoadHtmlFile reads the file whole and uses its folder as the base for
 * pictures.
 */
#include "RvHtmlImporter.h"

#include "RVHtml.h"
#include "RichViewEdit.h"

#include <QFile>
#include <QFileInfo>

namespace platform {

bool TRvHtmlImporter::LoadHtml(const QByteArray& AHtml, const QString& ABaseFolder) {
    if (!RichView)
        return false;
    RVContent c =
        ReadHtml(AHtml, RichView->Style(), ABaseFolder, DefaultFontName, DefaultCFontName);
    // The editor keeps its current background colour, whatever the page sets.
    c.Background = RichView->BackgroundColor();
    RichView->SetContent(c);
    return true;
}

bool TRvHtmlImporter::LoadHtmlFile(const QString& AFileName) {
    QFile f(AFileName);
    if (!RichView || !f.open(QIODevice::ReadOnly))
        return false;
    return LoadHtml(f.readAll(), QFileInfo(AFileName).absolutePath());
}

} // namespace platform
