/*
 * Converts between QString and the bytes of a code page chosen by Windows identifier or iconv
 * name. Each distinct page is built once into a shared, immutable Data. Lookup probes iconv and,
 * when every byte maps alone to one unit, fills 256-entry decode and 65536-entry encode tables, so
 * Decode and Encode only index arrays. Other charsets go through iconv on each call with growing
 * buffers, and the UTF forms use Qt's codecs. Built Data sits in a mutex-guarded cache, and FromId
 * adds a once flag per table entry in front of it, so repeated lookups of a table identifier do
 * not take the mutex.
 */
#include "CodePage.h"

#include <QHash>
#include <QMutex>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>
#include <array>
#include <bitset>
#include <cerrno>
#include <iconv.h>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// How a page is converted. SingleByte and Iconv are chosen in Lookup by probing; the UTF kinds are
// chosen only by identifier.
enum class Kind { SingleByte, Iconv, Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

// Windows identifiers and the iconv names they map to. FromName matches names here
// case-insensitively, so a table name keeps its identifier. Two identifiers share the name EUC-JP,
// and a name match returns the first of them, 20932.
const struct {
    int id;
    const char* name;
} IdTable[] = {
    {437, "CP437"},        {850, "CP850"},         {852, "CP852"},         {866, "CP866"},
    {874, "CP874"},        {932, "CP932"},         {936, "CP936"},         {949, "CP949"},
    {950, "CP950"},        {1200, "UTF-16LE"},     {1201, "UTF-16BE"},     {1250, "CP1250"},
    {1251, "CP1251"},      {1252, "CP1252"},       {1253, "CP1253"},       {1254, "CP1254"},
    {1255, "CP1255"},      {1256, "CP1256"},       {1257, "CP1257"},       {1258, "CP1258"},
    {10000, "MACINTOSH"},  {10007, "CP10007"},     {12000, "UTF-32LE"},    {12001, "UTF-32BE"},
    {20127, "ASCII"},      {20866, "KOI8-R"},      {20932, "EUC-JP"},      {21866, "KOI8-U"},
    {28591, "ISO-8859-1"}, {28592, "ISO-8859-2"},  {28593, "ISO-8859-3"},  {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"}, {28596, "ISO-8859-6"},  {28597, "ISO-8859-7"},  {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"}, {28603, "ISO-8859-13"}, {28605, "ISO-8859-15"}, {50220, "ISO-2022-JP"},
    {51932, "EUC-JP"},     {51949, "EUC-KR"},      {54936, "GB18030"},     {65000, "UTF-7"},
    {65001, "UTF-8"},
};

// QString's units in memory order, for iconv.
constexpr const char* HostUtf16 =
    QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "UTF-16LE" : "UTF-16BE";

// An iconv descriptor closed on every path.
class Iconv {
public:
    // iconv_open reports failure with (iconv_t)-1 rather than a null handle, which is what Ok
    // tests; the destructor closes only a handle that opened.
    Iconv(const char* to, const char* from) : FCd(iconv_open(to, from)) {}
    ~Iconv() {
        if (Ok())
            iconv_close(FCd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool Ok() const { return FCd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return FCd; }

private:
    iconv_t FCd;
};

} // namespace

// Immutable once Lookup returns it, and shared by every copy of a CodePage. The tables are filled
// only for the SingleByte kind.
struct CodePage::Data {
    int id = 0;
    QByteArray name;
    Kind kind = Kind::Iconv;
    // The character of each byte, or U+FFFD where the byte is undefined.
    std::array<char16_t, 256> decode{};
    std::vector<unsigned char> encode; // 65536 entries, valid where encodable is set
    // Marks which UTF-16 units have an entry in encode; units without one encode to '?'.
    std::bitset<65536> encodable;
};

namespace {

// Decodes with iconv; undefined bytes become U+FFFD, the converter is flushed at the end.
QString IconvDecode(const QByteArray& name, const char* data, qsizetype size, bool* clean) {
    // Reports whether every byte decoded; Decode passes null here.
    if (clean)
        *clean = true;
    // iconv writes units in host order, straight into the QString's storage.
    Iconv cd(HostUtf16, name.constData());
    if (!cd.Ok())
        return QString();
    // Starts with one unit per byte plus slack; the loop below enlarges it when iconv runs out of
    // room.
    QString out(size + 16, Qt::Uninitialized);
    char* in = const_cast<char*>(data);
    size_t inLeft = static_cast<size_t>(size);
    qsizetype used = 0; // units written
    auto run = [&](bool flush) {
        for (;;) {
            char* o = reinterpret_cast<char*>(out.data() + used);
            // iconv counts room in bytes, two per UTF-16 unit.
            size_t oLeft = static_cast<size_t>(out.size() - used) * 2;
            const size_t r = flush ? iconv(cd.Get(), nullptr, nullptr, &o, &oLeft)
                                   : iconv(cd.Get(), &in, &inLeft, &o, &oLeft);
            const int err = errno;
            // Taken from iconv's advanced output pointer before any resize, because resizing may
            // move the buffer.
            used = (o - reinterpret_cast<char*>(out.data())) / 2;
            if (r != static_cast<size_t>(-1))
                return;
            // With fewer than two free units a U+FFFD could not be stored, so the buffer grows and
            // the same call is retried; iconv has left in and inLeft at the failing byte.
            if (err == E2BIG || out.size() - used < 2) {
                out.resize(out.size() * 2 + 16);
                continue;
            }
            if (flush)
                return;
            if (clean)
                *clean = false;
            out[used++] = QChar::ReplacementCharacter;
            // An invalid byte is replaced and stepped over on its own, so three bad bytes in a row
            // become three U+FFFD.
            if (err == EILSEQ) {
                ++in;
                --inLeft;
            } else { // EINVAL: a sequence cut off by the end
                inLeft = 0;
                return;
            }
        }
    };
    // The second pass, with null input, flushes characters the converter holds back for composing;
    // without it they would be lost at the end.
    run(false);
    run(true);
    out.truncate(used);
    return out;
}

// Same shape as IconvDecode in the other direction: the input is counted in bytes, two per unit,
// and each character the charset cannot hold becomes one '?'.
QByteArray IconvEncode(const QByteArray& name, QStringView text) {
    Iconv cd(name.constData(), HostUtf16);
    if (!cd.Ok())
        return QByteArray();
    QByteArray out(text.size() + 16, Qt::Uninitialized);
    char* in = reinterpret_cast<char*>(const_cast<QChar*>(text.data()));
    size_t inLeft = static_cast<size_t>(text.size()) * 2;
    qsizetype used = 0;
    auto run = [&](bool flush) {
        for (;;) {
            char* o = out.data() + used;
            size_t oLeft = static_cast<size_t>(out.size() - used);
            const size_t r = flush ? iconv(cd.Get(), nullptr, nullptr, &o, &oLeft)
                                   : iconv(cd.Get(), &in, &inLeft, &o, &oLeft);
            const int err = errno;
            used = o - out.data();
            if (r != static_cast<size_t>(-1))
                return;
            // With fewer than eight free bytes the buffer grows first, so the '?' written below
            // has room.
            if (err == E2BIG || out.size() - used < 8) {
                out.resize(out.size() * 2 + 16);
                continue;
            }
            if (flush)
                return;
            // A character the charset cannot hold: "?" in its place (a pair counts once).
            out[used++] = '?';
            const QChar* c = reinterpret_cast<const QChar*>(in);
            // A surrogate pair is four input bytes and is skipped as one character, so U+1F600
            // yields a single '?'.
            const size_t skip =
                (inLeft >= 4 && c[0].isHighSurrogate() && c[1].isLowSurrogate()) ? 4 : 2;
            // An incomplete sequence at the end, or nothing left after the skip, ends the pass.
            if (err == EINVAL || inLeft <= skip) {
                inLeft = 0;
                return;
            }
            in += skip;
            inLeft -= skip;
        }
    };
    run(false);
    run(true);
    out.truncate(used);
    return out;
}

// A 256-entry table when every byte decodes alone to one character or is undefined, and the
// converter holds nothing back (which rules out stateful and composing code pages).
bool BuildSingleByte(CodePage::Data& d) {
    Iconv cd(HostUtf16, d.name.constData());
    if (!cd.Ok())
        return false;
    for (int b = 0; b < 256; ++b) {
        // Resets the converter's state, so each byte is tried on its own and not after the
        // previous one.
        iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
        char byte = static_cast<char>(b);
        char* in = &byte;
        size_t inLeft = 1;
        char16_t units[4];
        char* o = reinterpret_cast<char*>(units);
        size_t oLeft = sizeof(units);
        // There is room for four units. A byte that yields more than one unit, or none because the
        // converter held it back, fails the test below and sends the page to iconv.
        const size_t r = iconv(cd.Get(), &in, &inLeft, &o, &oLeft);
        const size_t n = (sizeof(units) - oLeft) / 2;
        if (r == static_cast<size_t>(-1)) {
            // Only an invalid byte counts as undefined; any other error makes the page unsuitable
            // for a table.
            if (errno != EILSEQ)
                return false;
            d.decode[b] = QChar::ReplacementCharacter;
        } else if (n == 1) {
            d.decode[b] = units[0];
        } else {
            return false;
        }
    }
    if (d.id == 1252) // unassigned in the code page; Windows maps them to C1 controls
        for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
            d.decode[b] = static_cast<char16_t>(b);
    // Every unit starts as '?'; the bitset, not this value, decides whether a unit is encodable.
    d.encode.assign(65536, '?');
    for (int b = 255; b >= 0; --b) { // the lowest byte wins for a character with two
        const char16_t u = d.decode[b];
        if (u == QChar::ReplacementCharacter)
            continue;
        d.encode[u] = static_cast<unsigned char>(b);
        d.encodable.set(u);
    }
    return true;
}

// Keyed by upper-cased name plus identifier, for example "KOI8-RU#0", so names that differ only in
// case share one Data. A name iconv cannot open returns null and is not cached, so it is probed
// again on the next call.
std::shared_ptr<const CodePage::Data> Lookup(int id, const QByteArray& name) {
    static QMutex lock;
    static QHash<QByteArray, std::shared_ptr<const CodePage::Data>> cache;
    const QByteArray key = name.toUpper() + '#' + QByteArray::number(id);
    // The whole build runs under the lock, so two threads asking for the same page build it only
    // once.
    QMutexLocker locker(&lock);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return it.value();
    auto d = std::make_shared<CodePage::Data>();
    d->id = id;
    d->name = name;
    switch (id) {
    // The UTF forms skip iconv entirely and are served by Qt's codecs.
    case 65001:
        d->kind = Kind::Utf8;
        break;
    case 1200:
        d->kind = Kind::Utf16LE;
        break;
    case 1201:
        d->kind = Kind::Utf16BE;
        break;
    case 12000:
        d->kind = Kind::Utf32LE;
        break;
    case 12001:
        d->kind = Kind::Utf32BE;
        break;
    default: {
        // Opened only to learn whether iconv knows the name at all.
        Iconv probe(HostUtf16, name.constData());
        if (!probe.Ok())
            return nullptr;
        d->kind = BuildSingleByte(*d) ? Kind::SingleByte : Kind::Iconv;
    }
    }
    cache.insert(key, d);
    return d;
}

// Reached only for the UTF-16 and UTF-32 kinds; Decode and Encode handle Utf8 before getting here.
QStringConverter::Encoding QtEncoding(Kind k) {
    switch (k) {
    case Kind::Utf16LE:
        return QStringConverter::Utf16LE;
    case Kind::Utf16BE:
        return QStringConverter::Utf16BE;
    case Kind::Utf32LE:
        return QStringConverter::Utf32LE;
    case Kind::Utf32BE:
        return QStringConverter::Utf32BE;
    default:
        return QStringConverter::Utf8;
    }
}

} // namespace

// Linear search over the table; an identifier outside it gives nullptr.
const char* CodePage::IconvName(int AId) {
    for (const auto& e : IdTable)
        if (e.id == AId)
            return e.name;
    return nullptr;
}

CodePage CodePage::FromId(int AId) {
    // Built once per identifier; later calls take no lock.
    constexpr size_t Count = sizeof(IdTable) / sizeof(IdTable[0]);
    // One slot per table entry. A page iconv cannot open leaves its slot null, and call_once does
    // not run again, so that identifier stays invalid for the rest of the process.
    static std::array<std::once_flag, Count> once;
    static std::array<std::shared_ptr<const Data>, Count> built;
    for (size_t i = 0; i < Count; ++i)
        if (IdTable[i].id == AId) {
            std::call_once(once[i], [i] { built[i] = Lookup(IdTable[i].id, IdTable[i].name); });
            return built[i] ? CodePage(built[i]) : CodePage();
        }
    return CodePage();
}

CodePage CodePage::FromName(QByteArrayView AName) {
    // Surrounding blanks are ignored.
    const QByteArray name = AName.trimmed().toByteArray();
    if (name.isEmpty() || name.contains('/')) // no iconv suffixes such as //TRANSLIT
        return CodePage();
    // A name in the table goes through FromId, so it carries its identifier; any other name gets
    // identifier 0.
    for (const auto& e : IdTable)
        if (name.compare(e.name, Qt::CaseInsensitive) == 0)
            return FromId(e.id);
    return CodePage(Lookup(0, name));
}

int CodePage::Id() const {
    return d ? d->id : 0;
}
QByteArray CodePage::Name() const {
    return d ? d->name : QByteArray();
}
bool CodePage::IsSingleByte() const {
    return d && d->kind == Kind::SingleByte;
}
const char16_t* CodePage::DecodeTable() const {
    return IsSingleByte() ? d->decode.data() : nullptr;
}

// An invalid converter, or a size of zero or less, gives an empty string.
QString CodePage::Decode(const char* AData, qsizetype ASize) const {
    if (!d || ASize <= 0)
        return QString();
    switch (d->kind) {
    case Kind::SingleByte: {
        // Code page 28591 maps each byte to the code point of the same value, which Qt converts
        // directly.
        if (d->id == 28591)
            return QString::fromLatin1(AData, ASize);
        // Exactly one unit per byte, so the output is sized up front and filled by table lookup.
        QString out(ASize, Qt::Uninitialized);
        char16_t* o = reinterpret_cast<char16_t*>(out.data());
        const unsigned char* p = reinterpret_cast<const unsigned char*>(AData);
        const char16_t* table = d->decode.data();
        for (qsizetype i = 0; i < ASize; ++i)
            o[i] = table[p[i]];
        return out;
    }
    case Kind::Iconv:
        return IconvDecode(d->name, AData, ASize, nullptr);
    case Kind::Utf8:
        return QString::fromUtf8(AData, ASize);
    default: {
        // ConvertInitialBom keeps a leading byte-order mark as U+FEFF instead of dropping it, and
        // Stateless makes each call independent of earlier ones.
        QStringDecoder dec(QtEncoding(d->kind), QStringConverter::Flag::ConvertInitialBom |
                                                    QStringConverter::Flag::Stateless);
        return dec.decode(QByteArrayView(AData, ASize));
    }
    }
}

QByteArray CodePage::Encode(QStringView AText) const {
    if (!d || AText.isEmpty())
        return QByteArray();
    switch (d->kind) {
    case Kind::SingleByte: {
        // At most one byte per unit; surrogate pairs make the output shorter, hence the truncate.
        QByteArray out(AText.size(), Qt::Uninitialized);
        char* o = out.data();
        qsizetype n = 0;
        const char16_t* p = reinterpret_cast<const char16_t*>(AText.data());
        for (qsizetype i = 0; i < AText.size(); ++i) {
            const char16_t u = p[i];
            // The pair's high unit is looked up and its low unit skipped, so the pair takes one
            // output byte.
            if (QChar::isHighSurrogate(u) && i + 1 < AText.size() &&
                QChar::isLowSurrogate(p[i + 1]))
                ++i; // one "?" for the pair
            o[n++] = d->encodable[u] ? static_cast<char>(d->encode[u]) : '?';
        }
        out.truncate(n);
        return out;
    }
    case Kind::Iconv:
        return IconvEncode(d->name, AText);
    case Kind::Utf8:
        return AText.toUtf8();
    default: {
        QStringEncoder enc(QtEncoding(d->kind), QStringConverter::Flag::Stateless);
        return enc.encode(AText);
    }
    }
}

} // namespace platform
