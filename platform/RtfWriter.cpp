/*
 * Builds RTF as 7-bit byte arrays. RtfEscape turns text into body content, and RtfHeader opens a
 * document with its font and colour tables. RtfPicture wraps image bytes as hex, and RtfDocument
 * combines header and escaped text into one finished document. The header leaves its outer group
 * open, so callers append the body and the closing brace.
 */
#include "RtfWriter.h"

namespace platform {

QByteArray RtfEscape(QStringView text) {
    QByteArray out;
    // One extra byte per eight characters is a guess for escapes; the array still grows when more
    // are needed.
    out.reserve(text.size() + text.size() / 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case u'\\':
        case u'{':
        case u'}':
            out += '\\';
            out += char(c);
            break;
        case u'\r':
            // A CR directly followed by LF consumes both, so "a\r\nb" gives one \par, not two.
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            [[fallthrough]];
        case u'\n':
            out += "\\par\n";
            break;
        case u'\t':
            out += "\\tab ";
            break;
        default:
            // Control characters become two lower-case hex digits, so 0x01 gives \'01.
            if (c < 0x20 || c == 0x7f) {
                static const char hex[] = "0123456789abcdef";
                out += "\\'";
                out += hex[c >> 4];
                out += hex[c & 0xf];
            } else if (c < 0x80) {
                out += char(c);
            } else {
                // RTF keeps \u values as signed 16-bit numbers; "?" stands in for readers
                // that do not know \u (one fallback character, as \uc1 declares).
                out += "\\u" + QByteArray::number(int(qint16(c))) + '?';
            }
        }
    }
    return out;
}

QByteArray RtfHeader(const QList<RtfFont>& fonts, const QList<QColor>& colors) {
    // \deff0 makes the first font of the list the default.
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
    for (qsizetype i = 0; i < fonts.size(); ++i) {
        out += "{\\f" + QByteArray::number(i) + "\\fnil";
        if (fonts[i].charset >= 0)
            out += "\\fcharset" + QByteArray::number(fonts[i].charset);
        out += ' ' + RtfEscape(fonts[i].name) + ";}";
    }
    out += '}';
    if (!colors.isEmpty()) {
        // The empty entry before the first colour is colour 0, the reader's automatic colour.
        out += "{\\colortbl;";
        for (const QColor& c : colors)
            out += "\\red" + QByteArray::number(c.red()) + "\\green" +
                   QByteArray::number(c.green()) + "\\blue" + QByteArray::number(c.blue()) + ';';
        out += '}';
    }
    return out;
}

QByteArray RtfPicture(const QByteArray& data, bool jpeg, QSize pixels) {
    static const char hex[] = "0123456789abcdef";
    // 15 twips to a pixel at 96 DPI.
    QByteArray out = jpeg ? "{\\pict\\jpegblip" : "{\\pict\\pngblip";
    out += "\\picw" + QByteArray::number(pixels.width()) + "\\pich" +
           QByteArray::number(pixels.height()) + "\\picwgoal" +
           QByteArray::number(pixels.width() * 15) + "\\pichgoal" +
           QByteArray::number(pixels.height() * 15) + '\n';
    const qsizetype start = out.size();
    // Reserves the upper bound: two hex digits per byte, one newline per 64 bytes and two spare
    // bytes. For 100 bytes, 203 are reserved and 202 are used: 200 digits, a newline after byte
    // 63, and the brace. The truncate drops the rest.
    out.resize(start + data.size() * 2 + data.size() / 64 + 2);
    char* o = out.data() + start;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const uchar b = uchar(data[i]);
        *o++ = hex[b >> 4];
        *o++ = hex[b & 0xf];
        if (i % 64 == 63)
            *o++ = '\n';
    }
    *o++ = '}';
    out.truncate(o - out.constData());
    return out;
}

QByteArray RtfDocument(QStringView text, const QString& fontName, int pointSize) {
    QByteArray out = RtfHeader({RtfFont{fontName}});
    // \fs counts half-points, so 12 points gives \fs24.
    out += "\n\\viewkind4\\pard\\f0\\fs" + QByteArray::number(pointSize * 2) + ' ';
    out += RtfEscape(text);
    // The final brace closes the group that RtfHeader opened.
    out += "\\par\n}\n";
    return out;
}

} // namespace platform
