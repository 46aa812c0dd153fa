/*
 * Holds the search box's entries and an address table indexed by the same position, the engine
 * code. GetSearchEngineCode turns a typed name into that code with a lookup that ignores ASCII
 * case. BuildSearchAddress encodes the query and puts it between the code's prefix and suffix.
 * SearchEngineNames and SearchEngineAddresses must line up row by row; separators hold a place in
 * both.
 */
#include "SearchEngines.h"

namespace {
// Shown in the box between groups. In the name list it becomes "*", which resolves to code 0.
const QString kSeparatorItem = QStringLiteral("***************");

// The affiliate redirect service's account: one host and account for three shop rows.
const QString kAffiliate =
    QStringLiteral("http://click.linksynergy.com/fs-bin/statform?id=NorvalithAcct0");

// Appends the offer and banner ids to the shared account address and leaves subid empty; callers
// add their own search field after it.
QString affiliate(const char* offer, const char* banner) {
    return kAffiliate + QStringLiteral("&offerid=%1&bnid=%2&subid=")
                            .arg(QLatin1String(offer), QLatin1String(banner));
}

// Only ASCII letters, so bytes of UTF-8 sequences are never taken as letters.
bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

char16_t asciiUpper(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

// Percent-encodes all but the blanks, which stay for the engines that write them otherwise.
QString encodeKeepingBlanks(const QString& text) {
    // Encodes each blank-separated piece on its own, so "a b+c" becomes "a b%2Bc" and the caller
    // decides what the blanks turn into.
    QStringList parts = text.split(u' ');
    for (QString& p : parts)
        p = PercentEncode(p.toUtf8());
    return parts.join(u' ');
}
} // namespace

// Position in this list is the engine code, except after "Amazon", where SearchEngineNames inserts
// one more name.
QStringList SearchEngineBoxItems() {
    return {QStringLiteral("Google"),
            QStringLiteral("Yahoo"),
            QStringLiteral("Bing"),
            QStringLiteral("Vivisimo"),
            QStringLiteral("Baidu"),
            QStringLiteral("Ask"),
            QStringLiteral("NetScape"),
            QStringLiteral("Universal Search"),
            QStringLiteral("AOL"),
            QStringLiteral("ANSWERS"),
            QStringLiteral("Dog Pile"),
            QStringLiteral("HotBot"),
            QStringLiteral("Lycos"),
            QStringLiteral("Excite"),
            QStringLiteral("Alta Vista"),
            QStringLiteral("Yandex"),
            QStringLiteral("Search UK"),
            QStringLiteral("EuroSeek"),
            QStringLiteral("ANZWERS"),
            QStringLiteral("Search"),
            kSeparatorItem,
            QStringLiteral("Current Page"),
            QStringLiteral("Anonymous"),
            QStringLiteral("ISBN"),
            QStringLiteral("Traffic Ranking"),
            QStringLiteral("Slang Decoder"),
            QStringLiteral("Groups Search"),
            kSeparatorItem,
            QStringLiteral("Dictionary"),
            QStringLiteral("Wikipedia"),
            QStringLiteral("English-VIETNAM"),
            QStringLiteral("English-Chinese"),
            QStringLiteral("English-Japanese"),
            QStringLiteral("English-Korean"),
            QStringLiteral("English-Spanish"),
            QStringLiteral("English-Italian"),
            QStringLiteral("English-French"),
            QStringLiteral("English-German"),
            kSeparatorItem,
            QStringLiteral("Wal-Mart"),
            QStringLiteral("eBay"),
            QStringLiteral("Office Depot"),
            QStringLiteral("Amazon"),
            QStringLiteral("Download"),
            QStringLiteral("Price Comparison"),
            QStringLiteral("Stock Quote"),
            QStringLiteral("Shop")};
}

// Inserting "Bits & Pieces" shifts the later entries by one, so "Shop", 46th from 0 in the box, is
// 47 here, matching its row in the address table.
QStringList SearchEngineNames() {
    QStringList names = SearchEngineBoxItems();
    for (QString& n : names)
        if (n == kSeparatorItem)
            n = QStringLiteral("*");
    // In the table, not in the box: reached only by typing its name into the box.
    names.insert(names.indexOf(QStringLiteral("Amazon")) + 1, QStringLiteral("Bits & Pieces"));
    return names;
}

// Unreserved bytes (letters, digits, "-._~") pass through; every other byte becomes %XX in
// upper-case hex. For example "C++" gives "C%2B%2B", a blank gives "%20", and "é" gives "%C3%A9"
// from its UTF-8 bytes.
QString PercentEncode(const QByteArray& text) {
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if (isAsciiLetter(b) || (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' ||
            b == '~') {
            out += QLatin1Char(char(b));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
        }
    }
    return out;
}

// Returns the first index whose name has the same length and equal characters once ASCII letters
// are upper-cased, so "YAHOO" finds "Yahoo". Any other character must match exactly. Returns -1
// when none does.
int FindNameIndex(const QString& name, const QStringList& names) {
    // Only the ASCII letters fold; every other character must be the same.
    auto same = [](const QString& a, const QString& b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (asciiUpper(a[i].unicode()) != asciiUpper(b[i].unicode()))
                return false;
        return true;
    };
    for (int i = 0; i < names.size(); ++i)
        if (same(name, names[i]))
            return i;
    return -1;
}

int GetSearchEngineCode(const QString& name) {
    const QStringList names = SearchEngineNames();
    const int i = FindNameIndex(name, names);
    // Unknown names and separator rows both give 0, the fixed page.
    return i < 0 || names[i] == QLatin1String("*") ? 0 : i;
}

QString JoinSearchUrl(const QString& query, const QString& prefix) {
    return prefix + query;
}

QString SpacesToHyphens(const QString& text) {
    return QString(text).replace(u' ', u'-');
}

QString SpacesToPlus(const QString& text) {
    return QString(text).replace(u' ', u'+');
}

// Built once, on first call. Row i serves code i, with an empty prefix and suffix for separators
// and for "Current Page". A row's suffix, when present, follows the encoded query.
const QList<SearchEngineAddress>& SearchEngineAddresses() {
    static const QList<SearchEngineAddress> table = {
        // 0: a fixed custom-search page; the typed text is not used.
        {QStringLiteral("http://www.google.com/custom?q=Norvalith&sa=Search"
                        "&client=pub-0000000000000000&cx=000000000000000000000%3Anorvalith"
                        "&ie=UTF-8&oe=UTF-8"),
         {}},
        {QStringLiteral("http://search.yahoo.com/bin/search?p="), {}},
        {QStringLiteral("http://www.bing.com/search?q="), QStringLiteral("&go=&form=QBRE&qs=n")},
        {QStringLiteral("http://vivisimo.com/search?tb=homepage&query="),
         QStringLiteral("&v%3Asources=Web")},
        {QStringLiteral("http://www.baidu.com/s?wd="), {}},
        {QStringLiteral("http://www.ask.com/main/askjeeves.asp?ask="), QStringLiteral("&&o=0")},
        {QStringLiteral("http://search.netscape.com/search/?s="), {}},
        {QStringLiteral("http://www.universalsearch.com/search.php?query="),
         QStringLiteral("&www=true")},
        {QStringLiteral("http://search.aol.com/dirsearch.adp?start=&&from=topsearchbox."
                        "%2Findex.adp&&query="),
         {}},
        {QStringLiteral("http://www.answers.com/topic/"), {}},
        {QStringLiteral("http://www.dogpile.com/info.dogpl/search/web/"), {}},
        {QStringLiteral("http://www.hotbot.com/index.php?query="),
         QStringLiteral("&ps=&loc=searchbox&tab=web&mode=search&currProv=msn")},
        {QStringLiteral("http://search.lycos.com/?query="), {}},
        {QStringLiteral("http://msxml.excite.com/search.gw?c=web&search="), {}},
        {QStringLiteral("http://www.altavista.com/web/results?itag=ody&q="),
         QStringLiteral("&kgs=1&kls=0")},
        {QStringLiteral("http://www.yandex.ru/yandsearch?stype=&nl=0&text="), {}},
        {QStringLiteral("http://www.searchuk.com/default.asp?sb=1&d=&search="), {}},
        {QStringLiteral("http://www.euroseek.com/system/search.cgi?mode=internet&string="),
         QStringLiteral("&language=en")},
        {QStringLiteral("http://www.anzwers.com.au/search?search="), QStringLiteral("&cc=au")},
        {QStringLiteral("http://www.search.com/search?tag=se.fd.box.main.search&q="), {}},
        {}, // separator
        {}, // "Current Page": no address
        {QStringLiteral("http://anonym.to/?"), {}},
        {QStringLiteral("http://www.bookfinder4u.com/bookFind/asp/bookFindPrefindLst.asp"
                        "?srchTxtIsbn="),
         {}},
        {QStringLiteral("http://www.alexa.com/data/details/traffic_details?url="), {}},
        {QStringLiteral("http://www.noslang.com/search.php?st="), {}},
        {QStringLiteral("http://groups.google.com/groups?q="), {}},
        {}, // separator
        {QStringLiteral("http://www.merriam-webster.com/dictionary/"), {}},
        {QStringLiteral("http://en.wikipedia.org/wiki/"), {}},
        {QStringLiteral("http://vdict.com/1,"), QStringLiteral(",-1,0,0,.html")},
        {QStringLiteral("http://www.iciba.com/combo/index.html?word="),
         QStringLiteral("&lang=9&type=100000137")},
        {QStringLiteral("http://www.jdic.jp:8080/kanji/kansear?dbname=kokug&sword="),
         QStringLiteral("&stype=1")},
        {QStringLiteral("http://endic.naver.com/search.naver?mode=all&query_euckr=&query="), {}},
        {QStringLiteral("http://www.wordreference.com/es/translation.asp?tranword="),
         QStringLiteral("&dict=enes")},
        {QStringLiteral("http://www.wordreference.com/enit/"), {}},
        {QStringLiteral("http://www.wordreference.com/enfr/"), {}},
        {QStringLiteral("http://www-user.tu-chemnitz.de/cgi-bin/cgiwrap/norvalith/search.sh"
                        "?string="),
         QStringLiteral("&nocase=on&hits=50")},
        {}, // separator
        {QStringLiteral("http://www.walmart.com/catalog/search-ng.gsp?search_constraint=0"
                        "&search_query="),
         QStringLiteral("&ics=20&ico=0&sourceid=0000000000000000000000")},
        {QStringLiteral("http://search.ebay.com/search/search.dll?sofocus=bs&sbrftog=1&from=R10"
                        "&satitle="),
         QStringLiteral("&sacat=-1%26catref%3DC6&sargn=-1%26saslc%3D2&sadis=200&fpos=") +
             QStringLiteral("ZIP%2FPostal&ftrt=1&ftrv=1&saprclo=&saprchi=&fsop=1&fsoo=1")},
        {affiliate("10001", "1") + QStringLiteral("&searchTxt="), {}},
        {QStringLiteral("http://www.amazon.com/exec/obidos/external-search?tag=norvalith-20"
                        "&index=blended&keyword="),
         {}},
        {affiliate("10002", "2") + QStringLiteral("&box=main&category=all&searchtext="), {}},
        {QStringLiteral("http://www.download.com/3120-20_4-0.html?qt="), {}},
        {QStringLiteral("http://www.pricegrabber.com/search_gen_top.php?topcat_search=1"
                        "&form_keyword="),
         {}},
        {QStringLiteral("http://bigcharts.marketwatch.com/quickchart/quickchart.asp?symb="), {}},
        {affiliate("10003", "3") +
             QStringLiteral("&search_form=&ccsyn=218&main=ccn_search&sy=products&st="),
         QStringLiteral("&url=") + PercentEncode("http://www.shop.com/search?keywords=")},
    };
    return table;
}

// For "ANSWERS", "new york" becomes "new-york". For "Slang Decoder", "a+b c" becomes "a%2Bb+c".
// Every other engine receives the whole text percent-encoded, blanks as "%20".
QString BuildSearchAddress(int code, const QString& query) {
    if (code == CurrentPageCode)
        return {};
    const QList<SearchEngineAddress>& table = SearchEngineAddresses();
    // Code 0, which is also what unknown names and separators map to, and any out-of-range code
    // give the fixed page.
    if (code <= 0 || code >= table.size())
        return table[0].Prefix; // the fixed page: the query is not used
    // Two engines want their blanks in another form; the rest of the text is encoded alike.
    QString encoded;
    // Looked up in the name list rather than the box, so the index matches the address table's
    // row.
    const QString name = SearchEngineNames()[code];
    if (name == QLatin1String("ANSWERS"))
        encoded = SpacesToHyphens(encodeKeepingBlanks(query));
    else if (name == QLatin1String("Slang Decoder"))
        encoded = SpacesToPlus(encodeKeepingBlanks(query));
    else
        encoded = PercentEncode(query.toUtf8());
    // Prefix, then the encoded query, then the suffix, which may be empty.
    return JoinSearchUrl(encoded, table[code].Prefix) + table[code].Suffix;
}
