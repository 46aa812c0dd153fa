/*
 * Turns bytes into base64, quoted-printable or uuencoded text and back, for byte views and for Qt
 * streams. The byte-view and buffer paths go through EncodeData or DecodeData, which check the
 * method, report progress through OnProgress and pick the per-method routine. The static overloads
 * build a temporary encoder with only the method set (and, for EncodeToString, line breaks
 * suppressed). Base64 decoding keeps a partial group in FBase64Pos and FBase64Val, so a non-buffer
 * stream can be fed batch by batch. Lookup tables are built on first use, and SIMD paths (AVX2 for
 * base64, SSE2 for quoted-printable scanning) run when the CPU and clEncoderUseSimd allow, with
 * scalar loops finishing what they leave.
 */
#include "clEncoder.h"

#include <QBuffer>
#include <QIODevice>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr char Base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char HexDigits[] = "0123456789ABCDEF";
// Every table entry for a byte outside the alphabet gets this value. It sets bits in the top byte,
// which no valid entry reaches because valid entries fit in 24 bits, so one test of an OR of four
// lookups against 0xFF000000 reveals any foreign byte in a group.
constexpr uint32_t BadGroup = 0x01FFFFFF;

struct Base64Tables {
    int8_t value[256];   // symbol value, -1 outside the alphabet
    uint32_t d[4][256];  // a symbol's bits at each place of a group, as 3 little-endian bytes
    uint16_t pair[4096]; // two symbols for 12 bits, first symbol in the low byte
    Base64Tables() {
        std::fill(std::begin(value), std::end(value), int8_t(-1));
        for (auto& row : d)
            std::fill(std::begin(row), std::end(row), BadGroup);
        // Example, group "TWFu" (values 19, 22, 5, 46): d[0] gives 0x4C, d[1] 0x6001, d[2]
        // 0x400100 and d[3] 0x2E0000. Their OR is 0x6E614D, whose low three bytes in little-endian
        // memory order are "Man".
        for (uint32_t v = 0; v < 64; ++v) {
            const unsigned char c = static_cast<unsigned char>(Base64Alphabet[v]);
            value[c] = static_cast<int8_t>(v);
            d[0][c] = v << 2;
            d[1][c] = (v >> 4) | ((v & 0x0F) << 12);
            d[2][c] = ((v >> 2) << 8) | ((v & 0x03) << 22);
            d[3][c] = v << 16;
        }
        // Two symbols per lookup, so a 3-byte group needs two lookups. Example: "Man" is 0x4D616E;
        // its top 12 bits, 0x4D6, map to "TW" and its low 12 bits, 0x16E, to "Fu".
        for (uint32_t v = 0; v < 4096; ++v)
            pair[v] =
                static_cast<uint16_t>(static_cast<unsigned char>(Base64Alphabet[v >> 6]) |
                                      (static_cast<unsigned char>(Base64Alphabet[v & 63]) << 8));
    }
};

// The table is built on the first call and shared by every later one.
const Base64Tables& B64() {
    static const Base64Tables t;
    return t;
}

struct HexTable {
    int8_t value[256]; // hex digit value, -1 for other bytes
    bool special[256]; // bytes that end a plain run in quoted-printable: "=", CR, LF
    HexTable() {
        for (int c = 0; c < 256; ++c) {
            value[c] = c >= '0' && c <= '9'   ? int8_t(c - '0')
                       : c >= 'A' && c <= 'F' ? int8_t(c - 'A' + 10)
                       : c >= 'a' && c <= 'f' ? int8_t(c - 'a' + 10)
                                              : int8_t(-1);
            special[c] = c == '=' || c == '\r' || c == '\n';
        }
    }
};

const HexTable& Hex() {
    static const HexTable t;
    return t;
}

// Zero is written as a backquote rather than a blank, so no symbol is a blank that a transport
// could strip. Every other value v in 1..63 becomes the character v + 32.
inline char UuSymbol(unsigned v) {
    return v == 0 ? '`' : static_cast<char>(v + 32);
}
// A backquote and a blank both read as zero: (96 - 32) & 63 and (32 - 32) & 63 are both 0.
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

// Consumes the stream: a buffer is seeked to its end and any other device is read to its end. For
// a buffer, the view points into its data and stays valid only while that data is unchanged.
StreamData ReadRest(QIODevice* s) {
    StreamData d;
    if (!s)
        return d;
    // A sequential device has no usable position, so its progress starts at zero.
    d.base = s->isSequential() ? 0 : s->pos();
    if (auto* b = qobject_cast<QBuffer*>(s)) {
        const QByteArray& data = b->data();
        // A position past the data yields an empty view rather than a negative length.
        const qint64 pos = std::min<qint64>(b->pos(), data.size());
        d.view = QByteArrayView(data.constData() + pos, data.size() - pos);
        b->seek(data.size());
    } else {
        d.owned = s->readAll();
        d.view = d.owned;
    }
    // For a random-access device the total is its size, never less than the starting position, so
    // progress figures stay within it.
    d.total = s->isSequential() ? d.view.size() : std::max<qint64>(s->size(), d.base);
    return d;
}

#if defined(__x86_64__) || defined(__i386__)
#define NORVALITH_HAVE_AVX2_PATH 1
// Decodes 32-symbol blocks (the method of Muła and Lemire: 24 bytes per block, 32 stored).
// A block that holds bytes outside the alphabet (line breaks, padding) yields its whole groups
// before the first such byte, and the run of such bytes is skipped, as the scalar loop would.
// Returns where a group is cut by such a byte or fewer than 32 bytes remain; the group state
// is at its start (position 0) on entry and on return.
__attribute__((target("avx2"))) void DecodeBase64BlocksAvx2(const unsigned char*& AP,
                                                            const unsigned char* end,
                                                            unsigned char*& AO,
                                                            const int8_t* value) {
    const unsigned char* p = AP; // locals: the references would be reloaded every block
    unsigned char* o = AO;
    const __m256i lutLo =
        _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                         0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                         0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lutHi =
        _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i lutRoll =
        _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                         -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i mask2F = _mm256_set1_epi8(0x2F);
    const __m256i pack1 = _mm256_set1_epi32(0x01400140);
    const __m256i pack2 = _mm256_set1_epi32(0x00011000);
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    // Each block stores 32 bytes although only 24 are valid. The next block's store overwrites the
    // extra 8, and DecodeBase64 reserves room for the last overrun.
    while (end - p >= 32) {
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i hiNibbles = _mm256_and_si256(_mm256_srli_epi32(in, 4), mask2F);
        const __m256i lo = _mm256_shuffle_epi8(lutLo, _mm256_and_si256(in, mask2F));
        const __m256i hi = _mm256_shuffle_epi8(lutHi, hiNibbles);
        const __m256i eq2F = _mm256_cmpeq_epi8(in, mask2F);
        const __m256i roll = _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(eq2F, hiNibbles));
        const __m256i values = _mm256_add_epi8(in, roll);
        const __m256i merged = _mm256_madd_epi16(_mm256_maddubs_epi16(values, pack1), pack2);
        const __m256i out = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(merged, order), lanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), out);
        // For every byte in the alphabet, lo and hi share no bit, so a zero test means the whole
        // block decoded correctly.
        if (_mm256_testz_si256(lo, hi)) {
            p += 32;
            o += 24;
            continue;
        }
        // Each group decodes on its own, so the groups before the first foreign byte are right.
        const unsigned valid = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_and_si256(lo, hi), _mm256_setzero_si256())));
        // first is the index of the first foreign byte. Example: a 76-symbol line followed by CR
        // LF leaves 12 symbols for the third block, so first is 12. Three groups (9 bytes) are
        // kept, 12 is a group edge, and the CR LF is skipped.
        const unsigned first = static_cast<unsigned>(__builtin_ctz(~valid));
        p += (first / 4) * 4;
        o += (first / 4) * 3;
        // A foreign byte inside a group leaves that group to the scalar loop, which can hold it
        // partly decoded across the gap.
        if (first % 4 != 0)
            break;
        // The skipped bytes carry no symbol, so the next group still starts at position 0.
        while (p < end && value[*p] < 0)
            ++p;
    }
    AP = p;
    AO = o;
}

// Encodes 24 bytes into 32 symbols per block while a line has 24 bytes left (and the data 28,
// for the second 16-byte load).
__attribute__((target("avx2"))) void EncodeBase64BlocksAvx2(const unsigned char*& AP,
                                                            const unsigned char* lineEnd,
                                                            const unsigned char* end, char*& AO) {
    const unsigned char* p = AP;
    char* o = AO;
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0,
                                            2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i shiftLut =
        _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                         '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,
                         'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                         '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    while (lineEnd - p >= 24 && end - p >= 28) {
        __m256i in = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
        in = _mm256_shuffle_epi8(in, spread);
        const __m256i t1 = _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0FC0FC00)),
                                              _mm256_set1_epi32(0x04000040));
        const __m256i t3 = _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003F03F0)),
                                              _mm256_set1_epi32(0x01000010));
        const __m256i indices = _mm256_or_si256(t1, t3);
        __m256i r = _mm256_subs_epu8(indices, _mm256_set1_epi8(51));
        const __m256i less = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), indices);
        r = _mm256_or_si256(r, _mm256_and_si256(less, _mm256_set1_epi8(13)));
        r = _mm256_add_epi8(_mm256_shuffle_epi8(shiftLut, r), indices);
        // Writes 32 symbols for every 24 input bytes. The loop condition keeps each block inside
        // the current line, and the output was sized for every symbol plus the line breaks.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), r);
        p += 24;
        o += 32;
    }
    AP = p;
    AO = o;
}

// Evaluated once at static initialisation, while clEncoderUseSimd is checked again at every call.
const bool HasAvx2 = __builtin_cpu_supports("avx2");
#endif

} // namespace

// Tests switch this off to run the scalar loops on a machine with SIMD.
bool clEncoderUseSimd = true;

TclEncoder::TclEncoder(QObject* AOwner) : QObject(AOwner) {}

void TclEncoder::DoProgress(qint64 ABytesProceed, qint64 ATotalBytes) {
    if (OnProgress)
        OnProgress(this, ABytesProceed, ATotalBytes);
}

void TclEncoder::CheckMethod() const {
    // Any method whose value is above cm8Bit is rejected with EclEncoderError before any data is
    // touched.
    if (FEncodeMethod > cm8Bit)
        throw EclEncoderError(QString::fromLatin1(clUnsupportedFormat), clErrUnsupportedFormat);
}

int TclEncoder::GetEffectiveLineLength() const {
    const int c = FCharsPerLine;
    switch (FEncodeMethod) {
    case cmQuotedPrintable:
        // Quoted-printable lines are kept between 4 and 132 characters.
        return std::clamp(c, 4, 132);
    case cmBase64: {
        // A base64 line is never shorter than 76 symbols, and a longer length is rounded to a
        // multiple of 4 so each line holds whole groups. Example, in the default rounding mode: 78
        // gives nearbyint(19.75) = 20, hence 80; 81 gives 20.5, which rounds to the even 20, also
        // 80.
        if (c < 76)
            return 76;
        // Round(C / 4 + 0.25) * 4, halves to the even neighbour.
        const double groups = std::nearbyint(c / 4.0 + 0.25);
        // Capped at the largest multiple of 4 that fits an int.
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
    // Empty input gives empty output before the method is checked, and no progress is reported.
    if (AData.isEmpty())
        return QByteArray();
    CheckMethod();
    // The unencoded methods give a plain copy with no progress events.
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
    // ABase is the stream position where the data began, so the last report is the absolute
    // position reached, measured against the stream's total.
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
        // Each call decodes its data as one whole. The group state starts fresh, so a partial
        // group left by an earlier call is not continued.
        FBase64Pos = FBase64Val = 0;
        QByteArray out;
        out.reserve(AData.size() / 4 * 3 + 16);
        // Batches only pace the progress reports, and DecodeBase64 carries a partial group from
        // one batch to the next. Example: 10 bytes in batches of 4 report 4, 8 and 10, each plus
        // ABase.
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
        // cmNone and cm8Bit decode to a copy.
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
    // A buffer is decoded in place through ReadRest. Any other device is read FBatchSize bytes at
    // a time, so the whole stream is never held in memory.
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
            // For a sequential device the total is unknown, so the number of bytes read so far
            // stands in for it.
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

// Each static helper builds a temporary encoder with only the method set, so the line length,
// batch size and progress callback keep their defaults.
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
    // With line breaks suppressed, base64 comes out as one line and quoted-printable gets no soft
    // breaks. Uuencoding still ends each line of up to 63 bytes with CR LF.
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
    // Every 4 symbols carry 3 bytes, so a 76-symbol line takes 57 bytes, and with breaks
    // suppressed all the data forms one line. n is never zero here, since EncodeData returns early
    // on empty data.
    const qsizetype perLine = FSuppressCrlf ? n : qsizetype(GetEffectiveLineLength()) / 4 * 3;
    const qsizetype lines = (n + perLine - 1) / perLine;
    // Exact size: 4 symbols per started group, plus CR LF between lines. Example: 100 bytes at 57
    // per line make two lines, 136 symbols and one break, so 138 bytes.
    QByteArray out((n + 2) / 3 * 4 + (lines - 1) * 2, Qt::Uninitialized);
    const Base64Tables& t = B64();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(AData.data());
    const unsigned char* end = p + n;
    char* o = out.data();
    while (p < end) {
        // A break goes before every line but the first, so the output never ends in CR LF.
        if (p != reinterpret_cast<const unsigned char*>(AData.data())) {
            *o++ = '\r';
            *o++ = '\n';
        }
        const unsigned char* lineEnd = p + std::min<qsizetype>(perLine, end - p);
#ifdef NORVALITH_HAVE_AVX2_PATH
        if (HasAvx2 && clEncoderUseSimd)
            EncodeBase64BlocksAvx2(p, lineEnd, end, o);
#endif
        // Whole groups of 3 bytes; only the data's last group is ever partial.
        while (lineEnd - p >= 3) {
            const uint32_t v = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
            memcpy(o, &t.pair[v >> 12], 2);
            memcpy(o + 2, &t.pair[v & 0xFFF], 2);
            o += 4;
            p += 3;
        }
        // One leftover byte gives two symbols and "=="; two leftover bytes give three symbols and
        // "=".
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
    // Room for every symbol plus the wide stores of the fast paths.
    AOut.resize(start + ABatch.size() / 4 * 3 + 32);
    unsigned char* o = reinterpret_cast<unsigned char*>(AOut.data()) + start;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(ABatch.data());
    const unsigned char* end = p + ABatch.size();
    // Resumes the group left by the previous batch: pos counts the symbols of the current group
    // already read, and val holds the bits not yet written.
    unsigned pos = FBase64Pos, val = FBase64Val;
    for (;;) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        // Whole groups of valid symbols, eight symbols a step where possible.
        if (pos == 0) {
#ifdef NORVALITH_HAVE_AVX2_PATH
            if (HasAvx2 && clEncoderUseSimd)
                DecodeBase64BlocksAvx2(p, end, o, t.value);
#endif
            while (end - p >= 8) {
                const uint32_t a = t.d[0][p[0]] | t.d[1][p[1]] | t.d[2][p[2]] | t.d[3][p[3]];
                const uint32_t b = t.d[0][p[4]] | t.d[1][p[5]] | t.d[2][p[6]] | t.d[3][p[7]];
                // Any foreign byte (a line break, padding, a blank) sets the top byte through
                // BadGroup, and the step is abandoned before anything is written.
                if ((a | b) & 0xFF000000u)
                    break;
                // Each 4-byte copy writes one byte past its group's three. The next copy or write
                // overwrites it, and the output's extra room takes the last one.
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
                    // Goes back to the loop top, which tries the fast steps again at the new
                    // position.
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
        // Example: "TQ==" reads T (19) into val; then Q (16) writes (19 << 2) | (16 >> 4) = 77,
        // which is "M". Both "=" are skipped, leaving pos at 2 and val at 0.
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
    // Saved so that the next batch of the same stream continues the group. DecodeData and the
    // stream decoder reset it at the start of each decoding.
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
    // Upper bound on the output: at most 3 characters per byte, 3 per possible soft break, plus
    // slack. The unused part is squeezed away at the end.
    const qsizetype cap = 3 * n + 3 * (3 * n / std::max<qsizetype>(limit, 1) + 2) + 16;
    QByteArray out(cap, Qt::Uninitialized);
    char* o = out.data();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(AData.data());
    qsizetype col = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // The soft break is written before the next byte once the line exceeds the limit, so a
        // line holds at most limit + 3 characters before its "=". Example: with L = 76 the limit
        // is 70, and an escape at column 70 reaches 73 characters plus "=", 74 in all.
        if (!FSuppressCrlf && col > limit) {
            memcpy(o, "=\r\n", 3);
            o += 3;
            col = 0;
        }
        const unsigned char c = p[i];
        // Only a CR LF pair is kept as a line break; a lone CR or LF is escaped as =0D or =0A.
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
    // The data's last line can also get a soft break when it ends past the limit.
    if (!FSuppressCrlf && col > limit) {
        memcpy(o, "=\r\n", 3);
        o += 3;
    }
    out.truncate(o - out.data());
    out.squeeze(); // the room reserved for escapes is mostly unused
    return out;
}

namespace {

// Scanners for quoted-printable decoding: copy plain bytes in blocks until "=", CR or LF
// (true, p at it) or until fewer than a block remain (false). The stores may run up to a block
// past the plain bytes; the output keeps that much room.
struct QpScanNone {
    // Used where SSE2 is not built in or clEncoderUseSimd is off, leaving all copying to the
    // scalar loop in DecodeQpCore.
    static bool Run(const unsigned char*&, const unsigned char*, unsigned char*&) { return false; }
};

#if defined(__SSE2__)
struct QpScanSse2 {
    static bool Run(const unsigned char*& p, const unsigned char* end, unsigned char*& o) {
        const __m128i eq = _mm_set1_epi8('='), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // The block is stored before it is checked, which is why the output keeps spare room.
            // Only the bytes before the special one count, since o advances by just k.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
            const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_or_si128(_mm_cmpeq_epi8(v, eq),
                             _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)))));
            if (m) {
                const unsigned k = static_cast<unsigned>(__builtin_ctz(m));
                p += k;
                o += k;
                return true;
            }
            p += 16;
            o += 16;
        }
        return false;
    }
};
#endif

// Decodes quoted-printable: plain bytes copied, "=XX" decoded, "=" at the end of a line a soft
// break that removes that line break, every line break (CR LF, lone CR, lone LF) written as
// CR LF, malformed escapes copied as they stand. A soft break consumes its own line break, so
// no state crosses a line. Returns the number of bytes written to out (which it may enlarge).
template <class Scan>
qsizetype DecodeQpCore(const unsigned char* p, const unsigned char* const end, QByteArray& out) {
    const HexTable& hex = Hex();
    unsigned char* o = reinterpret_cast<unsigned char*>(out.data());
    unsigned char* oEnd = o + out.size();
    // Steps over one line break: CR LF as a pair, or a lone CR or LF alone.
    auto skipBreak = [&] { p += (*p == '\r' && end - p > 1 && p[1] == '\n') ? 2 : 1; };
    for (;;) {
        if (!Scan::Run(p, end, o)) {
            // The scalar tail, which is also the whole copy loop when no scanner is in use.
            while (p < end && !hex.special[*p])
                *o++ = *p++;
            if (p == end)
                break;
        }
        if (*p == '=') {
            if (end - p > 2) {
                const int hi = hex.value[p[1]], lo = hex.value[p[2]];
                // hex.value is -1 for a non-digit, which makes the OR negative, so one test checks
                // both digits. Example: "=3D" gives (3 << 4) | 13 = 61, which is "=".
                if ((hi | lo) >= 0) {
                    *o++ = static_cast<unsigned char>((hi << 4) | lo);
                    p += 3;
                    continue;
                }
                if (p[1] == '\r' && p[2] == '\n') { // the usual soft break
                    p += 3;
                    continue;
                }
            }
            // When fewer than three bytes remain or the escape is not hex, a lone "=" at the end,
            // or "=" before a CR or LF, is a soft break.
            if (p + 1 == end) { // a soft break at the very end
                ++p;
            } else if (p[1] == '\r' || p[1] == '\n') {
                ++p;
                skipBreak();
            } else {
                *o++ = '='; // malformed: copied as it stands, the next byte read afresh
                ++p;
            }
            continue;
        }
        // CR LF is copied unchanged, 2 bytes for 2, so it needs no room check.
        if (*p == '\r' && end - p > 1 && p[1] == '\n') {
            o[0] = '\r';
            o[1] = '\n';
            o += 2;
            p += 2;
            continue;
        }
        // A lone CR or LF grows the output by one byte: room is checked first.
        if (oEnd - o < (end - p) + 64) {
            const qsizetype used = o - reinterpret_cast<unsigned char*>(out.data());
            // Grows by the rest of the input, the scanner's slack and half the current size, so
            // repeated lone breaks cause few reallocations.
            out.resize(used + (end - p) + 64 + out.size() / 2);
            o = reinterpret_cast<unsigned char*>(out.data()) + used;
            oEnd = reinterpret_cast<unsigned char*>(out.data()) + out.size();
        }
        // A lone CR or LF is written as CR LF.
        ++p;
        o[0] = '\r';
        o[1] = '\n';
        o += 2;
    }
    return o - reinterpret_cast<unsigned char*>(out.data());
}

#if defined(__SSE2__)
// flatten inlines the core and the SSE2 scanner into this one function.
__attribute__((flatten)) qsizetype DecodeQpSse2(const unsigned char* p, const unsigned char* end,
                                                QByteArray& out) {
    return DecodeQpCore<QpScanSse2>(p, end, out);
}
#endif

} // namespace

QByteArray TclEncoder::DecodeQuotedPrintable(QByteArrayView AData) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(AData.data());
    const unsigned char* end = p + AData.size();
    // Every byte yields at most one, except a lone CR or LF (two, room checked there); the
    // block stores of the scan need some room beyond.
    QByteArray out(AData.size() + 64, Qt::Uninitialized);
#if defined(__SSE2__)
    // clEncoderUseSimd chooses between the SSE2 scanner and the scalar copy at run time.
    const qsizetype used =
        clEncoderUseSimd ? DecodeQpSse2(p, end, out) : DecodeQpCore<QpScanNone>(p, end, out);
#else
    const qsizetype used = DecodeQpCore<QpScanNone>(p, end, out);
#endif
    out.truncate(used);
    return out;
}

// ---- Uuencoding -------------------------------------------------------------------------

QByteArray TclEncoder::EncodeUUE(QByteArrayView AData) {
    const qsizetype n = AData.size();
    // A line holds at most 63 bytes: its length character has six bits.
    qsizetype perLine = FSuppressCrlf ? n : qsizetype(GetEffectiveLineLength()) * 3 / 4;
    perLine = std::clamp<qsizetype>(perLine, 1, 63);
    // One more line than the full lines: the last holds the remainder, which is empty when n is a
    // multiple of perLine.
    const qsizetype lines = n / perLine + 1;
    QByteArray out;
    out.reserve((n + 2) / 3 * 4 + lines * 3 + 8);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(AData.data());
    for (qsizetype line = 0; line < lines; ++line) {
        const qsizetype count = std::min(perLine, n - line * perLine);
        // Each line starts with its byte count as a symbol: 45 bytes give "M" (45 + 32).
        out.append(UuSymbol(static_cast<unsigned>(count)));
        const unsigned char* q = p + line * perLine;
        qsizetype i = 0;
        for (; i + 3 <= count; i += 3) {
            const unsigned v = (unsigned(q[i]) << 16) | (unsigned(q[i + 1]) << 8) | q[i + 2];
            const char s[4] = {UuSymbol(v >> 18), UuSymbol((v >> 12) & 63), UuSymbol((v >> 6) & 63),
                               UuSymbol(v & 63)};
            out.append(s, 4);
        }
        // A trailing 1 or 2 bytes give 2 or 3 symbols, with no padding symbols.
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
    // A zero-count line ends the data, and DecodeUUE stops there.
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
        // Lines end at CR or LF, so CR LF leaves an empty piece, which is skipped below.
        while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n')
            ++lineEnd;
        const QByteArrayView line(p, lineEnd - p);
        p = lineEnd < end ? lineEnd + 1 : end;
        if (line.isEmpty())
            continue;
        if (first) {
            first = false;
            // A "begin" header is skipped only when it is the first non-empty line.
            if (line.startsWith("begin"))
                continue;
        }
        const unsigned count = UuValue(static_cast<unsigned char>(line[0]));
        // A zero count, from a backquote or a blank, ends decoding, and nothing after it is read.
        if (count == 0)
            break;
        // The symbols the count needs; a symbol missing (trailing blanks lost on the way)
        // counts as zero bits.
        const qsizetype symbols = (count * 4 + 2) / 3;
        auto symbol = [&](qsizetype k) -> unsigned {
            return k + 1 < line.size() ? UuValue(static_cast<unsigned char>(line[k + 1])) : 0;
        };
        // A count is at most 63, which needs 84 symbols, that is 21 groups or 63 bytes, within
        // this room.
        unsigned char bytes[66];
        qsizetype made = 0;
        for (qsizetype k = 0; k < symbols; k += 4) {
            const unsigned v =
                (symbol(k) << 18) | (symbol(k + 1) << 12) | (symbol(k + 2) << 6) | symbol(k + 3);
            bytes[made++] = static_cast<unsigned char>(v >> 16);
            bytes[made++] = static_cast<unsigned char>(v >> 8);
            bytes[made++] = static_cast<unsigned char>(v);
        }
        // Only count bytes are kept; the bytes decoded from the zero bits that pad the last group
        // are dropped.
        out.append(reinterpret_cast<const char*>(bytes), count);
    }
    return out;
}

// ---- Preferred encoding -----------------------------------------------------------------

namespace {
// Any control byte other than CR or LF, a tab included, returns base64 at once. Otherwise any byte
// of 127 or above, or a line longer than charsPerLine, chooses quoted-printable.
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
            // More than half the bytes at 127 or above chooses base64. Example: of 10 bytes, the
            // sixth high byte passes half = 5 and returns base64.
            if (++high > half)
                return cmBase64;
        }
    }
    // The last line, with no break after it, is measured as well.
    if (run > charsPerLine && result == cmNone)
        result = cmQuotedPrintable;
    return result;
}
} // namespace

TclEncodeMethod TclEncoder::GetPreferredEncoding(QByteArrayView ASource) const {
    // Uses FCharsPerLine as it is set, not the effective line length, so a value of 0 or less
    // makes any non-empty printable line prefer quoted-printable.
    return Preferred(ASource, ASource.size() / 2, FCharsPerLine);
}

TclEncodeMethod TclEncoder::GetPreferredEncoding(QIODevice* ASource) const {
    if (!ASource)
        return cmNone;
    // Reads the stream to its end, so a caller that encodes it afterwards must reposition it
    // first.
    const StreamData d = ReadRest(ASource);
    // For a random-access device, half is taken from the whole stream's size, not from the bytes
    // after its position.
    const qint64 whole = ASource->isSequential() ? d.view.size() : ASource->size();
    return Preferred(d.view, whole / 2, FCharsPerLine);
}
