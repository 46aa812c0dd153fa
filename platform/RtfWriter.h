#pragma once
#include <QByteArray>
#include <QString>
#include <QStringView>

namespace platform {

// Plain text as the body of a rich-text (RTF) document. The result is 7-bit ASCII: "\", "{"
// and "}" are escaped, a line break (LF, CR or CR LF) becomes \par, a tab \tab, other control
// characters \'hh, and every UTF-16 unit above 127 \uN? with N its signed 16-bit value.
QByteArray RtfEscape(QStringView text);

// A whole RTF document holding plain text in one font (size in points).
QByteArray RtfDocument(QStringView text, const QString& fontName, int pointSize);

} // namespace platform
