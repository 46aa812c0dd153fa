#include "RtfWriter.h"

namespace platform {

QByteArray RtfEscape(QStringView text) {
    QByteArray out;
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

QByteArray RtfDocument(QStringView text, const QString& fontName, int pointSize) {
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil ";
    out += RtfEscape(fontName);
    out += ";}}\n\\viewkind4\\pard\\f0\\fs" + QByteArray::number(pointSize * 2) + ' ';
    out += RtfEscape(text);
    out += "\\par\n}\n";
    return out;
}

} // namespace platform
