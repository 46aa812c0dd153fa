#include "clEncodedWords.h"

#include "clEmailAddress.h"
#include "clTranslator.h"
#include "clUtils.h"

#include <QList>
#include <QStringDecoder>
#include <cstring>

namespace {
constexpr int kMaxWordLength = 75;

bool isAscii(QByteArrayView bytes) {
    for (const char c : bytes)
        if (quint8(c) >= 0x80)
            return false;
    return true;
}

// Raw header bytes as text: ASCII as it is, 8-bit bytes through the charset (an empty or
// unknown charset tries UTF-8, then windows-1252). Internationalised mail writes its header
// fields in UTF-8 whatever the body's charset, so bytes that are valid UTF-8 are read so beside
// a single-byte charset, whose own text almost never is; a multibyte charset's byte pairs may
// happen to be, and keep their charset.
QString rawText(QByteArrayView raw, const QString& charset) {
    if (isAscii(raw))
        return QString::fromLatin1(raw);
    if (TclTranslator::IsSingleByteCharSet(charset)) {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        QString text = utf8.decode(raw);
        if (!utf8.hasError())
            return text;
    }
    return TclTranslator::GetString(raw, charset);
}

bool isFoldingSpace(QByteArrayView text) {
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return false;
    return true;
}

// Q encoding of a header word: only letters, digits and «! * + - /» stand for themselves
// (safe in a phrase); a blank is "_", every other byte =XX.
bool qLiteral(quint8 b) {
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '!' ||
           b == '*' || b == '+' || b == '-' || b == '/';
}
int qLength(QByteArrayView bytes) {
    int n = 0;
    for (const char c : bytes)
        n += (qLiteral(quint8(c)) || c == ' ') ? 1 : 3;
    return n;
}
QByteArray qEncode(QByteArrayView bytes) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const quint8 b = quint8(c);
        if (qLiteral(b)) {
            out += c;
        } else if (b == ' ') {
            out += '_';
        } else {
            out += '=';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}
int bLength(qsizetype n) {
    return int((n + 2) / 3 * 4);
}

// The text's bytes cut into pieces that each hold whole characters.
QList<QByteArray> characterUnits(const QString& text, const QString& charset,
                                 const QByteArray& whole) {
    QList<QByteArray> units;
    const bool utf8 = charset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0 ||
                      charset.compare(QLatin1String("utf8"), Qt::CaseInsensitive) == 0;
    if (utf8) {
        for (qsizetype i = 0; i < whole.size();) {
            qsizetype j = i + 1;
            while (j < whole.size() && (quint8(whole[j]) & 0xC0) == 0x80)
                ++j;
            units.append(whole.mid(i, j - i));
            i = j;
        }
        return units;
    }
    if (whole.size() == text.size()) { // one byte per character: any cut is a character's edge
        for (const char c : whole)
            units.append(QByteArray(1, c));
        return units;
    }
    // A multi-byte charset: each character on its own.
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        units.append(TclTranslator::GetBytes(QStringView(text).mid(i, n), charset));
        i += n;
    }
    return units;
}
} // namespace

TclEncodeMethod EncodingFromLetter(QStringView ALetter) {
    if (ALetter == u"B" || ALetter == u"b")
        return cmBase64;
    if (ALetter == u"Q" || ALetter == u"q")
        return cmQuotedPrintable;
    return cmNone;
}

QByteArray EncodeHeaderText(const QString& AText, const QString& ACharSet,
                            TclEncodeMethod AEncoding, int ACharsPerLine) {
    if (AText.isEmpty())
        return {};
    QString charset = ACharSet;
    QByteArray bytes = TclTranslator::GetBytes(AText, charset);
    if (TclTranslator::GetString(bytes, charset) != AText) {
        // The charset cannot hold every character: UTF-8 loses none.
        charset = QStringLiteral("utf-8");
        bytes = TclTranslator::GetBytes(AText, charset);
    }
    if (AEncoding == cmUUEncode)
        return bytes;
    TclEncodeMethod method = AEncoding;
    if (method == cmNone) {
        TclEncoder encoder;
        encoder.SetCharsPerLine(ACharsPerLine);
        method = encoder.GetPreferredEncoding(bytes);
        if (method == cmNone)
            return bytes;
    }
    const bool base64 = method == cmBase64;
    // Header words carry no 8-bit data: anything other than base64 is written as Q.
    const QByteArray head = "=?" + charset.toLatin1() + (base64 ? "?B?" : "?Q?");
    const int room =
        qMax(4, qMin(kMaxWordLength, ACharsPerLine > 0 ? ACharsPerLine : kMaxWordLength) -
                    int(head.size()) - 2);
    QByteArray out;
    QByteArray chunk;
    auto flush = [&] {
        if (chunk.isEmpty())
            return;
        if (!out.isEmpty())
            out += "\r\n";
        out += head;
        out += base64 ? chunk.toBase64() : qEncode(chunk);
        out += "?=";
        chunk.clear();
    };
    for (const QByteArray& unit : characterUnits(AText, charset, bytes)) {
        const QByteArray grown = chunk + unit;
        const int length = base64 ? bLength(grown.size()) : qLength(grown);
        if (length > room && !chunk.isEmpty())
            flush();
        chunk += unit;
    }
    flush();
    return out;
}

QString DecodeHeaderParam(QByteArrayView AValue, QByteArrayView AName, const QString& ACharSet) {
    const TclHeaderParam param = GetHeaderFieldParamEx(AValue, AName);
    if (!param.Extended)
        return DecodeHeaderText(param.Value, ACharSet);
    return rawText(param.Value,
                   param.CharSet.isEmpty() ? ACharSet : QString::fromLatin1(param.CharSet));
}

QList<QByteArray> EncodeHeaderParam(QByteArrayView AName, const QString& AText) {
    // A section line: a TAB, the name with its number, the value and ";" within 78 characters.
    constexpr qsizetype kPlainLength = 60, kSectionLength = 56;
    const QByteArray utf8 = TclTranslator::TranslateToUtf8(AText);
    bool plain = utf8.size() <= kPlainLength;
    for (const char c : utf8)
        plain = plain && quint8(c) >= 0x20 && quint8(c) < 0x7F && c != '"' && c != '\\';
    if (plain)
        return {};
    static const char hex[] = "0123456789ABCDEF";
    QList<QByteArray> values;
    QByteArray value = "utf-8''";
    for (const char c : utf8) {
        const quint8 b = quint8(c);
        // attribute-char: printable ASCII but blanks, "*'%" and the tspecials
        const bool literal = b > 0x20 && b < 0x7F && !strchr("*'%()<>@,;:\\\"/[]?=", c);
        // A section never ends inside a character's bytes: some readers decode each alone.
        if (value.size() >= kSectionLength && (b & 0xC0) != 0x80) {
            values.append(value);
            value.clear();
        }
        if (literal) {
            value += c;
        } else {
            value += '%';
            value += hex[b >> 4];
            value += hex[b & 15];
        }
    }
    values.append(value);
    QList<QByteArray> sections;
    if (values.size() == 1) {
        sections.append(AName.toByteArray() + "*=" + values.first());
        return sections;
    }
    for (qsizetype i = 0; i < values.size(); ++i)
        sections.append(AName.toByteArray() + '*' + QByteArray::number(i) + "*=" + values[i]);
    return sections;
}

QString DecodeHeaderText(QByteArrayView ARaw, const QString& ACharSet) {
    QString result;
    QByteArray run; // decoded bytes of adjacent words in one charset
    QString runCharset;
    QByteArrayView runCharsetBytes; // runCharset as it stands in ARaw
    bool lastWasWord = false;
    auto flushRun = [&] {
        if (!run.isEmpty())
            result += TclTranslator::GetString(run, runCharset);
        run.clear();
    };
    qsizetype pos = 0;
    const qsizetype n = ARaw.size();
    while (pos < n) {
        const qsizetype p = ARaw.indexOf("=?", pos);
        if (p < 0)
            break;
        const QByteArrayView between = ARaw.sliced(pos, p - pos);
        const qsizetype q1 = ARaw.indexOf('?', p + 2);
        const qsizetype q2 = q1 >= 0 ? q1 + 2 : -1;
        const qsizetype q3 =
            (q2 >= 0 && q2 < n && ARaw[q2] == '?') ? ARaw.indexOf("?=", q2 + 1) : -1;
        if (q1 < 0 || q3 < 0) {
            // Not a word: the rest is text as it stands.
            flushRun();
            result += rawText(ARaw.sliced(pos), ACharSet);
            return result;
        }
        QByteArrayView charset = ARaw.sliced(p + 2, q1 - p - 2);
        if (const qsizetype star = charset.indexOf('*'); star >= 0)
            charset.truncate(star); // a language tag after the charset
        const char letter = ARaw[q1 + 1];
        const TclEncodeMethod method = (letter == 'B' || letter == 'b')   ? cmBase64
                                       : (letter == 'Q' || letter == 'q') ? cmQuotedPrintable
                                                                          : cmNone;
        const QByteArrayView text = ARaw.sliced(q2 + 1, q3 - q2 - 1);
        QByteArray decoded;
        bool ok = method != cmNone;
        if (ok) {
            try {
                if (method == cmQuotedPrintable && text.contains('_')) {
                    // before decoding, so "=5F" stays an underscore
                    decoded = TclEncoder::Decode(text.toByteArray().replace('_', ' '), method);
                } else {
                    decoded = TclEncoder::Decode(text, method);
                }
            } catch (const EclException&) {
                ok = false;
            }
        }
        if (!ok) {
            // A broken word stays in the text: "=?" now, the rest as text later.
            flushRun();
            result += rawText(between, ACharSet);
            result += QLatin1String("=?");
            lastWasWord = false;
            pos = p + 2;
            continue;
        }
        if (!(lastWasWord && isFoldingSpace(between))) {
            flushRun();
            result += rawText(between, ACharSet);
        }
        // The charset's name is made text only when it changes.
        if (charset != runCharsetBytes) {
            const QString name = QString::fromLatin1(charset);
            if (!run.isEmpty() && name.compare(runCharset, Qt::CaseInsensitive) != 0)
                flushRun();
            runCharset = name;
            runCharsetBytes = charset;
        }
        run += decoded;
        lastWasWord = true;
        pos = q3 + 2;
    }
    flushRun();
    if (pos < n)
        result += rawText(ARaw.sliced(pos), ACharSet);
    return result;
}

bool SplitMailbox(const QString& AMailbox, QString& AName, QString& AEmail) {
    const TclEmailAddressItem item(AMailbox);
    AEmail = item.Email();
    AName = item.Name();
    if (AName.isEmpty()) {
        AName = AEmail;
        return false;
    }
    return true;
}

QString JoinMailbox(const QString& AName, const QString& AEmail) {
    return TclEmailAddressItem(AEmail, AName).FullAddress();
}

QByteArray EncodeMailbox(const QString& AMailbox, const QString& ACharSet,
                         TclEncodeMethod AEncoding, int ACharsPerLine) {
    QString name, email;
    if (!SplitMailbox(AMailbox, name, email))
        return AMailbox.toUtf8();
    const QByteArray encoded = EncodeHeaderText(name, ACharSet, AEncoding, ACharsPerLine);
    // Encoded words are ASCII; a name left as it was comes back in its own bytes.
    const QString encodedName = isAscii(encoded) ? QString::fromLatin1(encoded) : name;
    return JoinMailbox(encodedName, email).toUtf8();
}

QString DecodeMailbox(QByteArrayView ARaw, const QString& ACharSet) {
    // Split on the bytes themselves (one character per byte), then decode the pieces.
    const TclRawMailbox raw = SplitRawMailbox(ARaw);
    if (raw.Name.isEmpty() || raw.Email.isEmpty())
        return rawText(ARaw, ACharSet);
    return JoinMailbox(DecodeHeaderText(raw.Name, ACharSet), rawText(raw.Email, ACharSet));
}

void DecodeMailboxInto(QByteArrayView ARaw, const QString& ACharSet, TclEmailAddressItem& AItem) {
    const TclRawMailbox raw = SplitRawMailbox(ARaw);
    if (!raw.Name.isEmpty() && !raw.Email.isEmpty()) {
        AItem.SetNameAndAddress(DecodeHeaderText(raw.Name, ACharSet),
                                rawText(raw.Email, ACharSet));
    } else if (isAscii(ARaw)) {
        // The mailbox's text is its bytes as they are: this reading of them is the item's.
        AItem.SetName(QString::fromLatin1(raw.Name));
        AItem.SetEmail(QString::fromLatin1(raw.Email));
    } else {
        AItem.SetFullAddress(rawText(ARaw, ACharSet));
    }
}
