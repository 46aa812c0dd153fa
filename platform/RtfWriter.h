#pragma once
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringView>

namespace platform {

// Plain text as the body of a rich-text (RTF) document. The result is 7-bit ASCII: "\", "{"
// and "}" are escaped, a line break (LF, CR or CR LF) becomes \par, a tab \tab, other control
// characters \'hh, and every UTF-16 unit above 127 \uN? with N its signed 16-bit value.
QByteArray RtfEscape(QStringView text);

// A whole RTF document holding plain text in one font (size in points).
QByteArray RtfDocument(QStringView text, const QString& fontName, int pointSize);

// A font of a document's font table; charset -1 leaves \fcharset out.
struct RtfFont {
    QString name;
    int charset = -1;
};

// The opening of a document up to and including its font table and, when there are colours,
// its colour table (\cf1 is the first colour). The document is closed by a final "}".
QByteArray RtfHeader(const QList<RtfFont>& fonts, const QList<QColor>& colors = {});

// A PNG or JPEG picture group, with its size in pixels and as shown (twips at 96 DPI).
QByteArray RtfPicture(const QByteArray& data, bool jpeg, QSize pixels);

} // namespace platform
