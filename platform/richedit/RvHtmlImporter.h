#pragma once
#include <QByteArray>
#include <QString>

namespace platform {

class TRichViewEdit;

// Reads HTML pages into an editor. The page's encoding is found from its byte-order mark or
// its <meta> declaration (see DecodeHtml) and the text kept in Unicode throughout.
class TRvHtmlImporter {
public:
    TRichViewEdit* RichView = nullptr;
    QString DefaultFontName = QStringLiteral("Times New Roman");
    QString DefaultCFontName = QStringLiteral("Courier New"); // for fixed-pitch text

    // Replaces the editor's document by the page; pictures are found relative to ABaseFolder.
    bool LoadHtml(const QByteArray& AHtml, const QString& ABaseFolder = QString());
    bool LoadHtmlFile(const QString& AFileName);
};

} // namespace platform
