#include "clEncoder.h"

#include <QBuffer>
#include <QIODevice>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char Base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char HexDigits[] = "0123456789ABCDEF";
constexpr uint32_t BadGroup = 0x01FFFFFF;

struct Base64Tables {
    int8_t value[256];   // symbol value, -1 outside the alphabet
    uint32_t d[4][256];  // a symbol's bits at each place of a group, as 3 little-endian bytes
    uint16_t pair[4096]; // two symbols for 12 bits, first symbol in the low byte
    Base64Tables() {
        std::fill(std::begin(value), std::end(value), int8_t(-1));
        for (auto& row : d)
            std::fill(std::begin(row), std::end(row), BadGroup);
        for (uint32_t v = 0; v < 64; ++v) {
            const unsigned char c = static_cast<unsigned char>(Base64Alphabet[v]);
            value[c] = static_cast<int8_t>(v);
            d[0][c] = v << 2;
            d[1][c] = (v >> 4) | ((v & 0x0F) << 12);
            d[2][c] = ((v >> 2) << 8) | ((v & 0x03) << 22);
            d[3][c] = v << 16;
        }
        for (uint32_t v = 0; v < 4096; ++v)
            pair[v] =
                static_cast<uint16_t>(static_cast<unsigned char>(Base64Alphabet[v >> 6]) |
                                      (static_cast<unsigned char>(Base64Alphabet[v & 63]) << 8));
    }
};

const Base64Tables& B64() {
    static const Base64Tables t;
    return t;
}

inline int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

inline char UuSymbol(unsigned v) {
    return v == 0 ? '`' : static_cast<char>(v + 32);
}
inline unsigned UuValue(unsigned char c) {
    return (c - 32u) & 63u;
}

// The bytes from a stream's position to its end: a memory stream's in place, others read.
struct StreamData {
    QByteArray owned;
    QByteArrayView view;
    qint64 base = 0;  // position of the first byte
    qint64 total = 0; // size of the stream
};

StreamData ReadRest(QIODevice* s) {
    StreamData d;
    if (!s)
        return d;
    d.base = s->isSequential() ? 0 : s->pos();
    if (auto* b = qobject_cast<QBuffer*>(s)) {
        const QByteArray& data = b->data();
        const qint64 pos = std::min<qint64>(b->pos(), data.size());
        d.view = QByteArrayView(data.constData() + pos, data.size() - pos);
        b->seek(data.size());
    } else {
        d.owned = s->readAll();
        d.view = d.owned;
    }
    d.total = s->isSequential() ? d.view.size() : std::max<qint64>(s->size(), d.base);
    return d;
}

} // namespace

TclEncoder::TclEncoder(QObject* AOwner) : QObject(AOwner) {}

void TclEncoder::DoProgress(qint64 ABytesProceed, qint64 ATotalBytes) {
    if (OnProgress)
        OnProgress(this, ABytesProceed, ATotalBytes);
}

void TclEncoder::CheckMethod() const {
    if (FEncodeMethod > cm8Bit)
        throw EclEncoderError(QString::fromLatin1(clUnsupportedFormat), clErrUnsupportedFormat);
}

int TclEncoder::GetEffectiveLineLength() const {
    const int c = FCharsPerLine;
    switch (FEncodeMethod) {
    case cmQuotedPrintable:
        return std::clamp(c, 4, 132);
    case cmBase64: {
        if (c < 76)
            return 76;
        // Round(C / 4 + 0.25) * 4, halves to the even neighbour.
        const double groups = std::nearbyint(c / 4.0 + 0.25);
        return static_cast<int>(std::min(groups * 4, 2147483644.0));
    }
    case cmUUEncode:
        return std::clamp(c, 3, 132);
    default:
        return c < 1 ? 76 : c;
    }
}

// ---- Dispatch ---------------------------------------------------------------------------

QByteArray TclEncoder::EncodeData(QByteArrayView AData, qint64 ABase, qint64 ATotal) {
    if (AData.isEmpty())
        return QByteArray();
    CheckMethod();
    if (FEncodeMethod == cmNone || FEncodeMethod == cm8Bit)
        return AData.toByteArray();
    DoProgress(0, ATotal);
    QByteArray out;
    switch (FEncodeMethod) {
    case cmQuotedPrintable:
        out = EncodeQuotedPrintable(AData);
        break;
    case cmBase64:
        out = EncodeBase64(AData);
        break;
    default:
        out = EncodeUUE(AData);
        break;
    }
    DoProgress(ABase + AData.size(), ATotal);
    return out;
}

QByteArray TclEncoder::DecodeData(QByteArrayView AData, qint64 ABase, qint64 ATotal) {
    if (AData.isEmpty())
        return QByteArray();
    CheckMethod();
    switch (FEncodeMethod) {
    case cmBase64: {
        if (FBatchSize <= 0)
            throw EclEncoderError(QString::fromLatin1(clInvalidBatchSize), clErrInvalidBatchSize);
        FBase64Pos = FBase64Val = 0;
        QByteArray out;
        out.reserve(AData.size() / 4 * 3 + 16);
        for (qsizetype at = 0; at < AData.size(); at += FBatchSize) {
            const qsizetype n = std::min<qsizetype>(FBatchSize, AData.size() - at);
            DecodeBase64(AData.sliced(at, n), out);
            DoProgress(ABase + at + n, ATotal);
        }
        return out;
    }
    case cmQuotedPrintable:
    case cmUUEncode: {
        DoProgress(0, ATotal);
        QByteArray out =
            FEncodeMethod == cmQuotedPrintable ? DecodeQuotedPrintable(AData) : DecodeUUE(AData);
        DoProgress(ABase + AData.size(), ATotal);
        return out;
    }
    default:
        return AData.toByteArray();
    }
}

void TclEncoder::Encode(QIODevice* ASource, QIODevice* ADestination) {
    const StreamData d = ReadRest(ASource);
    const QByteArray out = EncodeData(d.view, d.base, d.total);
    if (ADestination && !out.isEmpty())
        ADestination->write(out);
}

QByteArray TclEncoder::Encode(QIODevice* ASource) {
    const StreamData d = ReadRest(ASource);
    return EncodeData(d.view, d.base, d.total);
}

QByteArray TclEncoder::Encode(QByteArrayView ASource) {
    return EncodeData(ASource, 0, ASource.size());
}

void TclEncoder::Decode(QIODevice* ASource, QIODevice* ADestination) {
    if (!ASource)
        return;
    if (FEncodeMethod == cmBase64 && !qobject_cast<QBuffer*>(ASource)) {
        // Batch by batch from the stream, the state carried across.
        if (ASource->atEnd())
            return;
        if (FBatchSize <= 0)
            throw EclEncoderError(QString::fromLatin1(clInvalidBatchSize), clErrInvalidBatchSize);
        FBase64Pos = FBase64Val = 0;
        QByteArray batch(FBatchSize, Qt::Uninitialized), out;
        for (;;) {
            const qint64 n = ASource->read(batch.data(), FBatchSize);
            if (n <= 0)
                break;
            out.clear();
            DecodeBase64(QByteArrayView(batch.constData(), n), out);
            if (ADestination && !out.isEmpty())
                ADestination->write(out);
            DoProgress(ASource->pos(), ASource->isSequential() ? ASource->pos() : ASource->size());
        }
        return;
    }
    const StreamData d = ReadRest(ASource);
    const QByteArray out = DecodeData(d.view, d.base, d.total);
    if (ADestination && !out.isEmpty())
        ADestination->write(out);
}

void TclEncoder::Decode(QByteArrayView ASource, QIODevice* ADestination) {
    const QByteArray out = DecodeData(ASource, 0, ASource.size());
    if (ADestination && !out.isEmpty())
        ADestination->write(out);
}

QByteArray TclEncoder::Decode(QByteArrayView ASource) {
    return DecodeData(ASource, 0, ASource.size());
}

QByteArray TclEncoder::Encode(QByteArrayView ASource, TclEncodeMethod AMethod) {
    TclEncoder e;
    e.SetEncodeMethod(AMethod);
    return e.Encode(ASource);
}

void TclEncoder::Encode(QIODevice* ASource, QIODevice* ADestination, TclEncodeMethod AMethod) {
    TclEncoder e;
    e.SetEncodeMethod(AMethod);
    e.Encode(ASource, ADestination);
}

QByteArray TclEncoder::Encode(QIODevice* ASource, TclEncodeMethod AMethod) {
    TclEncoder e;
    e.SetEncodeMethod(AMethod);
    return e.Encode(ASource);
}

QByteArray TclEncoder::Decode(QByteArrayView ASource, TclEncodeMethod AMethod) {
    TclEncoder e;
    e.SetEncodeMethod(AMethod);
    return e.Decode(ASource);
}

void TclEncoder::Decode(QByteArrayView ASource, QIODevice* ADestination, TclEncodeMethod AMethod) {
    TclEncoder e;
    e.SetEncodeMethod(AMethod);
    e.Decode(ASource, ADestination);
}

void TclEncoder::Decode(QIODevice* ASource, QIODevice* ADestination, TclEncodeMethod AMethod) {
    TclEncoder e;
    e.SetEncodeMethod(AMethod);
    e.Decode(ASource, ADestination);
}

QByteArray TclEncoder::EncodeToString(QIODevice* ASource, TclEncodeMethod AMethod) {
    TclEncoder e;
    e.SetEncodeMethod(AMethod);
    e.SetSuppressCrlf(true);
    return e.Encode(ASource);
}

QByteArray TclEncoder::EncodeToString(QByteArrayView ASource, TclEncodeMethod AMethod) {
    TclEncoder e;
    e.SetEncodeMethod(AMethod);
    e.SetSuppressCrlf(true);
    return e.Encode(ASource);
}

// ---- Base64 -----------------------------------------------------------------------------

QByteArray TclEncoder::EncodeBase64(QByteArrayView AData) {
    const qsizetype n = AData.size();
    const qsizetype perLine = FSuppressCrlf ? n : qsizetype(GetEffectiveLineLength()) / 4 * 3;
    const qsizetype lines = (n + perLine - 1) / perLine;
    QByteArray out((n + 2) / 3 * 4 + (lines - 1) * 2, Qt::Uninitialized);
    const Base64Tables& t = B64();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(AData.data());
    const unsigned char* end = p + n;
    char* o = out.data();
    while (p < end) {
        if (p != reinterpret_cast<const unsigned char*>(AData.data())) {
            *o++ = '\r';
            *o++ = '\n';
        }
        const unsigned char* lineEnd = p + std::min<qsizetype>(perLine, end - p);
        // Whole groups of 3 bytes; only the data's last group is ever partial.
        while (lineEnd - p >= 3) {
            const uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            memcpy(o, &t.pair[v >> 12], 2);
            memcpy(o + 2, &t.pair[v & 0xFFF], 2);
            o += 4;
            p += 3;
        }
        if (p < lineEnd) {
            const uint32_t v = (uint32_t(p[0]) << 16) | (lineEnd - p > 1 ? uint32_t(p[1]) << 8 : 0);
            o[0] = Base64Alphabet[v >> 18];
            o[1] = Base64Alphabet[(v >> 12) & 63];
            o[2] = lineEnd - p > 1 ? Base64Alphabet[(v >> 6) & 63] : '=';
            o[3] = '=';
            o += 4;
            p = lineEnd;
        }
    }
    out.truncate(o - out.data());
    return out;
}

void TclEncoder::DecodeBase64(QByteArrayView ABatch, QByteArray& AOut) {
    const Base64Tables& t = B64();
    const qsizetype start = AOut.size();
    // Room for every symbol plus the 4-byte stores of the fast path.
    AOut.resize(start + ABatch.size() / 4 * 3 + 8);
    unsigned char* o = reinterpret_cast<unsigned char*>(AOut.data()) + start;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(ABatch.data());
    const unsigned char* end = p + ABatch.size();
    unsigned pos = FBase64Pos, val = FBase64Val;
    for (;;) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        // Whole groups of valid symbols, eight symbols a step where possible.
        if (pos == 0) {
            while (end - p >= 8) {
                const uint32_t a = t.d[0][p[0]] | t.d[1][p[1]] | t.d[2][p[2]] | t.d[3][p[3]];
                const uint32_t b = t.d[0][p[4]] | t.d[1][p[5]] | t.d[2][p[6]] | t.d[3][p[7]];
                if ((a | b) & 0xFF000000u)
                    break;
                memcpy(o, &a, 4);
                memcpy(o + 3, &b, 4);
                o += 6;
                p += 8;
            }
            if (end - p >= 4) {
                const uint32_t a = t.d[0][p[0]] | t.d[1][p[1]] | t.d[2][p[2]] | t.d[3][p[3]];
                if (!(a & 0xFF000000u)) {
                    memcpy(o, &a, 4);
                    o += 3;
                    p += 4;
                    continue;
                }
            }
        }
#endif
        if (p == end)
            break;
        // One symbol at a time: line breaks, padding and anything outside the alphabet are
        // skipped; the second to fourth symbol of a group each complete a byte.
        const int v = t.value[*p++];
        if (v < 0)
            continue;
        switch (pos) {
        case 0:
            val = unsigned(v);
            break;
        case 1:
            *o++ = static_cast<unsigned char>((val << 2) | (unsigned(v) >> 4));
            val = unsigned(v) & 0x0F;
            break;
        case 2:
            *o++ = static_cast<unsigned char>((val << 4) | (unsigned(v) >> 2));
            val = unsigned(v) & 0x03;
            break;
        default:
            *o++ = static_cast<unsigned char>((val << 6) | unsigned(v));
            break;
        }
        pos = (pos + 1) & 3;
    }
    FBase64Pos = static_cast<quint8>(pos);
    FBase64Val = static_cast<quint8>(val);
    AOut.truncate(reinterpret_cast<char*>(o) - AOut.data());
}

// ---- Quoted-printable -------------------------------------------------------------------

QByteArray TclEncoder::EncodeQuotedPrintable(QByteArrayView AData) {
    const qsizetype n = AData.size();
    // A soft break comes once a line holds more than L - 6 characters; at least one unit
    // always fits, so even the shortest lines make progress.
    const qsizetype limit = std::max(GetEffectiveLineLength() - 6, 0);
    const qsizetype cap = 3 * n + 3 * (3 * n / std::max<qsizetype>(limit, 1) + 2) + 16;
    QByteArray out(cap, Qt::Uninitialized);
    char* o = out.data();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(AData.data());
    qsizetype col = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (!FSuppressCrlf && col > limit) {
            memcpy(o, "=\r\n", 3);
            o += 3;
            col = 0;
        }
        const unsigned char c = p[i];
        if (c == '\r' && i + 1 < n && p[i + 1] == '\n') {
            *o++ = '\r';
            *o++ = '\n';
            ++i;
            col = 0;
        } else if (c >= 32 && c <= 126 && c != '=') {
            *o++ = static_cast<char>(c);
            ++col;
        } else {
            o[0] = '=';
            o[1] = HexDigits[c >> 4];
            o[2] = HexDigits[c & 15];
            o += 3;
            col += 3;
        }
    }
    if (!FSuppressCrlf && col > limit) {
        memcpy(o, "=\r\n", 3);
        o += 3;
    }
    out.truncate(o - out.data());
    out.squeeze(); // the room reserved for escapes is mostly unused
    return out;
}

QByteArray TclEncoder::DecodeQuotedPrintable(QByteArrayView AData) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(AData.data());
    const unsigned char* const end = p + AData.size();
    // Every byte yields at most one, except a lone CR or LF (two); room is checked per line.
    QByteArray out(AData.size() + 64, Qt::Uninitialized);
    unsigned char* o = reinterpret_cast<unsigned char*>(out.data());
    unsigned char* oEnd = o + out.size();
    bool soft = false;
    auto isBreak = [](unsigned char c) { return c == '\r' || c == '\n'; };
    while (p < end) {
        // Line breaks before a line: each one (a CR LF pair counts once) comes out as CR LF,
        // less the one a soft break removes.
        qsizetype breaks = 0;
        while (p < end && isBreak(*p)) {
            p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
            ++breaks;
        }
        if (soft && breaks > 0)
            --breaks;
        soft = false;
        const qsizetype need = 2 * breaks + (end - p) + 32;
        if (oEnd - o < need) {
            const qsizetype used = o - reinterpret_cast<unsigned char*>(out.data());
            out.resize(used + need + out.size() / 2);
            o = reinterpret_cast<unsigned char*>(out.data()) + used;
            oEnd = reinterpret_cast<unsigned char*>(out.data()) + out.size();
        }
        for (; breaks > 0; --breaks) {
            o[0] = '\r';
            o[1] = '\n';
            o += 2;
        }
        // The line: plain bytes copied, "=XX" decoded, "=" at its end a soft break.
        while (p < end) {
#if defined(__SSE2__)
            const __m128i eq = _mm_set1_epi8('='), cr = _mm_set1_epi8('\r'),
                          lf = _mm_set1_epi8('\n');
            while (end - p >= 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
                const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
                    _mm_or_si128(_mm_cmpeq_epi8(v, eq),
                                 _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)))));
                if (m) {
                    const unsigned k = static_cast<unsigned>(__builtin_ctz(m));
                    p += k;
                    o += k;
                    break;
                }
                p += 16;
                o += 16;
            }
#endif
            while (p < end && *p != '=' && !isBreak(*p))
                *o++ = *p++;
            if (p == end || isBreak(*p))
                break;
            // At "=".
            if (p + 1 == end || isBreak(p[1])) {
                soft = true;
                ++p;
                break;
            }
            const int hi = HexValue(p[1]);
            const int lo = p + 2 < end ? HexValue(p[2]) : -1;
            if (hi >= 0 && lo >= 0) {
                *o++ = static_cast<unsigned char>((hi << 4) | lo);
                p += 3;
            } else {
                *o++ = '='; // malformed: copied as it stands
                ++p;
            }
        }
    }
    out.truncate(reinterpret_cast<char*>(o) - out.data());
    return out;
}

// ---- Uuencoding -------------------------------------------------------------------------

QByteArray TclEncoder::EncodeUUE(QByteArrayView AData) {
    const qsizetype n = AData.size();
    // A line holds at most 63 bytes: its length character has six bits.
    qsizetype perLine = FSuppressCrlf ? n : qsizetype(GetEffectiveLineLength()) * 3 / 4;
    perLine = std::clamp<qsizetype>(perLine, 1, 63);
    const qsizetype lines = n / perLine + 1;
    QByteArray out;
    out.reserve((n + 2) / 3 * 4 + lines * 3 + 8);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(AData.data());
    for (qsizetype line = 0; line < lines; ++line) {
        const qsizetype count = std::min(perLine, n - line * perLine);
        out.append(UuSymbol(static_cast<unsigned>(count)));
        const unsigned char* q = p + line * perLine;
        qsizetype i = 0;
        for (; i + 3 <= count; i += 3) {
            const unsigned v = (unsigned(q[i]) << 16) | (unsigned(q[i + 1]) << 8) | q[i + 2];
            const char s[4] = {UuSymbol(v >> 18), UuSymbol((v >> 12) & 63), UuSymbol((v >> 6) & 63),
                               UuSymbol(v & 63)};
            out.append(s, 4);
        }
        if (count - i == 1) {
            const unsigned v = unsigned(q[i]) << 16;
            out.append(UuSymbol(v >> 18));
            out.append(UuSymbol((v >> 12) & 63));
        } else if (count - i == 2) {
            const unsigned v = (unsigned(q[i]) << 16) | (unsigned(q[i + 1]) << 8);
            out.append(UuSymbol(v >> 18));
            out.append(UuSymbol((v >> 12) & 63));
            out.append(UuSymbol((v >> 6) & 63));
        }
        out.append("\r\n");
    }
    out.append("`\r\n");
    return out;
}

QByteArray TclEncoder::DecodeUUE(QByteArrayView AData) {
    QByteArray out;
    out.reserve(AData.size() / 4 * 3 + 8);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(AData.data());
    const unsigned char* const end = p + AData.size();
    bool first = true;
    while (p < end) {
        const unsigned char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n')
            ++lineEnd;
        const QByteArrayView line(p, lineEnd - p);
        p = lineEnd < end ? lineEnd + 1 : end;
        if (line.isEmpty())
            continue;
        if (first) {
            first = false;
            if (line.startsWith("begin"))
                continue;
        }
        const unsigned count = UuValue(static_cast<unsigned char>(line[0]));
        if (count == 0)
            break;
        // The symbols the count needs; a symbol missing (trailing blanks lost on the way)
        // counts as zero bits.
        const qsizetype symbols = (count * 4 + 2) / 3;
        auto symbol = [&](qsizetype k) -> unsigned {
            return k + 1 < line.size() ? UuValue(static_cast<unsigned char>(line[k + 1])) : 0;
        };
        unsigned char bytes[66];
        qsizetype made = 0;
        for (qsizetype k = 0; k < symbols; k += 4) {
            const unsigned v =
                (symbol(k) << 18) | (symbol(k + 1) << 12) | (symbol(k + 2) << 6) | symbol(k + 3);
            bytes[made++] = static_cast<unsigned char>(v >> 16);
            bytes[made++] = static_cast<unsigned char>(v >> 8);
            bytes[made++] = static_cast<unsigned char>(v);
        }
        out.append(reinterpret_cast<const char*>(bytes), count);
    }
    return out;
}

// ---- Preferred encoding -----------------------------------------------------------------

namespace {
TclEncodeMethod Preferred(QByteArrayView data, qint64 half, int charsPerLine) {
    TclEncodeMethod result = cmNone;
    qint64 run = 0, high = 0;
    for (char ch : data) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\r' || c == '\n') {
            if (run > charsPerLine)
                result = cmQuotedPrintable;
            run = 0;
        } else if (c < 32) {
            return cmBase64;
        } else if (c < 127) {
            ++run;
        } else {
            result = cmQuotedPrintable;
            if (++high > half)
                return cmBase64;
        }
    }
    if (run > charsPerLine && result == cmNone)
        result = cmQuotedPrintable;
    return result;
}
} // namespace

TclEncodeMethod TclEncoder::GetPreferredEncoding(QByteArrayView ASource) const {
    return Preferred(ASource, ASource.size() / 2, FCharsPerLine);
}

TclEncodeMethod TclEncoder::GetPreferredEncoding(QIODevice* ASource) const {
    if (!ASource)
        return cmNone;
    const StreamData d = ReadRest(ASource);
    const qint64 whole = ASource->isSequential() ? d.view.size() : ASource->size();
    return Preferred(d.view, whole / 2, FCharsPerLine);
}
