#pragma once
#include "RVContent.h"

#include <QByteArray>
#include <QString>

namespace platform {

// Warnings of the last native-format load: what was left out or changed to be read.
enum TRVFWarning : int {
    rvfwUnknownPicFmt = 0x1,     // a picture in a format that cannot be read (left out)
    rvfwUnknownCtrls = 0x2,      // an item of a kind this version does not know (left out)
    rvfwConvUnknownStyles = 0x4, // a style number beyond the style sheet (became 0)
    rvfwConvLargeImageIdx = 0x8, // an image-list index beyond the list (became 0)
};

// The editor's own document format ("NRVF", version 1, binary, little-endian): the style
// sheet, the background colour and the paragraphs with their text runs, pictures (PNG or
// JPEG bytes) and rule lines, closed by an end mark. A file of a later version, a damaged or
// a truncated one is refused with AError set; AContent is then undefined. AWarnings gets the
// warnings of what was read, also when the file is refused.
bool ReadRVF(const QByteArray& AData, RVContent& AContent, int* AWarnings = nullptr,
             QString* AError = nullptr);
QByteArray WriteRVF(const RVContent& AContent);

} // namespace platform
