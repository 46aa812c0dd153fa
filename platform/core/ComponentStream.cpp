/*
 * Serializes values into a tagged binary stream and reads them back. TWriter appends to FOut: each
 * value is a TValueType tag byte followed by its little-endian payload, with integers in the
 * narrowest of three widths and texts in whichever of four encodings textTag picks. TReader walks
 * a byte range by FPos, and every read checks the remaining length through need. On a wrong tag it
 * restores FPos and then throws EReadError with that offset, so the error names the tag's byte.
 * The Latin-1 readers instead return false on text they cannot hold, and SkipValue steps over any
 * value, however nested, with an explicit stack.
 */
#include "ComponentStream.h"

#include "SharedBytes.h"

#include <QStringDecoder>
#include <cstring>
#include <vector>

namespace platform {

namespace {
// Bit 7 of each of eight bytes: a word masked with it is nonzero exactly when one of its bytes is
// 0x80 or above.
constexpr quint64 kHighBits = 0x8080808080808080ULL;

// Stores are mostly ASCII text: bytes are looked at eight at a time.
quint64 load8(const char* p) {
    // memcpy avoids an unaligned or aliasing read. Byte order does not matter, because callers
    // only count bits or test for zero.
    quint64 v;
    std::memcpy(&v, p, 8);
    return v;
}

qsizetype countHighBytes(QByteArrayView bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    qsizetype n = 0;
    for (; end - p >= 8; p += 8)
        n += qsizetype((((load8(p) & kHighBits) >> 7) * 0x0101010101010101ULL) >> 56);
    for (; p < end; ++p)
        n += quint8(*p) >> 7;
    return n;
}

// Latin-1 bytes as UTF-8 into out (room for the result already made); runs of ASCII are copied
// whole.
void latin1ToUtf8(QByteArrayView bytes, char* out) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const char* run = p;
        while (end - p >= 8 && (load8(p) & kHighBits) == 0)
            p += 8;
        // The tail shorter than eight bytes, and the bytes before the first high one inside a
        // word, go one at a time.
        while (p < end && quint8(*p) < 0x80)
            ++p;
        std::memcpy(out, run, size_t(p - run));
        out += p - run;
        if (p < end) {
            // Latin-1 byte u is code point u, written as two bytes: 0xE9 becomes 0xC3 0xA9.
            const quint8 u = quint8(*p++);
            *out++ = char(0xC0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3F));
        }
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Writer

void TWriter::putUInt32(quint32 v) {
    // Little-endian, whatever the host order.
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    FOut.append(b, 4);
}

void TWriter::WriteSignature() {
    FOut.append("TPF0", 4);
}

void TWriter::WriteName(QStringView name) {
    const QByteArray utf8 = name.toUtf8();
    // The length has to fit in a single byte.
    if (utf8.size() > 255)
        throw std::length_error("A name in a component stream holds at most 255 bytes");
    FOut.append(char(utf8.size()));
    FOut.append(utf8);
}

void TWriter::WriteInteger(qint32 value) {
    // Uses the narrowest form that holds the value: 100 takes one byte after the tag, 200 takes
    // two (0xC8 0x00), and 40000 takes four.
    if (value >= -128 && value <= 127) {
        WriteValue(TValueType::vaInt8);
        FOut.append(char(qint8(value)));
    } else if (value >= -32768 && value <= 32767) {
        WriteValue(TValueType::vaInt16);
        const quint16 v = quint16(qint16(value));
        FOut.append(char(v));
        FOut.append(char(v >> 8));
    } else {
        WriteValue(TValueType::vaInt32);
        putUInt32(quint32(value));
    }
}

void TWriter::WriteIdent(QStringView ident) {
    WriteValue(TValueType::vaIdent);
    WriteName(ident);
}

// The tag a text of n UTF-16 units and b UTF-8 bytes is written with: UTF-16 when UTF-8
// would not be shorter, UTF-8 for other non-ASCII text, 8-bit bytes (short or long) for ASCII.
TValueType TWriter::textTag(qsizetype n, qsizetype b) {
    // UTF-16 wins when UTF-8 needs at least two bytes per unit, as for "é" (n 1, b 2) or a text of
    // CJK characters. An empty text also lands here, since 0 >= 0.
    if (b >= 2 * n)
        return TValueType::vaWString;
    // Any other non-ASCII text: "aé" has n 2 and b 3.
    if (b != n)
        return TValueType::vaUTF8String;
    // ASCII up to 255 bytes takes the one-byte length, and a longer text the four-byte one.
    return b > 255 ? TValueType::vaLString : TValueType::vaString;
}

char* TWriter::putText(TValueType tag, qsizetype length, qsizetype bytes) {
    WriteValue(tag);
    // The length counts units for vaWString and bytes otherwise; only vaString has a one-byte
    // length.
    if (tag == TValueType::vaString)
        FOut.append(char(length));
    else
        putUInt32(quint32(length));
    const qsizetype at = FOut.size();
    // The payload is reserved and returned for the caller to fill. The pointer stays good only
    // until FOut grows again.
    FOut.resize(at + bytes);
    return FOut.data() + at;
}

void TWriter::WriteString(QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    const qsizetype n = text.size();
    const TValueType tag = textTag(n, utf8.size());
    if (tag == TValueType::vaWString) {
        char* p = putText(tag, n, 2 * n);
        // Each unit becomes two little-endian bytes.
        for (const QChar c : text) {
            *p++ = char(c.unicode());
            *p++ = char(c.unicode() >> 8);
        }
    } else {
        std::memcpy(putText(tag, utf8.size(), utf8.size()), utf8.constData(), size_t(utf8.size()));
    }
}

void TWriter::WriteLatin1(QByteArrayView bytes) {
    const qsizetype n = bytes.size();
    const qsizetype b = n + countHighBytes(bytes); // each byte 0x80..0xFF takes two UTF-8 bytes
    const TValueType tag = textTag(n, b);
    if (tag == TValueType::vaWString) {
        char* p = putText(tag, n, 2 * n);
        // A Latin-1 byte is the low byte of its unit, and the high byte is zero.
        for (const char c : bytes) {
            *p++ = c;
            *p++ = 0;
        }
    } else if (tag == TValueType::vaUTF8String) {
        latin1ToUtf8(bytes, putText(tag, b, b));
    } else {
        std::memcpy(putText(tag, n, n), bytes.data(), size_t(n));
    }
}

// ---------------------------------------------------------------------------------------------
// Reader

void TReader::fail(const QString& what) const {
    // Throws EReadError with the current offset, so control does not come back to the caller.
    throw EReadError(what + QStringLiteral(" (at byte %1)").arg(FPos));
}

// Counts one more level of nesting, and refuses once the count has reached limit.
TReader::TLevel::TLevel(TReader& reader, size_t limit) : FReader(reader) {
    if (reader.FLevels >= limit)
        reader.fail(QStringLiteral("Invalid stream format: lists nested too deeply"));
    ++reader.FLevels;
}

const char* TReader::need(qsizetype n) {
    // Negative lengths and lengths past the end both fail. Comparing against FSize - FPos avoids
    // the overflow that adding n to FPos could cause.
    if (n < 0 || n > FSize - FPos)
        fail(QStringLiteral("Stream read error: the data ends early"));
    const char* p = FData + FPos;
    FPos += n;
    return p;
}

quint32 TReader::getUInt32() {
    const auto* p = reinterpret_cast<const quint8*>(need(4));
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint8 TReader::ReadByte() {
    return quint8(*need(1));
}

void TReader::ReadSignature() {
    if (std::memcmp(need(4), "TPF0", 4) != 0)
        fail(QStringLiteral("Invalid stream format"));
    if (!AtEnd() && quint8(FData[FPos]) >= 0xF0)
        ++FPos; // a flag byte, which this writer never writes
}

// Looks at the next tag without consuming it.
TValueType TReader::NextValue() const {
    if (AtEnd())
        throw EReadError(
            QStringLiteral("Stream read error: the data ends early (at byte %1)").arg(FPos));
    return TValueType(quint8(FData[FPos]));
}

TValueType TReader::ReadValue() {
    return TValueType(ReadByte());
}

void TReader::CheckValue(TValueType expected) {
    const qsizetype at = FPos;
    if (ReadValue() != expected) {
        // Restoring FPos makes the error name the tag's offset.
        FPos = at;
        fail(QStringLiteral("Invalid property value"));
    }
}

QString TReader::ReadName() {
    const quint8 len = ReadByte();
    // Name bytes are UTF-8, as WriteName writes them.
    return QString::fromUtf8(need(len), len);
}

qint32 TReader::ReadInteger() {
    const qsizetype at = FPos;
    switch (ReadValue()) {
    case TValueType::vaInt8:
        // Each width is sign-extended: 0xFF read as vaInt8 gives -1.
        return qint8(ReadByte());
    case TValueType::vaInt16: {
        const auto* p = reinterpret_cast<const quint8*>(need(2));
        return qint16(quint16(p[0] | p[1] << 8));
    }
    case TValueType::vaInt32:
        return qint32(getUInt32());
    default:
        FPos = at;
        fail(QStringLiteral("Invalid property value: an integer was expected"));
    }
}

bool TReader::ReadBoolean() {
    const qsizetype at = FPos;
    switch (ReadValue()) {
    case TValueType::vaFalse:
        return false;
    case TValueType::vaTrue:
        return true;
    default:
        FPos = at;
        fail(QStringLiteral("Invalid property value: a Boolean was expected"));
    }
}

QString TReader::ReadIdent() {
    CheckValue(TValueType::vaIdent);
    return ReadName();
}

QString TReader::ReadString() {
    const qsizetype at = FPos;
    switch (ReadValue()) {
    // The one-byte and four-byte forms are read as Latin-1; TWriter puts only ASCII in them.
    case TValueType::vaString: {
        const quint8 len = ReadByte();
        return QString::fromLatin1(need(len), len);
    }
    case TValueType::vaLString: {
        const quint32 len = getUInt32();
        return QString::fromLatin1(need(len), len);
    }
    case TValueType::vaWString: {
        const quint32 n = getUInt32();
        // The count is widened before doubling, so a large n cannot wrap; need then rejects it if
        // the data is shorter.
        const char* p = need(qsizetype(n) * 2);
        QString s(qsizetype(n), Qt::Uninitialized);
        QChar* d = s.data();
        for (quint32 i = 0; i < n; ++i)
            d[i] = QChar(char16_t(quint8(p[2 * i]) | quint8(p[2 * i + 1]) << 8));
        return s;
    }
    case TValueType::vaUTF8String: {
        const quint32 len = getUInt32();
        return QString::fromUtf8(need(len), len);
    }
    default:
        FPos = at;
        fail(QStringLiteral("Invalid property value: a text was expected"));
    }
}

bool TReader::ReadLatin1(QByteArray& bytes) {
    return readLatin1(bytes, false);
}

bool TReader::ReadLatin1Shared(QByteArray& bytes) {
    return readLatin1(bytes, FBuffer != nullptr);
}

// Returns the text as one byte per character. When a character lies above U+00FF it returns false
// with FPos back at the tag, so the caller can read the value again with ReadString. Only a tag
// that is not text throws.
bool TReader::readLatin1(QByteArray& bytes, bool share) {
    const qsizetype at = FPos;
    auto take = [&](qsizetype len) {
        const char* p = need(len);
        // With share set, the bytes come from SharedSlice over FBuffer at the matching offset;
        // otherwise they are copied into a new QByteArray.
        bytes = share ? SharedSlice(*FBuffer, p - FData, len) : QByteArray(p, len);
    };
    switch (ReadValue()) {
    case TValueType::vaString:
        take(ReadByte());
        return true;
    case TValueType::vaLString:
        take(getUInt32());
        return true;
    case TValueType::vaWString: {
        const quint32 n = getUInt32();
        const char* p = need(qsizetype(n) * 2);
        bytes.resize(n);
        char* d = bytes.data();
        for (quint32 i = 0; i < n; ++i) {
            // Any unit above U+00FF has a nonzero high byte.
            if (p[2 * i + 1] != 0) {
                FPos = at;
                return false;
            }
            d[i] = p[2 * i];
        }
        return true;
    }
    case TValueType::vaUTF8String: {
        const quint32 len = getUInt32();
        const auto* p = reinterpret_cast<const quint8*>(need(len));
        bytes.resize(len);
        char* d = bytes.data();
        qsizetype out = 0;
        for (quint32 i = 0; i < len; ++i) {
            const quint8 c = p[i];
            if (c < 0x80) {
                d[out++] = char(c);
            } else if ((c == 0xC2 || c == 0xC3) && i + 1 < len && (p[i + 1] & 0xC0) == 0x80) {
                d[out++] = char(((c & 0x03) << 6) | (p[i + 1] & 0x3F));
                ++i;
            } else {
                FPos = at; // a character beyond Latin-1, or not UTF-8
                return false;
            }
        }
        // Two-byte sequences shrink to one byte, so the result can be shorter than len.
        bytes.truncate(out);
        return true;
    }
    default:
        FPos = at;
        fail(QStringLiteral("Invalid property value: a text was expected"));
    }
}

void TReader::CheckEnd() {
    if (!AtEnd())
        fail(QStringLiteral("Invalid stream format: data after the end"));
}

// Iterative, so that a file of deeply nested lists cannot exhaust the stack; nesting deeper
// than any stored object has is damage all the same.
void TReader::SkipValue() {
    // What each open level expects next: plain values in a list, items in a collection, and
    // name-value pairs inside an item.
    enum class Open : quint8 { List, Collection, Item };
    std::vector<Open> open; // lists entered and not yet left, innermost last
    // A scalar at the top runs the loop once. A list keeps it running until every level it opened
    // has closed.
    do {
        if (!open.empty()) {
            // At the closing marker reported by EndOfList, its byte is stepped over and the level
            // is left.
            if (EndOfList()) {
                ++FPos;
                open.pop_back();
                continue;
            }
            if (open.back() == Open::Collection) {
                // A collection item may start with an integer, which is read and discarded before
                // the item's list begins.
                const TValueType next = NextValue();
                if (next == TValueType::vaInt8 || next == TValueType::vaInt16 ||
                    next == TValueType::vaInt32)
                    ReadInteger();
                ReadListBegin();
                open.push_back(Open::Item);
                continue;
            }
            // Inside an item, each value is preceded by its property name.
            if (open.back() == Open::Item)
                ReadName();
        }
        switch (NextValue()) {
        case TValueType::vaNull:
        case TValueType::vaFalse:
        case TValueType::vaTrue:
            // These values consist of the tag alone.
            ++FPos;
            break;
        case TValueType::vaInt8:
        case TValueType::vaInt16:
        case TValueType::vaInt32:
            ReadInteger();
            break;
        case TValueType::vaIdent:
            ReadIdent();
            break;
        case TValueType::vaString:
        case TValueType::vaLString:
        case TValueType::vaWString:
        case TValueType::vaUTF8String:
            ReadString();
            break;
        case TValueType::vaList:
        case TValueType::vaCollection:
            // The stack is capped at MaxNesting, so damaged input fails instead of growing it
            // without bound.
            if (open.size() >= MaxNesting)
                fail(QStringLiteral("Invalid stream format: lists nested too deeply"));
            // The tag is consumed after its kind is recorded; later passes of the loop skip the
            // list's contents.
            open.push_back(NextValue() == TValueType::vaList ? Open::List : Open::Collection);
            ++FPos;
            break;
        default:
            fail(QStringLiteral("Invalid property value: unknown value kind %1")
                     .arg(int(NextValue())));
        }
    } while (!open.empty());
}

} // namespace platform
