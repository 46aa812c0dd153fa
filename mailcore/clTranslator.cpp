/*
 * Turns MIME charset names into code page numbers and converts text to and from the bytes of those
 * charsets, and it also builds twelve 256-entry byte tables for translating 8-bit bytes. Every
 * TclTranslator text call finds its page through CharSetToCodePage and the name table. Decode and
 * Encode then give UTF-16, UTF-32, us-ascii and names outside the table their own handling before
 * handing off to CodePage. The Translate calls look up a byte table by name and run the bytes
 * through MapBytes, either directly or chunk by chunk through MapStream. Two pieces of state are
 * shared: the byte tables, which are built once on first use, and a per-thread cache of the last
 * name looked up.
 */
#include "clTranslator.h"

#include "core/CodePage.h"

#include <QBuffer>
#include <QFileDevice>
#include <QStringDecoder>
#include <array>
#include <cstring>
#include <type_traits>

using platform::CodePage;

namespace {

// The name table that CharSetToCodePage walks in order. Matching ignores letter case, and some
// names share a page: "ibm866" and "cp866" both give 866, and "iso-8859-1" and "Latin1" both give
// 28591.
const struct {
    const char* name;
    int codePage;
} CharSetCodePages[] = {
    {"windows-1250", 1250}, {"windows-1251", 1251},    {"windows-1252", 1252},
    {"windows-1253", 1253}, {"windows-1254", 1254},    {"windows-1255", 1255},
    {"windows-1256", 1256}, {"windows-1257", 1257},    {"windows-1258", 1258},
    {"iso-8859-1", 28591},  {"iso-8859-2", 28592},     {"iso-8859-3", 28593},
    {"iso-8859-4", 28594},  {"iso-8859-5", 28595},     {"iso-8859-6", 28596},
    {"iso-8859-7", 28597},  {"iso-8859-8", 28598},     {"iso-8859-9", 28599},
    {"iso-8859-13", 28603}, {"iso-8859-15", 28605},    {"ibm866", 866},
    {"cp866", 866},         {"utf-16", 1200},          {"utf-32", 12000},
    {"utf-7", 65000},       {"utf-8", 65001},          {"us-ascii", 20127},
    {"Latin1", 28591},      {"x-mac-cyrillic", 10007}, {"koi8-u", 21866},
    {"koi8-r", 20866},
};

using ByteMap = std::array<unsigned char, 256>;

// One named pair of byte tables. MapBytes uses "to" or "from" depending on the direction and
// replaces each byte b with table[b].
struct TranslationMap {
    const char* name;
    ByteMap from; // charset byte -> Windows code page byte
    ByteMap to;   // Windows code page byte -> charset byte
};

// Every table starts from this identity, so any byte a builder does not set passes through
// unchanged.
ByteMap Identity() {
    ByteMap m;
    for (int i = 0; i < 256; ++i)
        m[i] = static_cast<unsigned char>(i);
    return m;
}

// Each 8-bit byte of one code page to the byte of the same character in another, where the
// other has it (only letters when asked); every other byte stays.
ByteMap Between(int fromId, int toId, bool lettersOnly) {
    // Bytes 0x00-0x7F always stay identity, and only 0x80-0xFF are looked at. If the source page
    // has no decode table or the target page is invalid, the identity table is returned, and
    // translating with it copies the bytes.
    ByteMap m = Identity();
    const CodePage src = CodePage::FromId(fromId), dst = CodePage::FromId(toId);
    const char16_t* table = src.DecodeTable();
    if (!table || !dst.IsValid())
        return m;
    for (int b = 0x80; b < 256; ++b) {
        // A byte the source page leaves undefined decodes to U+FFFD and is skipped. With
        // lettersOnly set, any non-letter such as a symbol also keeps its own value.
        const QChar c(table[b]);
        if (c == QChar::ReplacementCharacter || (lettersOnly && !c.isLetter()))
            continue;
        // Each character is encoded on its own. The result is taken only when it is a single byte
        // other than '?', so a character the target lacks, or can only encode in several bytes,
        // leaves the byte as it was.
        const QByteArray e = dst.Encode(QStringView(&c, 1));
        if (e.size() == 1 && e[0] != '?')
            m[b] = static_cast<unsigned char>(e[0]);
    }
    return m;
}

// Maps the inclusive run from..to onto consecutive bytes starting at target. For example, Range(m,
// 0x80, 0x9F, 0xC0) sends 0x85 to 0xC5.
void Range(ByteMap& m, int from, int to, int target) {
    for (int b = from; b <= to; ++b)
        m[b] = static_cast<unsigned char>(target + (b - from));
}

// Applies the table twice: if m sends b to c and c to d, then r sends b to d, and a byte that m
// leaves alone stays alone.
ByteMap Twice(const ByteMap& m) {
    ByteMap r;
    for (int b = 0; b < 256; ++b)
        r[b] = m[m[b]];
    return r;
}

// Builds the twelve tables. Entries set by hand come after the computed ones and overwrite them,
// so the order of these statements decides the final values.
std::array<TranslationMap, 12> BuildMaps() {
    const ByteMap id = Identity();
    // KOI8-R letters and Windows-1251 letters, with the pair B8/A3 the table adds.
    ByteMap koiFrom = Between(20866, 1251, true);
    koiFrom[0xB8] = 0xA3;
    ByteMap koiTo = Between(1251, 20866, true);
    koiTo[0xA3] = 0xB8;

    // KOI8-WIN starts from the KOI8-R tables applied twice. Each byte set below then replaces the
    // composed value, and the bytes in the loop are pinned to themselves.
    ByteMap koiWinFrom = Twice(koiFrom), koiWinTo = Twice(koiTo);
    koiWinFrom[0x9A] = 0xDA;
    koiWinFrom[0xA1] = 0xE7;
    for (int b : {0xB3, 0xD1, 0xFF})
        koiWinFrom[b] = static_cast<unsigned char>(b);
    koiWinTo[0xDA] = 0x9A;
    koiWinTo[0xE7] = 0xA1;
    koiWinTo[0xA8] = 0xA8;

    // WIN-KOI8 uses the two Between directions the other way round from koi8-r, and then pins the
    // listed bytes to themselves in each direction.
    ByteMap winKoiFrom = Between(1251, 20866, true), winKoiTo = Between(20866, 1251, true);
    winKoiFrom[0xE7] = 0xFF;
    for (int b : {0xA8, 0xB8, 0xC8, 0xDA, 0xE8})
        winKoiFrom[b] = static_cast<unsigned char>(b);
    winKoiFrom[0x95] = 0xFF;
    winKoiTo[0xFF] = 0xE7;
    for (int b : {0xA3, 0xB3, 0xC9, 0xDA, 0xE9})
        winKoiTo[b] = static_cast<unsigned char>(b);

    // x-mac-cyrillic uses no code page at all: Range moves the block 0x80-0x9F up to 0xC0-0xDF,
    // the "to" table moves it back, and three single pairs are set in both tables.
    ByteMap macFrom = id, macTo = id;
    Range(macFrom, 0x80, 0x9F, 0xC0);
    macFrom[0xDD] = 0xA8;
    macFrom[0xDE] = 0xB8;
    macFrom[0xDF] = 0xFF;
    Range(macTo, 0xC0, 0xDF, 0x80);
    macTo[0xA8] = 0xDD;
    macTo[0xB8] = 0xDE;
    macTo[0xFF] = 0xDF;

    // GetSupportedCharSets reports the names in this order. FindTranslationMap takes the first
    // match regardless of case, so names must stay distinct ignoring case. Rows built from id, id
    // only copy bytes.
    return {{{"ISO-8859-1", id, id},
             {"ISO-8859-2", Between(28592, 1250, false), Between(1250, 28592, false)},
             {"Windows-1250", id, id},
             {"ibm866", Between(866, 1251, false), Between(1251, 866, false)},
             {"ISO-8859-5", Between(28595, 1251, false), Between(1251, 28595, false)},
             {"koi8-r", koiFrom, koiTo},
             {"koi8-u", Between(21866, 1251, true), Between(1251, 21866, true)},
             {"KOI8-WIN", koiWinFrom, koiWinTo},
             {"WIN-KOI8", winKoiFrom, winKoiTo},
             {"Windows-1251", id, id},
             {"x-mac-cyrillic", macFrom, macTo},
             {"Latin1", id, id}}};
}

// The array is built on the first call, and C++ runs the initialization of a function-local static
// only once, even across threads. Every row pointer handed out stays valid for the rest of the
// run.
const std::array<TranslationMap, 12>& Maps() {
    static const std::array<TranslationMap, 12> maps = BuildMaps();
    return maps;
}

// Compares any string view with a Latin-1 table name, ignoring case.
bool SameName(QAnyStringView a, const char* b) {
    return QAnyStringView::compare(a, QLatin1StringView(b), Qt::CaseInsensitive) == 0;
}

// Returns the first row whose name matches. With nullptr, MapBytes and MapStream copy the bytes
// unchanged.
const TranslationMap* FindTranslationMap(QAnyStringView name) {
    for (const TranslationMap& m : Maps())
        if (SameName(name, m.name))
            return &m;
    return nullptr;
}

QString Trimmed(QAnyStringView s) {
    return s.toString().trimmed();
}

// Empty input counts as ASCII.
bool IsAscii(QByteArrayView b) {
    for (char c : b)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Bytes of an unknown charset: UTF-8 when they are valid UTF-8, else windows-1252, which
// gives every byte a character of its own.
QString DecodeUnknown(QByteArrayView bytes) {
    // A stateless decoder treats a sequence cut off at the end as an error. For example, "caf\xE9"
    // is not valid UTF-8, so it falls back to windows-1252.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return CodePage::FromId(1252).Decode(bytes);
}

// "utf-16" and "utf-32" (RFC 2781): a byte-order mark decides, else big-endian.
QString DecodeWithBom(QByteArrayView bytes, bool utf32) {
    // Matching the mark drops its bytes before decoding. Without a mark, the bytes decode with the
    // same page that the big-endian mark (00 00 FE FF, or FE FF for UTF-16) selects.
    if (utf32) {
        if (bytes.startsWith(QByteArrayView("\0\0\xFE\xFF", 4)))
            return CodePage::FromId(12001).Decode(bytes.sliced(4));
        if (bytes.startsWith(QByteArrayView("\xFF\xFE\0\0", 4)))
            return CodePage::FromId(12000).Decode(bytes.sliced(4));
        return CodePage::FromId(12001).Decode(bytes);
    }
    if (bytes.startsWith("\xFE\xFF"))
        return CodePage::FromId(1201).Decode(bytes.sliced(2));
    if (bytes.startsWith("\xFF\xFE"))
        return CodePage::FromId(1200).Decode(bytes.sliced(2));
    return CodePage::FromId(1201).Decode(bytes);
}

// Whether a charset name may have blanks to trim: a name that starts and ends with a
// printable ASCII character has none (most do; no copy is made for them).
bool MayNeedTrim(QAnyStringView s) {
    // Printable here means 0x21-0x7E. A space or control character at either end sends the name
    // through Trimmed, and an empty name goes there too, harmlessly.
    auto printable = [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7F; };
    return s.isEmpty() || !printable(s.front()) || !printable(s.back());
}

QString Decode(QByteArrayView bytes, QAnyStringView charSet) {
    QString trimmed;
    // charSet is pointed at the trimmed copy, which lives until the function returns, so the view
    // stays valid for the lookups below.
    if (MayNeedTrim(charSet)) {
        trimmed = Trimmed(charSet);
        charSet = trimmed;
    }
    const QAnyStringView name = charSet;
    switch (const int cp = TclTranslator::CharSetToCodePage(name)) {
    case 1200:
        return DecodeWithBom(bytes, false);
    case 12000:
        return DecodeWithBom(bytes, true);
    case 20127:
        // For example, "us-ascii" holding C3 A9 is valid UTF-8 and decodes to "é". Bytes that are
        // all ASCII go through fromLatin1, which gives the same characters.
        return IsAscii(bytes) ? QString::fromLatin1(bytes) : DecodeUnknown(bytes);
    case 0: {
        // A name outside the table is tried as a code page name from the Latin-1 bytes of the
        // name. If that page is invalid, the bytes are decoded as unknown.
        const CodePage byName = CodePage::FromName(name.toString().toLatin1());
        return byName.IsValid() ? byName.Decode(bytes) : DecodeUnknown(bytes);
    }
    default:
        return CodePage::FromId(cp).Decode(bytes);
    }
}

QByteArray Encode(QStringView text, QAnyStringView charSet) {
    // Unlike Decode, this always trims. UTF-16 and UTF-32 encode with pages 1201 and 12001, the
    // same pages the decoder falls back to when there is no mark, and no mark is written.
    const QString name = Trimmed(charSet);
    switch (const int cp = TclTranslator::CharSetToCodePage(name)) {
    case 1200:
        return CodePage::FromId(1201).Encode(text);
    case 12000:
        return CodePage::FromId(12001).Encode(text);
    case 0: {
        const CodePage byName = CodePage::FromName(name.toLatin1());
        // A name that is neither in the table nor a valid code page gives UTF-8.
        return byName.IsValid() ? byName.Encode(text) : text.toUtf8();
    }
    default:
        return CodePage::FromId(cp).Encode(text);
    }
}

QByteArray MapBytes(const TranslationMap* row, bool to, QByteArrayView source) {
    // The output is always the same length as the source. With a null row it is a plain copy.
    QByteArray out(source.data(), source.size());
    if (row) {
        const ByteMap& m = to ? row->to : row->from;
        for (char& c : out)
            c = static_cast<char>(m[static_cast<unsigned char>(c)]);
    }
    return out;
}

void MapStream(const TranslationMap* row, bool to, QIODevice* source, QIODevice* destination) {
    if (!source || !destination)
        return;
    // Both positions are saved so they can be restored afterwards. A random-access device is
    // rewound so its whole content is used, while a sequential device is read or written from
    // wherever it stands.
    const qint64 sourcePos = source->pos(), destinationPos = destination->pos();
    if (!source->isSequential())
        source->seek(0);
    if (!destination->isSequential())
        destination->seek(0);
    qint64 written = 0;
    // One 64 KiB buffer is reused for every read.
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = source->read(chunk.data(), chunk.size());
        if (n <= 0)
            break;
        const QByteArray out = MapBytes(row, to, QByteArrayView(chunk.constData(), n));
        const qint64 w = destination->write(out);
        if (w > 0)
            written += w;
        // Each chunk maps to exactly as many bytes as were read, so a write shorter than the read
        // stops the loop, and the destination keeps what was written.
        if (w != n)
            break;
    }
    // Nothing of the destination's old content may follow the result.
    if (auto* buffer = qobject_cast<QBuffer*>(destination)) {
        // For example, a buffer holding 100 bytes that receives 40 translated bytes is cut to 40.
        if (buffer->buffer().size() > written)
            buffer->buffer().truncate(written);
    } else if (auto* file = qobject_cast<QFileDevice*>(destination)) {
        if (file->size() > written)
            file->resize(written);
    }
    if (!source->isSequential())
        source->seek(sourcePos);
    // Continuing that example, a saved destination position of 70 becomes 40, so the position
    // stays inside the shortened content.
    if (!destination->isSequential())
        destination->seek(std::min(destinationPos, written));
}

} // namespace

int TclTranslator::CharSetToCodePage(QAnyStringView ACharSet) {
    // Every encoded word and text part asks: an ASCII name is lowered once and compared byte
    // by byte; any other name goes through Qt's Unicode comparison.
    char lowered[24];
    qsizetype n = 0;
    // Names of 24 characters or more skip the fast path and its cache.
    bool ascii = ACharSet.size() < qsizetype(sizeof lowered);
    if (ascii)
        ACharSet.visit([&](auto AView) {
            for (const auto c : AView) {
                char32_t u;
                if constexpr (std::is_same_v<std::decay_t<decltype(c)>, QChar>)
                    u = c.unicode();
                else
                    u = static_cast<unsigned char>(c);
                if (u >= 0x80) {
                    ascii = false;
                    return;
                }
                lowered[n++] = char(u >= 'A' && u <= 'Z' ? u + 32 : u);
            }
        });
    // The slow path compares the whole name with every row and caches nothing.
    if (!ascii) {
        for (const auto& row : CharSetCodePages)
            if (SameName(ACharSet, row.name))
                return row.codePage;
        return 0;
    }
    // Mail asks for the same few charsets over and over: the last answer is kept.
    thread_local char lastName[sizeof lowered];
    thread_local qsizetype lastSize = -1;
    thread_local int lastPage = 0;
    if (n == lastSize && std::memcmp(lowered, lastName, size_t(n)) == 0)
        return lastPage;
    int page = 0;
    // Table names are lowered as they are compared. For example, "UTF-8" lowers to "utf-8", k
    // reaches 5 with row.name[5] == 0, and the result is 65001. "utf" stops at k == 3 with
    // row.name[3] == '-', so a prefix never matches.
    for (const auto& row : CharSetCodePages) {
        qsizetype k = 0;
        for (; k < n && row.name[k]; ++k) {
            const char c = row.name[k];
            if ((c >= 'A' && c <= 'Z' ? char(c + 32) : c) != lowered[k])
                break;
        }
        if (k == n && !row.name[k]) {
            page = row.codePage;
            break;
        }
    }
    // Every fast-path search, hit or miss, replaces the single cached entry.
    std::memcpy(lastName, lowered, size_t(n));
    lastSize = n;
    lastPage = page;
    return page;
}

int TclTranslator::GetByteCount(QStringView AText, QAnyStringView ACharSet) {
    // The text is encoded in full just to measure it, so this costs as much as GetBytes.
    return static_cast<int>(Encode(AText, ACharSet).size());
}

QByteArray TclTranslator::GetBytes(QStringView AText, QAnyStringView ACharSet) {
    return Encode(AText, ACharSet);
}

int TclTranslator::GetBytes(QStringView AText, char* ABytes, int AByteCount,
                            QAnyStringView ACharSet) {
    // A null buffer or a count of zero or less writes nothing and returns 0.
    if (!ABytes || AByteCount <= 0)
        return 0;
    const QByteArray bytes = Encode(AText, ACharSet);
    // Bytes beyond AByteCount are dropped, and no terminating NUL is added.
    const int n = static_cast<int>(std::min<qsizetype>(bytes.size(), AByteCount));
    memcpy(ABytes, bytes.constData(), n);
    return n;
}

QString TclTranslator::GetString(const char* ABytes, int AIndex, int ACount,
                                 QAnyStringView ACharSet) {
    // ACount bytes are read starting at ABytes + AIndex, and the caller must keep that range
    // inside the buffer.
    if (!ABytes || ACount <= 0 || AIndex < 0)
        return QString();
    // A final NUL character is left out: a NUL byte, or a NUL unit of UTF-16/32.
    QString text = Decode(QByteArrayView(ABytes + AIndex, ACount), ACharSet);
    // Only one final NUL is removed: "ab\0\0" becomes "ab\0".
    if (!text.isEmpty() && text.back().unicode() == 0)
        text.chop(1);
    return text;
}

QString TclTranslator::GetString(QByteArrayView ABytes, QAnyStringView ACharSet) {
    // The view's size is narrowed to int for the pointer form.
    return GetString(ABytes.data(), 0, static_cast<int>(ABytes.size()), ACharSet);
}

bool TclTranslator::IsSingleByteCharSet(QAnyStringView ACharSet) {
    const QString name = Trimmed(ACharSet);
    // Unlike Decode and Encode, "us-ascii" is single-byte here whatever the bytes are. A name
    // outside the table that is not a valid code page counts as single-byte.
    switch (const int cp = CharSetToCodePage(name)) {
    case 1200:
    case 12000:
        return false;
    case 20127:
        return true;
    case 0: {
        const CodePage byName = CodePage::FromName(name.toLatin1());
        return !byName.IsValid() || byName.IsSingleByte();
    }
    default:
        return CodePage::FromId(cp).IsSingleByte();
    }
}

void TclTranslator::GetSupportedCharSets(QStringList& ACharSets) {
    // The list is cleared first, so it ends up holding exactly the twelve table names.
    ACharSets.clear();
    for (const TranslationMap& m : Maps())
        ACharSets.append(QString::fromLatin1(m.name));
}

void TclTranslator::TranslateTo(QAnyStringView ACharSet, QIODevice* ASource,
                                QIODevice* ADestination) {
    // TranslateTo uses each row's "to" table, and TranslateFrom uses its "from" table.
    MapStream(FindTranslationMap(ACharSet), true, ASource, ADestination);
}

QByteArray TclTranslator::TranslateTo(QAnyStringView ACharSet, QByteArrayView ASource) {
    return MapBytes(FindTranslationMap(ACharSet), true, ASource);
}

QString TclTranslator::TranslateTo(QAnyStringView ACharSet, QStringView ASource) {
    // Each character becomes one byte through toLatin1 and comes back through fromLatin1, so the
    // result holds only U+0000-U+00FF.
    return QString::fromLatin1(TranslateTo(ACharSet, QByteArrayView(ASource.toLatin1())));
}

void TclTranslator::TranslateFrom(QAnyStringView ACharSet, QIODevice* ASource,
                                  QIODevice* ADestination) {
    MapStream(FindTranslationMap(ACharSet), false, ASource, ADestination);
}

QByteArray TclTranslator::TranslateFrom(QAnyStringView ACharSet, QByteArrayView ASource) {
    return MapBytes(FindTranslationMap(ACharSet), false, ASource);
}

QString TclTranslator::TranslateFrom(QAnyStringView ACharSet, QStringView ASource) {
    return QString::fromLatin1(TranslateFrom(ACharSet, QByteArrayView(ASource.toLatin1())));
}

QByteArray TclTranslator::TranslateToUtf8(QStringView ASource) {
    // Three bytes per UTF-16 unit is the worst case. A BMP character needs at most 3 bytes, and a
    // surrogate pair (2 units) needs 4, which is less than 6.
    QByteArray out(ASource.size() * 3, Qt::Uninitialized);
    unsigned char* o = reinterpret_cast<unsigned char*>(out.data());
    const char16_t* p = reinterpret_cast<const char16_t*>(ASource.data());
    const qsizetype n = ASource.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t u = p[i];
        if (u < 0x80) {
            *o++ = static_cast<unsigned char>(u);
            continue;
        }
        // For example, U+00E9: 0xE9 >> 6 is 3, giving 0xC3, and 0xE9 & 0x3F is 0x29, giving 0xA9,
        // so the result is C3 A9.
        if (u < 0x800) {
            *o++ = static_cast<unsigned char>(0xC0 | (u >> 6));
            *o++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
            continue;
        }
        if (QChar::isSurrogate(u)) {
            // For example, the pair D83D DE00 is U+1F600 and is written as F0 9F 98 80, with the
            // second unit consumed here.
            if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
                u = QChar::surrogateToUcs4(p[i], p[i + 1]);
                ++i;
                *o++ = static_cast<unsigned char>(0xF0 | (u >> 18));
                *o++ = static_cast<unsigned char>(0x80 | ((u >> 12) & 0x3F));
                *o++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
                *o++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
                continue;
            }
            // A lone surrogate becomes U+FFFD and is written by the three-byte path below as EF BF
            // BD.
            u = QChar::ReplacementCharacter;
        }
        *o++ = static_cast<unsigned char>(0xE0 | (u >> 12));
        *o++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | (u & 0x3F));
    }
    // The buffer is cut back to the bytes actually written.
    out.truncate(reinterpret_cast<char*>(o) - out.data());
    return out;
}

QString TclTranslator::TranslateFromUtf8(QByteArrayView ASource) {
    // Each input byte yields at most one UTF-16 unit: 4 bytes give 2 units, 2 or 3 bytes give 1,
    // and a rejected byte gives one U+FFFD.
    QString out(ASource.size(), Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(ASource.data());
    const qsizetype n = ASource.size();
    auto cont = [&](qsizetype i) { return i < n && (p[i] & 0xC0) == 0x80; };
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            *o++ = b;
            ++i;
            continue;
        }
        // Lead byte: length and the range its first continuation byte must lie in
        // (no overlong forms, no surrogates, nothing above U+10FFFF).
        int len = 0;
        // Limits for the first continuation byte: after E0 it must be A0-BF (ruling out overlong
        // forms), after ED 80-9F (ruling out surrogates), after F0 90-BF (ruling out overlong
        // forms), and after F4 80-8F (nothing above U+10FFFF).
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF)
            len = 2;
        else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            lo = b == 0xE0 ? 0xA0 : 0x80;
            hi = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            lo = b == 0xF0 ? 0x90 : 0x80;
            hi = b == 0xF4 ? 0x8F : 0xBF;
        }
        // Bytes 0x80-0xC1 and 0xF5-0xFF can never start a sequence, so each becomes one U+FFFD on
        // its own.
        if (len == 0) {
            *o++ = QChar::ReplacementCharacter;
            ++i;
            continue;
        }
        // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four. For example, E2 82 AC builds 0x02, then 0x82, then 0x20AC.
        char32_t u = b & (0x7F >> len);
        qsizetype k = 1;
        for (; k < len; ++k) {
            if (!cont(i + k) || (k == 1 && (p[i + 1] < lo || p[i + 1] > hi)))
                break;
            u = (u << 6) | (p[i + k] & 0x3F);
        }
        if (k < len) { // malformed: one U+FFFD, the breaking byte is read again
            *o++ = QChar::ReplacementCharacter;
            // k counts the lead byte plus the continuation bytes that were accepted. For example,
            // E2 82 41 gives one U+FFFD and then 'A'.
            i += k;
            continue;
        }
        i += len;
        // Code points from U+10000 up take two units, which still fits the one-unit-per-byte
        // sizing because they used four bytes.
        if (u >= 0x10000) {
            *o++ = QChar::highSurrogate(u);
            *o++ = QChar::lowSurrogate(u);
        } else {
            *o++ = static_cast<char16_t>(u);
        }
    }
    out.truncate(o - reinterpret_cast<char16_t*>(out.data()));
    return out;
}
