#pragma once
#include "RVContent.h"

#include <QByteArray>
#include <QString>

namespace platform {

// Reads a rich-text (RTF) document: groups, the font table (each font's charset or code page
// decides how its bytes become text), \'hh, \uN with \ucN, the colour table, character and
// paragraph formatting, pictures (\pngblip, \jpegblip; other kinds are left out) and rule
// lines (an empty paragraph with a bottom border). Destinations marked \* that are not known,
// and those that hold no body text (information, style sheet, headers), are skipped.
// AContent's style sheet is kept and gains the styles the document needs. False, with
// AError set, for a file that is not RTF or ends inside a group; AContent is then undefined.
bool ReadRtf(const QByteArray& AData, RVContent& AContent, QString* AError = nullptr);

// The content as a 7-bit RTF document that ReadRtf reads back to the same content.
QByteArray WriteRtf(const RVContent& AContent);

} // namespace platform
