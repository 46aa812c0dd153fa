#pragma once
#include "RVContent.h"

#include <QByteArray>
#include <QString>

namespace platform {

// Options of an HTML export.
enum TRVSaveOption : int {
    rvsoImageSizes = 0x1,          // <img> tags carry the pictures' width and height
    rvsoUseCheckpointsNames = 0x2, // anchors by checkpoint name (the editor sets none)
};

// Writes the content as an HTML page (UTF-8) to APath and each picture beside it as a file of
// its own: AImagesPrefix, a number counted from 1 and its extension (img1.png, img2.jpg, ...),
// which the <img> tags name. ACss: formatting as a style sheet of classes; else as inline
// tags. Every file is written whole or not at all; false with AError set on a failure.
bool WriteHtml(const RVContent& AContent, const QString& APath, const QString& ATitle,
               const QString& AImagesPrefix, int AOptions, bool ACss, QString* AError = nullptr);

// The text of an HTML page: a byte-order mark, else the charset its <meta> tag declares, else
// UTF-8 when the bytes are valid UTF-8, else code page 1252.
QString DecodeHtml(const QByteArray& AData);

// Reads an HTML page into content; the page's pictures are looked up relative to ABaseFolder.
// Text without a font gets ADefaultFont, fixed-pitch text ADefaultFixedFont.
RVContent ReadHtml(const QByteArray& AData, const TRVStyle& AStyles, const QString& ABaseFolder,
                   const QString& ADefaultFont, const QString& ADefaultFixedFont);

} // namespace platform
