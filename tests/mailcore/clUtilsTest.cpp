/*
 * Checks the mail text helpers in clUtils. The header helpers cover field indexing, unfolded
 * values, parameters in plain and extended form, and appending fields with folding. Lookups take
 * the TclFieldIndex that GetHeaderFieldList builds. Further tests cover quote-aware splitting,
 * 1-based text searches and word picking, file-name cleaning, and splitting text and streams into
 * lines. A nonzero result from the line loaders marks an open last line that the next call must
 * join. The last test covers the hidden-window message queue and timers, which deliver only while
 * the Qt event loop runs.
 */
#include "clUtils.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryFile>
#include <gtest/gtest.h>

namespace {

TclLines Lines(std::initializer_list<const char*> l) {
    TclLines r;
    for (const char* s : l)
        r.append(QByteArray(s));
    return r;
}

// ---- Header fields ----------------------------------------------------------------------

TEST(HeaderFields, IndexStopsAtFirstEmptyLineAndKeepsNamesAsWritten) {
    const TclLines src = Lines({"From: a@b", "Subject : x", "\tcontinued: no", "Received: one",
                                "Received: two", "NoColonHere", "", "Body: not a field"});
    TclFieldIndex index;
    // Entries are appended after "kept", so the fields found start at index 1.
    index.append({"kept", 99}); // appended to, not cleared
    // Returns 6, the number of the empty line that ends the header. The tab line continues
    // Subject, and "NoColonHere" is not a field, which leaves four entries. Names are lowercased.
    // With no empty line, the result is the line count (2 for headerOnly), and starting at 1 gives
    // the same 6.
    EXPECT_EQ(GetHeaderFieldList(0, src, index), 6);
    ASSERT_EQ(index.size(), 5);
    EXPECT_EQ(index[1].Name, "from");
    EXPECT_EQ(index[2].Name, "subject "); // not trimmed
    EXPECT_EQ(index[2].Line, 1);
    EXPECT_EQ(index[4].Line, 4);

    // Lookups ignore case but compare the stored name whole, so "Subject" misses "subject " with
    // its trailing blank.
    EXPECT_EQ(GetHeaderFieldValue(src, index, "Subject"), "");
    EXPECT_EQ(GetHeaderFieldValue(src, index, "subject "), "x\tcontinued: no");
    EXPECT_EQ(GetHeaderFieldValue(src, index, "RECEIVED"), "one"); // the first of two
    // Takes an index position, not a name: 4 is the second Received, and 5 or -1 are out of range
    // and give an empty value.
    EXPECT_EQ(GetHeaderFieldValueAt(src, index, 4), "two");
    EXPECT_EQ(GetHeaderFieldValueAt(src, index, 5), "");
    EXPECT_EQ(GetHeaderFieldValueAt(src, index, -1), "");

    TclFieldIndex noBody;
    const TclLines headerOnly = Lines({"A: 1", "B: 2"});
    EXPECT_EQ(GetHeaderFieldList(0, headerOnly, noBody), 2);
    EXPECT_EQ(GetHeaderFieldList(1, src, noBody), 6);
}

struct ValueCase {
    const char* name;
    TclLines source;
    const char* field;
    QByteArray expected;
};

class HeaderValue : public ::testing::TestWithParam<ValueCase> {};

// Continuation lines are joined with their leading blank or tab kept. Blanks before the value are
// dropped, trailing ones stay, and an empty line ends the value.
TEST_P(HeaderValue, Unfolds) {
    const ValueCase& c = GetParam();
    TclFieldIndex index;
    GetHeaderFieldList(0, c.source, index);
    EXPECT_EQ(GetHeaderFieldValue(c.source, index, c.field), c.expected);
}

// Longer than any fixed-size buffer a value might be cut to.
const QByteArray LongText(1500, 'x');

INSTANTIATE_TEST_SUITE_P(
    Table, HeaderValue,
    ::testing::Values(
        ValueCase{"FoldKeepsBlank", Lines({"Subject: Hello", " World"}), "subject", "Hello World"},
        ValueCase{"FoldKeepsTab", Lines({"Content-Type: text/plain;", "\tcharset=x", "X: y"}),
                  "content-type", "text/plain;\tcharset=x"},
        ValueCase{"ValueOnNextLine", Lines({"To:", "  a@b"}), "to", "a@b"},
        ValueCase{"TrailingBlanksStay", Lines({"X-A:  v  "}), "x-a", "v  "},
        ValueCase{"EmptyLineEndsValue", Lines({"X-A: v", "", " not part"}), "x-a", "v"},
        ValueCase{"EightBitBytesKept", Lines({"Subject: caf\xe9\xff"}), "subject", "caf\xe9\xff"},
        ValueCase{"NoLengthCut", TclLines{"Subject: " + LongText, " tail"}, "subject",
                  LongText + " tail"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ParamCase {
    const char* value;
    const char* name;
    QByteArray expected;
};

class HeaderParam : public ::testing::TestWithParam<ParamCase> {};

TEST_P(HeaderParam, FoundByExactName) {
    const ParamCase& c = GetParam();
    // Asking for "name=" does not match inside "filename=", nor "type=" inside "x-mac-type=". An
    // empty name gives the main value, which ends at the first ';' or ','. A name without '=' also
    // finds "Boundary = ", blanks around the '=' included.
    EXPECT_EQ(GetHeaderFieldParam(c.value, c.name), c.expected) << c.value << " / " << c.name;
    // The text form gives the same.
    EXPECT_EQ(GetHeaderFieldParam(QString::fromLatin1(c.value), QString::fromLatin1(c.name)),
              QString::fromLatin1(c.expected));
}

// In the extended rows, a malformed percent sequence leaves the value as written, and a section
// with a non-numeric number is ignored. Of two sections with the same number, the first one wins.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderParam,
    ::testing::Values(
        ParamCase{"attachment; filename=a.txt", "name=", ""},
        ParamCase{"attachment; filename=a.txt", "filename=", "a.txt"},
        ParamCase{"text/plain; name=\"a;b.txt\"; x=1", "name=", "a;b.txt"},
        ParamCase{"text/plain; name=\"a;b.txt\"; x=1", "", "text/plain"},
        ParamCase{"text/plain; name=\"a;b.txt\"; x=1", "x=", "1"},
        ParamCase{"application/x; x-mac-type=ABCD", "type=", ""},
        ParamCase{"application/x; x-mac-type=ABCD; type=foo", "type=", "foo"},
        ParamCase{"text/plain; name=don't.txt; charset=utf-8", "charset=", "utf-8"},
        ParamCase{"multipart/mixed;\tBoundary = \"b1\"", "boundary", "b1"},
        ParamCase{"TEXT/PLAIN; CHARSET=UTF-8", "charset=", "UTF-8"},
        ParamCase{"text/plain, other", "", "text/plain"},
        ParamCase{"x; name='a b'", "name=", "a b"},
        ParamCase{"x; name=a,b.txt", "name=", "a,b.txt"}, // only ";" separates parameters
        ParamCase{"x; name=\"\"", "name=", ""}, ParamCase{"", "", ""},
        // RFC 2231: the extended form wins over the plain one; sections are
        // joined in number order up to the first gap, quoted ones taken as
        // they stand, encoded ones percent-decoded.
        ParamCase{"a; filename*=utf-8'de'M%C3%A4rz.pdf", "filename", "M\xC3\xA4rz.pdf"},
        ParamCase{"a; n=plain; n*=''ext", "n", "ext"},
        ParamCase{"a; n*1=\" b;c\"; n*0*=x''%41; n*2*=%2e", "n", "A b;c."},
        ParamCase{"a; n*0=a; n*2=c", "n", "a"}, ParamCase{"a; n*1=b", "n", ""},
        ParamCase{"a; n*=bad%zz%4", "n", "bad%zz%4"},
        ParamCase{"a; n*=\"us-ascii''q%20\"", "n", "q "},
        ParamCase{"a; name*=x; filename=y", "filename", "y"}, ParamCase{"a; n*x=1; n=2", "n", "2"},
        ParamCase{"a; n*2=c; n*0=a; n*1=b; n*0=x", "n", "abc"},
        ParamCase{"a; n*=''rock'n'roll'", "n", "rock'n'roll'"}));

TEST(HeaderParam, ExtendedFormNamesItsCharsetAndLanguage) {
    // The extended value stays raw bytes, 0xE9 included, with its charset and language reported
    // beside it for the caller to convert.
    const TclHeaderParam p = GetHeaderFieldParamEx(
        "attachment; filename*0*=ISO-8859-1'fr'caf%E9;\tfilename*1=.txt", "filename");
    EXPECT_TRUE(p.Extended);
    EXPECT_EQ(p.Value, "caf\xE9.txt");
    EXPECT_EQ(p.CharSet, "ISO-8859-1");
    EXPECT_EQ(p.Language, "fr");
    const TclHeaderParam plain = GetHeaderFieldParamEx("a; filename=\"x y\"", "filename");
    EXPECT_FALSE(plain.Extended);
    EXPECT_EQ(plain.Value, "x y");
    EXPECT_TRUE(plain.CharSet.isEmpty());
}

TEST(HeaderParam, RawIsUntrimmedAndLongValuesStayWhole) {
    // The raw form returns everything between '=' and ';', blanks and quotes included.
    EXPECT_EQ(GetRawHeaderFieldParam("a; b= \"q\" ; c=1", "b="), " \"q\" ");
    const QByteArray longName(1200, 'n');
    EXPECT_EQ(GetHeaderFieldParam("x; name=\"" + longName + "\"", "name="), longName);
}

struct AppendCase {
    const char* name;
    QByteArray value;
    TclLines expected;
};

class AppendField : public ::testing::TestWithParam<AppendCase> {};

TEST_P(AppendField, FoldsAtEveryLineBreak) {
    const AppendCase& c = GetParam();
    TclLines lines = Lines({"Prev: 1"});
    // Each break in the value (CR LF, lone CR or lone LF) starts a tab continuation line, and a
    // trailing break is dropped. An empty value appends nothing.
    AppendHeaderField(lines, "Name", c.value);
    lines.removeFirst();
    EXPECT_EQ(lines, c.expected);
    // No value can start a field of its own.
    TclLines all = Lines({"Prev: 1"});
    AppendHeaderField(all, "Name", c.value);
    TclFieldIndex index;
    GetHeaderFieldList(0, all, index);
    // Re-indexing shows a break in a value never yields a new field: only Prev and Name are found.
    EXPECT_EQ(index.size(), c.value.isEmpty() ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AppendField,
    ::testing::Values(AppendCase{"Plain", "v", Lines({"Name: v"})},
                      AppendCase{"CrLfEnd", "a\r\nb\r\n", Lines({"Name: a", "\tb"})},
                      AppendCase{"LoneLf", "a\nb", Lines({"Name: a", "\tb"})},
                      AppendCase{"LoneCr", "a\rb", Lines({"Name: a", "\tb"})},
                      AppendCase{"Injection", "x\r\nBcc: victim@example.com",
                                 Lines({"Name: x", "\tBcc: victim@example.com"})},
                      AppendCase{"Empty", "", TclLines{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppendField, ListFieldPutsEachItemOnAContinuationLine) {
    TclLines lines;
    // Every item but the last gets the separator and each later item sits on its own tab line,
    // with breaks inside items folded the same way.
    AppendHeaderListField(lines, {"text/plain", "charset=x", "name=\"a\r\nBcc: b\""},
                          "Content-Type", ";");
    EXPECT_EQ(lines,
              Lines({"Content-Type: text/plain;", "\tcharset=x;", "\tname=\"a", "\tBcc: b\""}));
    TclLines none;
    AppendHeaderListField(none, {}, "X", ";");
    EXPECT_TRUE(none.isEmpty());
    // An empty main value never extends the line of the field before.
    TclLines prev = Lines({"A: 1"});
    // With an empty main value the field line itself is still written, so "A: 1" is not extended.
    AppendHeaderListField(prev, {"", "p=1"}, "X", ";");
    EXPECT_EQ(prev.first(), "A: 1");
}

// ---- Splitting, quoting and searching ---------------------------------------------------

struct SplitCase {
    const char* text;
    QList<QByteArray> expected;
};

class SplitQuoted : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitQuoted, AddressListRules) {
    QList<QByteArray> out{"stale"};
    // The stale entry shows out is cleared. The separator counts only outside double quotes and
    // outside nested parentheses, and empty items are dropped. An unclosed quote keeps the rest of
    // the text as one item.
    SplitQuotedText(GetParam().text, out, ',', "\"(", "\")", true);
    EXPECT_EQ(out, GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitQuoted,
    ::testing::Values(SplitCase{"(Doe, John) <j>, m", {"(Doe, John) <j>", " m"}},
                      SplitCase{"\"Doe, John\" <j>, m", {"\"Doe, John\" <j>", " m"}},
                      SplitCase{",,a", {"a"}}, SplitCase{"(a (b) c), d", {"(a (b) c)", " d"}},
                      SplitCase{"(A) (B) <a>", {"(A) ", "(B) <a>"}},
                      SplitCase{"\"open, never closed", {"\"open, never closed"}},
                      SplitCase{"\"\", x", {"\"\"", " x"}}, SplitCase{"", {}}));

TEST(SplitQuoted, WithoutKeepingQuotesAndAsText) {
    QList<QByteArray> out;
    // With the last argument false, the quote chars themselves are removed from the items.
    SplitQuotedText("\"a, b\",c", out, ',', "\"", "\"", false);
    EXPECT_EQ(out, (QList<QByteArray>{"a, b", "c"}));
    QStringList text;
    SplitQuotedText(u"\"Ä, Ö\" <x>, ü", text, u',', u"\"(", u"\")", true);
    EXPECT_EQ(text, (QStringList{u"\"Ä, Ö\" <x>"_qs, u" ü"_qs}));
}

TEST(SplitQuoted, MismatchedQuotePairsAreAssertionFailures) {
    QList<QByteArray> out;
    try {
        // The open and close sets must have the same length and must not be empty; each broken
        // rule raises EclAssertionFailed with its own message.
        SplitQuotedText("a", out, ',', "\"(", "\"", true);
        FAIL();
    } catch (const EclAssertionFailed& e) {
        EXPECT_EQ(e.Message(), u"Assertion failure (clUtils, line 905)"_qs);
    }
    try {
        SplitQuotedText("a", out, ',', "", "", true);
        FAIL();
    } catch (const EclAssertionFailed& e) {
        EXPECT_EQ(e.Message(), u"Assertion failure (clUtils, line 906)"_qs);
    }
}

// Text is quoted only when it holds a blank, a parenthesis, a quote or a backslash, and the last
// three get a backslash inside. Commas and angle brackets alone leave it bare.
TEST(Quoting, QuoteUnescapeStrip) {
    const struct {
        const char* in;
        const char* quoted;
    } quote[] = {{"John Doe", "\"John Doe\""},   {"Doe (Work)", "\"Doe \\(Work\\)\""},
                 {"a\"b\\c", "\"a\\\"b\\\\c\""}, {"John", "John"},
                 {"a,b<c>@d", "a,b<c>@d"},       {"", ""}};
    for (const auto& c : quote) {
        EXPECT_EQ(QuoteHeaderText(c.in), c.quoted) << c.in;
        // Unescaping a quoted form gives the text back, its enclosing quotes as blanks.
        const QByteArray back = UnescapeHeaderText(QByteArray(c.quoted));
        EXPECT_EQ(back.trimmed(), QByteArray(c.in).trimmed()) << c.in;
    }
    // Unescaping turns unescaped quotes into blanks and drops a final lone backslash.
    EXPECT_EQ(UnescapeHeaderText("\"a\\\"b\""), " a\"b ");
    EXPECT_EQ(UnescapeHeaderText("ab\\"), "ab");
    EXPECT_EQ(UnescapeHeaderText(u"\\\\x\"ö"), u"\\x ö"_qs);

    EXPECT_EQ(StripEnclosingChars("'x'", '\''), "x");
    EXPECT_EQ(StripEnclosingChars("<x>", '<', '>'), "x");
    // Chars are stripped only when both ends match and the text has at least two chars.
    EXPECT_EQ(StripEnclosingChars("'", '\''), "'");
    EXPECT_EQ(StripEnclosingChars("'x", '\''), "'x");
    EXPECT_EQ(StripEnclosingChars(u"«x»", u'«', u'»'), u"x"_qs);
}

TEST(Searching, PositionsCountFromOne) {
    // Positions are 1-based and 0 means not found. A start of 0 or one past the end also gives 0.
    // FindTextFrom is case-sensitive, FindTextBackward is not.
    EXPECT_EQ(FindTextFrom("b", "abcb", 1), 2);
    EXPECT_EQ(FindTextFrom("b", "abcb", 3), 4);
    EXPECT_EQ(FindTextFrom("B", "abcb", 1), 0); // case counts
    EXPECT_EQ(FindTextFrom("b", "abcb", 0), 0);
    EXPECT_EQ(FindTextFrom("b", "abcb", 5), 0);
    EXPECT_EQ(FindTextBackward("AB", "abxab"), 4);
    // The limit 3 ends the search before the second "ab", so the first is found at 1; a limit past
    // the end is clamped.
    EXPECT_EQ(FindTextBackward("ab", "abxab", 3), 1);
    EXPECT_EQ(FindTextBackward("ab", "abxab", 99), 4);
    EXPECT_EQ(FindTextBackward("zz", "abxab"), 0);
    EXPECT_EQ(FindTextBackward(u";"_qs, u"a; b; c"_qs), 5);

    EXPECT_EQ(CountCharsInSet("a\x01"
                              "b\x7f\xff",
                              "\x01\xff"),
              2);
    // Text chars are compared by code point, not by their low byte.
    EXPECT_EQ(CountCharsInSet(u"a\u0141b", "A\x41"), 0); // U+0141 is not byte 0x41

    const TclCharSet blank(" ");
    const QByteArray stat = "+OK  2 320\r\n";
    // Runs of blanks separate words, so "+OK  2 320\r\n" has three. Word 2 starts at 1-based
    // position 6, after the two blanks. The last word keeps its CR LF because only blanks
    // separate.
    EXPECT_EQ(CountWords(stat, " "), 3);
    EXPECT_EQ(FindWordStart(2, stat, blank), 6);
    EXPECT_EQ(GetWordAt(2, stat, blank), "2");
    EXPECT_EQ(GetWordAt(3, stat, blank), "320\r\n");
    EXPECT_EQ(GetWordAt(4, stat, blank), "");
    EXPECT_EQ(FindWordStart(0, stat, blank), 0);
    EXPECT_EQ(GetWordAt(2, u"9:05:03"_qs, ":"), u"05"_qs);
    EXPECT_EQ(CountWords("", " "), 0);

    // IndexOfTextInArray ignores case; these index results are 0-based, with -1 for no match.
    EXPECT_EQ(IndexOfTextInArray("ntlm", QList<QByteArray>{"PLAIN", "NTLM"}), 1);
    EXPECT_EQ(IndexOfTextInList(QStringList{u"x"_qs}, u"y"), -1);
    EXPECT_EQ(IndexOfChar('(', "\"("), 1);
    EXPECT_EQ(IndexOfChar(u'x', u"\"("), -1);
}

TEST(FileNames, MadeSafe) {
    const struct {
        QString in, out;
    } cases[] = {{u"a:b."_qs, u"a_b"_qs},
                 {u"."_qs, u"_"_qs},
                 {u".."_qs, u"_"_qs},
                 {u"name. . "_qs, u"name"_qs},
                 {u""_qs, u""_qs},
                 {u"a\tb\x01\x7f.txt"_qs, u"a_b__.txt"_qs},
                 {u"x<>|?*\"\\/y"_qs, u"x________y"_qs},
                 {u"Grüße.pdf"_qs, u"Grüße.pdf"_qs}};
    for (const auto& c : cases)
        EXPECT_EQ(MakeValidFileName(c.in, u"_"_qs), c.out) << c.in.toStdString();

    // At most 255 UTF-8 bytes, the extension kept, no character cut in half.
    const QString longName = QString(200, QChar(0x00E9)) + u".pdf"_qs;
    const QString safe = MakeValidFileName(longName, u"_"_qs);
    EXPECT_LE(safe.toUtf8().size(), 255);
    EXPECT_TRUE(safe.endsWith(u".pdf"_qs));
    // The ".pdf" takes 4 of the 255 bytes. 251 bytes leave room for 125 two-byte é (250 bytes), so
    // the name is 125 + 4 chars.
    EXPECT_EQ(safe.size(), 125 + 4);
    QString emoji;
    for (int i = 0; i < 100; ++i)
        emoji += QString::fromUcs4(U"\U0001F600");
    const QString e = MakeValidFileName(emoji, u"_"_qs);
    EXPECT_LE(e.toUtf8().size(), 255);
    // Each emoji is 4 UTF-8 bytes and a surrogate pair, so the cut must fall between pairs and
    // never leave a high surrogate last.
    EXPECT_FALSE(e.back().isHighSurrogate());
}

// ---- Lines ------------------------------------------------------------------------------

struct LinesStep {
    QByteArray text;
    bool join;
    qsizetype result;
};

struct LinesCase {
    const char* name;
    TclLines start;
    QList<LinesStep> steps;
    TclLines expected;
};

class AddText : public ::testing::TestWithParam<LinesCase> {};

// Each step runs on both a byte list and a text list and must return the same. A result above zero
// means the last line is still open, and the next call should pass join as true. A trailing CR
// counts as open, since its LF may come next: "ab\r" then "\ncd" gives "ab","cd", not an extra
// empty line.
TEST_P(AddText, CutsAtEveryBreak) {
    const LinesCase& c = GetParam();
    TclLines lines = c.start;
    QStringList text;
    for (const QByteArray& l : c.start)
        text.append(QString::fromLatin1(l));
    for (const LinesStep& s : c.steps) {
        EXPECT_EQ(AddTextToLines(lines, s.text, s.join), s.result) << s.text.toStdString();
        EXPECT_EQ(AddTextToLines(text, QString::fromLatin1(s.text), s.join), s.result);
    }
    EXPECT_EQ(lines, c.expected);
    QStringList expectedText;
    for (const QByteArray& l : c.expected)
        expectedText.append(QString::fromLatin1(l));
    EXPECT_EQ(text, expectedText);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddText,
    ::testing::Values(
        LinesCase{"Breaks", {}, {{"a\r\nb\rc\nd", false, 8}}, Lines({"a", "b", "c", "d"})},
        LinesCase{"TrailingBreak", {}, {{"a\r\n", false, 0}}, Lines({"a"})},
        LinesCase{"EmptyLinesKept", {}, {{"\r\n\r\na\n\n", false, 0}}, Lines({"", "", "a", ""})},
        LinesCase{"Empty", Lines({"x"}), {{"", true, 0}}, Lines({"x"})},
        LinesCase{"SplitCrLf", {}, {{"ab\r", false, 3}, {"\ncd", true, 3}}, Lines({"ab", "cd"})},
        LinesCase{"CrThenText", {}, {{"ab\rc", false, 4}, {"d", true, 1}}, Lines({"ab", "cd"})},
        LinesCase{"JoinOnEmptyList", {}, {{"a", true, 1}}, Lines({"a"})},
        LinesCase{"NoJoin", Lines({"x"}), {{"a", false, 1}}, Lines({"x", "a"})},
        LinesCase{"Join", Lines({"x"}), {{"a\r\nb", true, 4}}, Lines({"xa", "b"})},
        LinesCase{"LoneLf", {}, {{"\n", false, 0}}, Lines({""})},
        LinesCase{
            "NulKept", {}, {{QByteArray("a\0b", 3), false, 3}}, TclLines{QByteArray("a\0b", 3)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every byte value except CR and LF, on lines ended by CR LF.
QByteArray AllByteMessage() {
    QByteArray data;
    for (int line = 0; line < 40; ++line) {
        for (int b = 0; b < 256; ++b) {
            const char v = static_cast<char>((b + line) & 0xFF);
            if (v != '\r' && v != '\n')
                data.append(v);
        }
        data.append("\r\n");
        if (line % 5 == 0)
            data.append("\r\n"); // empty lines too
    }
    return data;
}

// Rebuilds the message from lines, so a load can be compared with the bytes it came from.
QByteArray JoinCrLf(const TclLines& lines) {
    QByteArray r;
    for (const QByteArray& l : lines)
        r += l + "\r\n";
    return r;
}

// A socket-like device that hands out at most a few bytes per read.
class TrickleDevice : public QIODevice {
public:
    // Opened at once, because the readers under test expect an open device.
    TrickleDevice(QByteArray data, qint64 step) : FData(std::move(data)), FStep(step) {
        open(QIODevice::ReadOnly);
    }
    // Sequential, so readers cannot seek or take a size and must loop on reads.
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override {
        // Adds QIODevice's own buffered bytes, which read-ahead may already hold.
        return FData.size() - FPos + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 max) override {
        // At most FStep bytes a call, and 0 once all is handed out.
        const qint64 n = std::min({max, FStep, qint64(FData.size()) - FPos});
        memcpy(data, FData.constData() + FPos, n);
        FPos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FData;
    qint64 FStep;
    qint64 FPos = 0;
};

TEST(LoadLines, AllByteValuesSurviveAnyChunking) {
    const QByteArray data = AllByteMessage();
    TclLines reference;
    AddTextToLines(reference, data, false);
    ASSERT_EQ(JoinCrLf(reference), data);

    // Chunk 0 exercises the loader's default; the trickle device still needs a step, so it gets 1.
    for (qint64 chunk : {0, 1, 2, 3, 7, 255, 256, 4096}) {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        TclLines lines;
        // 0 because the message ends with CR LF; the buffer must also be read to its end.
        EXPECT_EQ(LoadLinesFromStream(lines, &buffer, false, chunk), 0);
        EXPECT_EQ(lines, reference) << "chunk " << chunk;
        EXPECT_TRUE(buffer.atEnd());

        TrickleDevice trickle(data, chunk == 0 ? 1 : chunk);
        TclLines viaTrickle;
        LoadLinesFromStream(viaTrickle, &trickle, false, chunk);
        EXPECT_EQ(viaTrickle, reference) << "trickle " << chunk;
    }
}

TEST(LoadLines, ArrivalsJoinAndLimitsHold) {
    // Arrivals as a line client sees them: the result says whether the last line is open.
    const QList<QByteArray> arrivals{"+OK 2 mess", "ages\r", "\n1 120\r\n2 2", "00\r\n.\r\n"};
    TclLines response;
    qint64 open = 0;
    for (const QByteArray& a : arrivals) {
        QBuffer b;
        b.setData(a);
        b.open(QIODevice::ReadOnly);
        // "ages\r" leaves the line open, so the LF of the next arrival closes it rather than
        // making an empty line.
        open = LoadLinesFromStream(response, &b, open > 0);
    }
    EXPECT_EQ(open, 0);
    EXPECT_EQ(response, Lines({"+OK 2 messages", "1 120", "2 200", "."}));

    QBuffer b;
    b.setData("abc\r\ndef\r\n");
    b.open(QIODevice::ReadOnly);
    b.seek(1);
    TclLines lines;
    // From position 1 the loader reads 5 bytes, "bc\r\nd", in 2-byte chunks and stops at 6 with
    // "d" still open.
    EXPECT_GT(LoadLinesFromStream(lines, &b, false, 2, 5), 0); // stops after 5 bytes
    EXPECT_EQ(lines, Lines({"bc", "d"}));
    EXPECT_EQ(b.pos(), 6);
    // Joining adds "ef" to "d"; the next call finds nothing left and changes nothing.
    EXPECT_EQ(LoadLinesFromStream(lines, &b, true), 0);
    EXPECT_EQ(lines, Lines({"bc", "def"}));
    EXPECT_EQ(LoadLinesFromStream(lines, &b, true), 0); // nothing left to read

    // A file stream takes the general path.
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(AllByteMessage());
    file.seek(0);
    TclLines fromFile;
    LoadLinesFromStream(fromFile, &file, false, 1000);
    EXPECT_EQ(JoinCrLf(fromFile), AllByteMessage());
}

TEST(LoadLines, ByteSizeAndBigEndianWords) {
    // Each line counts its length plus 2 for CR LF: 2+0+1 plus 3×2 is 9.
    EXPECT_EQ(GetLinesByteSize(Lines({"ab", "", "c"})), 9);
    EXPECT_EQ(GetLinesByteSize(QStringList{u"ab"_qs}), 4);

    QByteArray buf(3, '\0');
    int index = 1;
    // Writes the high byte first at index and advances index by 2.
    PutWordBigEndian(0x1234, buf, index);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(buf, QByteArray("\0\x12\x34", 3));
    PutWordBigEndian(0xABCD, buf, index); // grows rather than writing past the end
    EXPECT_EQ(buf, QByteArray("\0\x12\x34\xAB\xCD", 5));
}

// ---- Hidden windows ---------------------------------------------------------------------

TEST(HiddenWindow, DeliversPostedMessagesAndTimers) {
    QList<TclMessage> got;
    // The handler sees each message, and its Result becomes SendMessage's return value.
    TclHiddenWindow* wnd = AllocateHiddenWindow([&](TclMessage& m) {
        got.append(m);
        m.Result = 7;
    });
    ASSERT_NE(wnd, nullptr);
    wnd->PostMessage(WM_USER + 1, 2, 3);
    // PostMessage only queues; delivery waits for processEvents.
    EXPECT_TRUE(got.isEmpty()); // queued, not called at once
    QCoreApplication::processEvents();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].Msg, WM_USER + 1);
    EXPECT_EQ(got[0].WParam, 2u);
    EXPECT_EQ(got[0].LParam, 3);
    EXPECT_EQ(wnd->SendMessage(WM_USER), 7);

    got.clear();
    // A zero interval is refused; a valid timer then fires WM_TIMER with its id in WParam.
    EXPECT_FALSE(wnd->SetTimer(1, 0));
    ASSERT_TRUE(wnd->SetTimer(1, 5));
    QElapsedTimer t;
    t.start();
    // The wait is capped at 5000 ms, so a timer that never fires fails the test instead of
    // hanging.
    while (got.isEmpty() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_FALSE(got.isEmpty());
    EXPECT_EQ(got[0].Msg, WM_TIMER);
    EXPECT_EQ(got[0].WParam, 1u);
    EXPECT_TRUE(wnd->KillTimer(1));
    // The second kill fails because the timer is already gone.
    EXPECT_FALSE(wnd->KillTimer(1));

    // A message still queued when the window goes is never delivered.
    got.clear();
    wnd->PostMessage(WM_USER + 2);
    DeallocateHiddenWindow(wnd);
    QCoreApplication::processEvents();
    EXPECT_TRUE(got.isEmpty());
}

} // namespace
