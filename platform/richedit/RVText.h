#pragma once
#include "RVContent.h"

#include <QByteArray>
#include <QString>

namespace platform {

// Whether a text file's bytes are UTF-16 text: a UTF-16 byte-order mark, or (without one)
// a zero byte in most of the even or of the odd positions of its start.
bool IsUnicodeText(const QByteArray& AData);

// Text bytes as paragraphs, one per line (CR LF, LF or CR), in one text and paragraph style.
// Unicode: UTF-16 (little-endian unless a byte-order mark says otherwise). ANSI: a byte-order
// mark decides when there is one; else valid UTF-8 is read as UTF-8 and anything else in the
// code page of the text style's character set.
RVContent ReadText(const QByteArray& AData, bool AUnicode, const TRVStyle& AStyles, int AStyleNo,
                   int AParaNo);

// The text of the content, lines wrapped at ALineWidth characters (0: not wrapped), CR LF
// between lines, a rule line as ALineWidth dashes. Unicode: UTF-16LE with a byte-order mark;
// else code page 1252, or UTF-8 with a byte-order mark when the text holds a character that
// code page lacks.
QByteArray WriteText(const RVContent& AContent, int ALineWidth, bool AUnicode);

} // namespace platform
