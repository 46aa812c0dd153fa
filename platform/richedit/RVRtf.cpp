/*
 * Reads RTF bytes into RVContent and writes RVContent back as RTF. RtfParser walks the bytes once.
 * Each brace pushes or pops a Group holding character, paragraph and destination state, control
 * words change that state through ControlWord, and plain bytes go by destination into run text,
 * the font table, the colour table or picture hex. Text bytes wait in FPending until a control
 * word or group end decodes them in the current font's code page, and FlushRun then turns them
 * into runs whose styles are found or added in the shared TextStyles. WriteRtf goes the other way:
 * it builds font and colour tables from the styles, then writes each paragraph's controls and
 * runs.
 */
#include "RVRtf.h"

#include "RtfWriter.h"
#include "core/CodePage.h"
#include "core/HexDigit.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

// Deeper nesting than any word processor writes: a file that goes beyond is damaged.
constexpr size_t MaxDepth = 2000;

// What a control word means once it is looked up. Words not in the table are kwNone and are
// ignored. The formats grouped under kwOtherBlip are collected but never become a picture.
enum Kw {
    kwNone,
    // destinations
    kwFontTable,
    kwColorTable,
    kwPict,
    kwShpPict,
    kwSkipDest,
    // document
    kwAnsi,
    kwMac,
    kwPc,
    kwPca,
    kwAnsiCpg,
    kwDeff,
    // font table
    kwFCharset,
    kwCpg,
    // colour table
    kwRed,
    kwGreen,
    kwBlue,
    // pictures
    kwPngBlip,
    kwJpegBlip,
    kwOtherBlip,
    kwPicW,
    kwPicH,
    kwPicWGoal,
    kwPicHGoal,
    kwPicScaleX,
    kwPicScaleY,
    kwBin,
    // characters
    kwPlain,
    kwF,
    kwFs,
    kwB,
    kwI,
    kwUl,
    kwUlNone,
    kwStrike,
    kwCf,
    kwCb,
    kwHighlight,
    kwUc,
    kwU,
    // paragraphs
    kwPar,
    kwPard,
    kwQl,
    kwQr,
    kwQc,
    kwQj,
    kwLi,
    kwRi,
    kwFi,
    kwSb,
    kwSa,
    kwBrdrB,
    kwBrdrW,
    kwBrdrCf,
    kwLine,
    kwTab,
    kwCell,
    // special characters
    kwChar,
};

// The ch member carries the character that a kwChar word such as \emdash inserts.
struct KwInfo {
    Kw kw;
    char16_t ch = 0; // for kwChar
};

// The table is built once, on the first call. Its string_view keys point at literals, so they stay
// valid for the program's life. Lookup is case-sensitive, so \PAR is kwNone.
const std::unordered_map<std::string_view, KwInfo>& Keywords() {
    static const std::unordered_map<std::string_view, KwInfo> table = [] {
        std::unordered_map<std::string_view, KwInfo> t = {
            {"fonttbl", {kwFontTable}},
            {"colortbl", {kwColorTable}},
            {"pict", {kwPict}},
            {"shppict", {kwShpPict}},
            {"ansi", {kwAnsi}},
            {"mac", {kwMac}},
            {"pc", {kwPc}},
            {"pca", {kwPca}},
            {"ansicpg", {kwAnsiCpg}},
            {"deff", {kwDeff}},
            {"fcharset", {kwFCharset}},
            {"cpg", {kwCpg}},
            {"red", {kwRed}},
            {"green", {kwGreen}},
            {"blue", {kwBlue}},
            {"pngblip", {kwPngBlip}},
            {"jpegblip", {kwJpegBlip}},
            {"wmetafile", {kwOtherBlip}},
            {"emfblip", {kwOtherBlip}},
            {"dibitmap", {kwOtherBlip}},
            {"wbitmap", {kwOtherBlip}},
            {"macpict", {kwOtherBlip}},
            {"pmmetafile", {kwOtherBlip}},
            {"picw", {kwPicW}},
            {"pich", {kwPicH}},
            {"picwgoal", {kwPicWGoal}},
            {"pichgoal", {kwPicHGoal}},
            {"picscalex", {kwPicScaleX}},
            {"picscaley", {kwPicScaleY}},
            {"bin", {kwBin}},
            {"plain", {kwPlain}},
            {"f", {kwF}},
            {"fs", {kwFs}},
            {"b", {kwB}},
            {"i", {kwI}},
            {"ul", {kwUl}},
            {"uld", {kwUl}},
            {"uldb", {kwUl}},
            {"uldash", {kwUl}},
            {"ulth", {kwUl}},
            {"ulw", {kwUl}},
            {"ulwave", {kwUl}},
            {"ulnone", {kwUlNone}},
            {"strike", {kwStrike}},
            {"striked", {kwStrike}},
            {"cf", {kwCf}},
            {"cb", {kwCb}},
            {"highlight", {kwHighlight}},
            {"uc", {kwUc}},
            {"u", {kwU}},
            {"par", {kwPar}},
            {"page", {kwPar}},
            {"sect", {kwPar}},
            {"row", {kwPar}},
            {"pard", {kwPard}},
            {"ql", {kwQl}},
            {"qr", {kwQr}},
            {"qc", {kwQc}},
            {"qj", {kwQj}},
            {"li", {kwLi}},
            {"ri", {kwRi}},
            {"fi", {kwFi}},
            {"sb", {kwSb}},
            {"sa", {kwSa}},
            {"brdrb", {kwBrdrB}},
            {"brdrw", {kwBrdrW}},
            {"brdrcf", {kwBrdrCf}},
            {"line", {kwLine}},
            {"tab", {kwTab}},
            {"cell", {kwCell}},
            {"nestcell", {kwCell}},
            {"emdash", {kwChar, 0x2014}},
            {"endash", {kwChar, 0x2013}},
            {"bullet", {kwChar, 0x2022}},
            {"lquote", {kwChar, 0x2018}},
            {"rquote", {kwChar, 0x2019}},
            {"ldblquote", {kwChar, 0x201C}},
            {"rdblquote", {kwChar, 0x201D}},
            {"emspace", {kwChar, 0x2003}},
            {"enspace", {kwChar, 0x2002}},
        };
        // Destinations that hold no body text.
        for (std::string_view w : {"stylesheet",
                                   "info",
                                   "header",
                                   "headerl",
                                   "headerr",
                                   "headerf",
                                   "footer",
                                   "footerl",
                                   "footerr",
                                   "footerf",
                                   "footnote",
                                   "annotation",
                                   "listtable",
                                   "listoverridetable",
                                   "revtbl",
                                   "rsidtbl",
                                   "filetbl",
                                   "xmlnstbl",
                                   "generator",
                                   "themedata",
                                   "colorschememapping",
                                   "latentstyles",
                                   "datastore",
                                   "nonshppict",
                                   "pn",
                                   "fldinst",
                                   "objdata",
                                   "pntxta",
                                   "pntxtb",
                                   "txe",
                                   "xe",
                                   "tc",
                                   "template",
                                   "docvar",
                                   "mmathPr",
                                   "pgdsctbl",
                                   "shpinst",
                                   "background",
                                   "userprops",
                                   "xmlopen"})
            t.emplace(w, KwInfo{kwSkipDest});
        return t;
    }();
    return table;
}

// Where plain bytes go: body text, font names, colour-table separators or picture hex.
enum Dest { dText, dFontTable, dColorTable, dPict };

// Character formatting in effect. Fg and Bg are colour-table indexes, and 0 or an out-of-range
// index leaves the style's default colour. 24 half points is a 12-point size.
struct CharState {
    int Font = -1; // -1: the default font
    int HalfPoints = 24;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strike = false;
    int Fg = 0;
    int Bg = 0;
    // QHash needs this equality together with the qHash below, because CharState is the key of
    // FStyleCache.
    bool operator==(const CharState&) const = default;
};

// The four flags are packed into one int so that equal states hash alike. QHash finds this
// overload by argument-dependent lookup in this namespace.
size_t qHash(const CharState& s, size_t seed = 0) {
    return qHashMulti(seed, s.Font, s.HalfPoints,
                      (s.Bold ? 1 : 0) | (s.Italic ? 2 : 0) | (s.Underline ? 4 : 0) |
                          (s.Strike ? 8 : 0),
                      s.Fg, s.Bg);
}

// The twips values stay raw until ParaFor converts them. The border fields never reach a style;
// EndParagraph turns them into a rule, and BorderWidth 15 becomes a 1-pixel rule.
struct ParaState {
    int Align = rvaLeft;
    int Li = 0, Ri = 0, Fi = 0, Sb = 0, Sa = 0; // twips
    bool BorderBottom = false;
    int BorderWidth = 15;
    int BorderColor = 0;
};

struct Group {
    CharState Ch;
    ParaState Pa;
    Dest D = dText;
    int Uc = 1;
};

// The name's bytes are held back until ';' or the end of the table. This is because the code page
// to decode them depends on \fcharset or \cpg, which come with the entry. Done stops later bytes
// from being added.
struct FontDef {
    QString Name;
    QByteArray Bytes; // of the name, not yet decoded
    int Charset = -1;
    int Cpg = 0;
    bool Done = false;
};

// 15 twips to a pixel at 96 DPI; no paragraph is indented beyond what a screen can show.
int PixelsOfTwips(int ATwips) {
    // The division truncates toward zero, then the result is clamped: 1440 twips gives 96 pixels
    // and 14 twips gives 0.
    return qBound(-32767, ATwips / 15, 32767);
}

// One parser serves one input. FP walks through AData, which must outlive the parser, and
// paragraphs and styles go straight into FOut.
class RtfParser {
public:
    RtfParser(const QByteArray& AData, RVContent& AOut)
        : FP(AData.constData()), FEnd(AData.constData() + AData.size()), FOut(AOut) {}

    bool Parse(QString* AError);

private:
    bool Fail(QString* AError, const QString& AText) {
        if (AError)
            *AError = AText;
        return false;
    }
    bool SkipGroup();
    // True when the rest of the group is to be left out.
    bool ControlWord(std::string_view AWord, bool AHasParam, int AParam);
    void TextBytes(const char* s, const char* e);
    void AddChar(char16_t ACh);
    void FlushBytes();
    void FlushRun();
    void EndParagraph();
    void EndGroup(const Group& AInner, const Group& AOuter);
    int StyleFor(const CharState& s);
    int ParaFor(const ParaState& s);
    int CodePageOfFont(int AFont) const;
    const CodePage& Converter(int ACodePage);
    void FinishFontName();

    const char* FP;
    const char* FEnd;
    RVContent& FOut;
    std::vector<Group> FStack;
    Group FCur;
    bool FStar = false; // the next control word follows \*
    int FSkip = 0;      // fallback characters of a \u still to skip

    // The font number used when CharState.Font is -1; \deff sets it.
    int FDefFont = 0;
    // The code page for fonts that have neither a charset nor a code page of their own, and for
    // font numbers missing from the table. \ansi, \mac, \pc, \pca and \ansicpg change it.
    int FAnsiCpg = 1252;
    QHash<int, FontDef> FFonts;
    // The font-table entry whose name is being read; it is -1 until the table's first \f.
    int FFontDef = -1;
    QList<QColor> FColors;
    // The components of the colour entry being read. FColorSet tells an entry with no components,
    // stored as an invalid QColor, apart from black.
    int FRed = 0, FGreen = 0, FBlue = 0;
    bool FColorSet = false;

    QByteArray FPending; // bytes of the current run, in its font's code page
    QString FRunText;
    RVPara FPara;
    // Set once a run or picture is added, so the end of Parse knows whether an unterminated last
    // paragraph exists.
    bool FParaOpen = false;

    // FStyleCache lets a state seen before skip building a TFontInfo. FTextIndex and FParaIndex
    // are handed to FindOrAddIndexed.
    QHash<CharState, int> FStyleCache;
    QHash<QString, int> FTextIndex, FParaIndex;
    QHash<int, CodePage> FCodePages;

    // State of the \pict being read, reset by kwPict. FPicNibble holds a first hex digit that is
    // waiting for its second, or -1 when there is none.
    Kw FPicKind = kwNone;
    int FPicW = 0, FPicH = 0, FPicWGoal = 0, FPicHGoal = 0, FPicScaleX = 100, FPicScaleY = 100;
    QByteArray FPicData;
    int FPicNibble = -1;
};

// A decoder is built once for each id requested. An unknown id falls back to 1252 but is cached
// under the id that was asked for, so it is never looked up again.
const CodePage& RtfParser::Converter(int ACodePage) {
    auto it = FCodePages.find(ACodePage);
    if (it == FCodePages.end()) {
        CodePage cp = CodePage::FromId(ACodePage);
        if (!cp.IsValid())
            cp = CodePage::FromId(1252);
        it = FCodePages.insert(ACodePage, cp);
    }
    return *it;
}

// Order of choice: the font's \cpg, then its charset, then the document's code page. FAnsiCpg
// covers a font with no entry, a charset at or below DEFAULT_CHARSET, and SYMBOL_CHARSET.
int RtfParser::CodePageOfFont(int AFont) const {
    const auto it = FFonts.constFind(AFont < 0 ? FDefFont : AFont);
    if (it == FFonts.constEnd())
        return FAnsiCpg;
    if (it->Cpg > 0)
        return it->Cpg;
    if (it->Charset <= DEFAULT_CHARSET || it->Charset == SYMBOL_CHARSET)
        return FAnsiCpg;
    return CharsetToCodePage(it->Charset);
}

// Decodes with the current font, so it has to run before the font or code page changes. setChar
// flushes before each change, and \ansicpg calls this before it sets FAnsiCpg.
void RtfParser::FlushBytes() {
    if (FPending.isEmpty())
        return;
    FRunText += Converter(CodePageOfFont(FCur.Ch.Font)).Decode(FPending);
    FPending.clear();
}

// Builds a TFontInfo from the state and finds or adds it in TextStyles. The face and charset come
// from TextStyles[0] when the font table gives none. Half points round up to points, so \fs21
// gives 11 points, and the size is never below 1.
int RtfParser::StyleFor(const CharState& s) {
    const auto it = FStyleCache.constFind(s);
    if (it != FStyleCache.constEnd())
        return *it;
    const TFontInfo& normal = FOut.Styles.TextStyles[0];
    TFontInfo f;
    const auto def = FFonts.constFind(s.Font < 0 ? FDefFont : s.Font);
    f.FontName = def != FFonts.constEnd() && !def->Name.isEmpty() ? def->Name : normal.FontName;
    f.Charset = def != FFonts.constEnd() && def->Charset >= 0 ? def->Charset : normal.Charset;
    f.Size = qMax(1, (s.HalfPoints + 1) / 2);
    f.Bold = s.Bold;
    f.Italic = s.Italic;
    f.Underline = s.Underline;
    f.StrikeOut = s.Strike;
    if (s.Fg > 0 && s.Fg < FColors.size())
        f.Color = FColors[s.Fg];
    if (s.Bg > 0 && s.Bg < FColors.size())
        f.BackColor = FColors[s.Bg];
    const int no = FOut.Styles.TextStyles.FindOrAddIndexed(FTextIndex, f);
    FStyleCache.insert(s, no);
    return no;
}

// Unlike StyleFor there is no cache here, so every paragraph end looks its style up through
// FParaIndex.
int RtfParser::ParaFor(const ParaState& s) {
    TParaInfo p;
    p.Alignment = TRVAlignment(s.Align);
    p.LeftIndent = PixelsOfTwips(s.Li);
    p.RightIndent = PixelsOfTwips(s.Ri);
    p.FirstIndent = PixelsOfTwips(s.Fi);
    p.SpaceBefore = PixelsOfTwips(s.Sb);
    p.SpaceAfter = PixelsOfTwips(s.Sa);
    return FOut.Styles.ParaStyles.FindOrAddIndexed(FParaIndex, p);
}

// Adds the pending text to the open paragraph. It merges into the last run when that run is text
// of the same style. For example, "ab", then \i, then \i0, then "cd" gives one run "abcd", because
// the italic span held no text.
void RtfParser::FlushRun() {
    FlushBytes();
    if (FRunText.isEmpty())
        return;
    // Control characters are no text (paragraphs end by \par alone).
    const auto control = [](QChar ch) {
        return (ch.unicode() < 0x20 && ch != u'\t') || ch.unicode() == 0x2029;
    };
    // The scan runs first so that the usual run, with no control characters, is not rewritten. A
    // run left empty after removal adds nothing.
    if (std::any_of(FRunText.cbegin(), FRunText.cend(), control)) {
        FRunText.removeIf(control);
        if (FRunText.isEmpty())
            return;
    }
    const int style = StyleFor(FCur.Ch);
    // Marks the paragraph as having content, which the end of Parse checks.
    FParaOpen = true;
    if (!FPara.Runs.isEmpty() && FPara.Runs.last().RunKind == RVRun::rkText &&
        FPara.Runs.last().StyleNo == style) {
        FPara.Runs.last().Text += FRunText;
    } else {
        RVRun r;
        r.StyleNo = style;
        r.Text = FRunText;
        FPara.Runs.append(r);
    }
    FRunText.clear();
}

// Pending bytes are decoded first so characters keep their order: "ab", then \emdash, then "c"
// gives "ab", a dash, then "c".
void RtfParser::AddChar(char16_t ACh) {
    FlushBytes();
    FRunText += QChar(ACh);
}

// Uses the paragraph state in effect at \par, so a \qc anywhere before \par centres the whole
// paragraph. A paragraph with no runs becomes a rule when it has a bottom border. Otherwise it
// gets one empty text run in the current style.
void RtfParser::EndParagraph() {
    FlushRun();
    FPara.ParaNo = ParaFor(FCur.Pa);
    if (FPara.Runs.isEmpty()) {
        if (FCur.Pa.BorderBottom) {
            FPara.Rule = true;
            // Converts twips to pixels and clamps to 1..100, so \brdrw30 gives 2.
            FPara.RuleWidth = qBound(1, FCur.Pa.BorderWidth / 15, 100);
            if (FCur.Pa.BorderColor > 0 && FCur.Pa.BorderColor < FColors.size())
                FPara.RuleColor = FColors[FCur.Pa.BorderColor];
        } else {
            RVRun r;
            r.StyleNo = StyleFor(FCur.Ch);
            FPara.Runs.append(r);
        }
    }
    FOut.Paras.append(FPara);
    FPara = RVPara();
    FParaOpen = false;
}

void RtfParser::FinishFontName() {
    auto it = FFonts.find(FFontDef);
    if (it == FFonts.end() || it->Done)
        return;
    it->Name += Converter(CodePageOfFont(FFontDef)).Decode(it->Bytes);
    it->Name = it->Name.trimmed();
    it->Bytes.clear();
    it->Done = true;
}

// Runs after the outer state is restored. It acts only when a group leaves a destination, not when
// a group nested inside that destination closes.
void RtfParser::EndGroup(const Group& AInner, const Group& AOuter) {
    if (AInner.D == dFontTable && AOuter.D != dFontTable)
        FinishFontName();
    if (AInner.D != dPict || AOuter.D == dPict)
        return;
    // Other formats are dropped here; their data was gathered but never becomes a picture.
    if (FPicKind != kwPngBlip && FPicKind != kwJpegBlip)
        return;
    QBuffer buffer(&FPicData);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Asking for the natural size also checks that Qt can read the data as an image.
    const QSize natural = reader.size();
    if (!natural.isValid())
        return; // not a picture after all
    TRVPicture pic;
    pic.Data = FPicData;
    QSize size = natural;
    // Goal sizes are in twips, and both must be given: \picwgoal1500\pichgoal750 gives 100 by 50
    // pixels before scaling. Otherwise the image's own size is used.
    if (FPicWGoal > 0 && FPicHGoal > 0)
        size = QSize(FPicWGoal / 15, FPicHGoal / 15);
    // Percent scaling is done in 64 bits and capped at 32767: 100 pixels at \picscalex50 gives 50.
    const auto scaled = [](int length, int percent) {
        return int(qMin<qint64>(qint64(length) * percent / 100, 32767));
    };
    pic.Size =
        PictureSize(QSize(scaled(size.width(), FPicScaleX), scaled(size.height(), FPicScaleY)));
    // The text before the picture ends in the outer group's formatting.
    RVRun r;
    r.RunKind = RVRun::rkPicture;
    r.StyleNo = StyleFor(AOuter.Ch);
    r.Pic = pic;
    FPara.Runs.append(r);
    FParaOpen = true;
}

// Called with FP just past the control word that opened the ignored group. It counts braces until
// the matching '}' and leaves FP after it. Escaped characters are stepped over so \{ and \} don't
// count, and \bin data is jumped over whole because it may hold braces. Returns false when the
// input ends first.
bool RtfParser::SkipGroup() {
    int depth = 1;
    while (FP < FEnd) {
        const char c = *FP++;
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (--depth == 0)
                return true;
        } else if (c == '\\' && FP < FEnd) {
            if (FEnd - FP > 3 && FP[0] == 'b' && FP[1] == 'i' && FP[2] == 'n' &&
                (FP[3] == '-' || (FP[3] >= '0' && FP[3] <= '9'))) {
                FP += 3;
                qint64 n = 0;
                // The digit count is capped so n cannot overflow. For "\bin-5" no digits are read
                // and n stays 0.
                while (FP < FEnd && *FP >= '0' && *FP <= '9' && n < (qint64(1) << 40))
                    n = n * 10 + (*FP++ - '0');
                if (FP < FEnd && *FP == ' ')
                    ++FP;
                if (n > FEnd - FP)
                    return false;
                FP += n;
            } else {
                ++FP;
            }
        }
    }
    return false;
}

void RtfParser::TextBytes(const char* s, const char* e) {
    while (FSkip > 0 && s < e) {
        ++s;
        --FSkip;
    }
    if (s == e)
        return;
    switch (FCur.D) {
    case dText:
        FPending.append(s, e - s);
        break;
    case dFontTable:
        for (; s < e; ++s) {
            // A ';' ends a font entry. Bytes that come with no entry open, or after the entry is
            // finished, are dropped.
            if (*s == ';') {
                FinishFontName();
            } else {
                auto it = FFonts.find(FFontDef);
                if (it != FFonts.end() && !it->Done)
                    it->Bytes += *s;
            }
        }
        break;
    case dColorTable:
        for (; s < e; ++s) {
            if (*s != ';')
                continue;
            // Each ';' closes one entry. For example, {\colortbl;\red255\green0\blue0;} gives an
            // invalid colour 0 and red as colour 1.
            FColors.append(FColorSet ? QColor(FRed, FGreen, FBlue) : QColor());
            FRed = FGreen = FBlue = 0;
            FColorSet = false;
        }
        break;
    case dPict:
        // Only hex digits count; whitespace and other bytes between them are skipped. A last
        // unpaired digit stays in FPicNibble and never reaches the data.
        for (; s < e; ++s) {
            const int v = platform::HexDigitValue(*s);
            if (v < 0)
                continue;
            if (FPicNibble < 0) {
                FPicNibble = v;
            } else {
                FPicData += char(FPicNibble << 4 | v);
                FPicNibble = -1;
            }
        }
        break;
    }
}

// Returns true when the caller is to skip the rest of the group. Font-table, colour-table and
// picture words are each handled in their own block before the switch for body text.
bool RtfParser::ControlWord(std::string_view AWord, bool AHasParam, int AParam) {
    const auto& table = Keywords();
    const auto found = table.find(AWord);
    const KwInfo info = found == table.end() ? KwInfo{kwNone} : found->second;
    if (FStar) {
        FStar = false;
        if (info.kw != kwShpPict && info.kw != kwPict) {
            FCur.D = dText;
            // Marked as ignorable and not one this reader knows: leave the group out.
            return true;
        }
    }
    if (FSkip > 0 && info.kw != kwU) {
        --FSkip;
        return false;
    }
    const int param = AHasParam ? AParam : 0;
    // A toggle with no parameter or a non-zero one turns on: \b and \b1 set bold, and \b0 clears
    // it.
    const bool on = !AHasParam || AParam != 0;
    CharState& ch = FCur.Ch;
    ParaState& pa = FCur.Pa;
    // Flushes the text first, so it keeps the formatting it was written in.
    auto setChar = [&](auto change) {
        FlushRun();
        change();
    };

    // In the font table, \f starts an entry and replaces any entry with the same number. \fcharset
    // and \cpg apply to the entry being read.
    if (FCur.D == dFontTable) {
        switch (info.kw) {
        case kwF:
            FFontDef = param;
            FFonts[param] = FontDef();
            return false;
        case kwFCharset:
            FFonts[FFontDef].Charset = param;
            return false;
        case kwCpg:
            FFonts[FFontDef].Cpg = param;
            return false;
        case kwU: {
            auto it = FFonts.find(FFontDef);
            if (it != FFonts.end() && !it->Done) {
                it->Name += Converter(CodePageOfFont(FFontDef)).Decode(it->Bytes);
                it->Bytes.clear();
                it->Name += QChar(char16_t(param));
            }
            FSkip = FCur.Uc;
            return false;
        }
        case kwUc:
            FCur.Uc = qMax(0, param);
            return false;
        case kwSkipDest:
            return true;
        default:
            return false;
        }
    }
    // The colour table takes only the three components, each clamped to 0..255.
    if (FCur.D == dColorTable) {
        switch (info.kw) {
        case kwRed:
            FRed = qBound(0, param, 255);
            FColorSet = true;
            break;
        case kwGreen:
            FGreen = qBound(0, param, 255);
            FColorSet = true;
            break;
        case kwBlue:
            FBlue = qBound(0, param, 255);
            FColorSet = true;
            break;
        default:
            break;
        }
        return false;
    }
    if (FCur.D == dPict) {
        switch (info.kw) {
        case kwPngBlip:
        case kwJpegBlip:
        case kwOtherBlip:
            FPicKind = info.kw;
            break;
        case kwPicW:
            FPicW = param;
            break;
        case kwPicH:
            FPicH = param;
            break;
        case kwPicWGoal:
            FPicWGoal = qMax(0, param);
            break;
        case kwPicHGoal:
            FPicHGoal = qMax(0, param);
            break;
        case kwPicScaleX:
            // A zero, negative or missing scale falls back to 100 percent; larger scales are
            // capped at 10000.
            FPicScaleX = param > 0 ? qMin(param, 10000) : 100;
            break;
        case kwPicScaleY:
            FPicScaleY = param > 0 ? qMin(param, 10000) : 100;
            break;
        case kwSkipDest:
            return true;
        default:
            break;
        }
        return false;
    }

    switch (info.kw) {
    case kwNone:
    case kwShpPict:
        return false;
    case kwSkipDest:
        return true;
    case kwFontTable:
        FCur.D = dFontTable;
        return false;
    case kwColorTable:
        FCur.D = dColorTable;
        // A new colour table replaces any earlier one.
        FColors.clear();
        FColorSet = false;
        FRed = FGreen = FBlue = 0;
        return false;
    case kwPict:
        // Ends the text run before the picture so the picture keeps its place after it, then
        // resets the picture state.
        FlushRun();
        FCur.D = dPict;
        FPicKind = kwNone;
        FPicW = FPicH = FPicWGoal = FPicHGoal = 0;
        FPicScaleX = FPicScaleY = 100;
        FPicData.clear();
        FPicNibble = -1;
        return false;
    case kwAnsi:
        FAnsiCpg = 1252;
        return false;
    case kwMac:
        FAnsiCpg = 10000;
        return false;
    case kwPc:
        FAnsiCpg = 437;
        return false;
    case kwPca:
        FAnsiCpg = 850;
        return false;
    case kwAnsiCpg:
        // Pending bytes are decoded with the old code page first. An unknown id is ignored.
        FlushBytes();
        if (CodePage::FromId(param).IsValid())
            FAnsiCpg = param;
        return false;
    case kwDeff:
        FDefFont = param;
        return false;
    case kwPlain:
        setChar([&] { ch = CharState(); });
        return false;
    case kwF:
        setChar([&] { ch.Font = param; });
        return false;
    case kwFs:
        // \fs with no value or a non-positive one goes back to 24 half points.
        setChar([&] { ch.HalfPoints = AHasParam && param > 0 ? qMin(param, 3276) : 24; });
        return false;
    case kwB:
        setChar([&] { ch.Bold = on; });
        return false;
    case kwI:
        setChar([&] { ch.Italic = on; });
        return false;
    case kwUl:
        setChar([&] { ch.Underline = on; });
        return false;
    case kwUlNone:
        setChar([&] { ch.Underline = false; });
        return false;
    case kwStrike:
        setChar([&] { ch.Strike = on; });
        return false;
    case kwCf:
        setChar([&] { ch.Fg = param; });
        return false;
    case kwCb:
    case kwHighlight:
        setChar([&] { ch.Bg = param; });
        return false;
    case kwUc:
        FCur.Uc = qMax(0, param);
        return false;
    case kwU:
        AddChar(char16_t(param));
        FSkip = FCur.Uc;
        return false;
    case kwPar:
        EndParagraph();
        return false;
    case kwPard:
        // Resets paragraph formatting only; character formatting stays as it is.
        pa = ParaState();
        return false;
    case kwQl:
        pa.Align = rvaLeft;
        return false;
    case kwQr:
        pa.Align = rvaRight;
        return false;
    case kwQc:
        pa.Align = rvaCenter;
        return false;
    case kwQj:
        pa.Align = rvaJustify;
        return false;
    case kwLi:
        pa.Li = param;
        return false;
    case kwRi:
        pa.Ri = param;
        return false;
    case kwFi:
        pa.Fi = param;
        return false;
    case kwSb:
        pa.Sb = param;
        return false;
    case kwSa:
        pa.Sa = param;
        return false;
    case kwBrdrB:
        pa.BorderBottom = true;
        return false;
    case kwBrdrW:
        pa.BorderWidth = param;
        return false;
    case kwBrdrCf:
        pa.BorderColor = param;
        return false;
    case kwLine:
        // A line break inside the paragraph; WriteRtf writes it back as \line.
        AddChar(0x2028);
        return false;
    case kwTab:
    // Tables keep no structure: a cell end becomes a tab, and \row ends the paragraph.
    case kwCell:
        AddChar(u'\t');
        return false;
    case kwChar:
        AddChar(info.ch);
        return false;
    case kwBin:
        return false; // handled by the caller
    default:
        return false;
    }
}

// Requires "{\rtf" after any leading whitespace, then reads until the outermost group closes. Only
// that counts as success; bytes after it are ignored.
bool RtfParser::Parse(QString* AError) {
    while (FP < FEnd && (*FP == ' ' || *FP == '\r' || *FP == '\n' || *FP == '\t'))
        ++FP;
    if (FEnd - FP < 5 || std::string_view(FP, 5) != "{\\rtf")
        return Fail(AError, QStringLiteral("The file is not an RTF document."));

    bool complete = false;
    while (FP < FEnd && !complete) {
        const char c = *FP;
        if (c == '{') {
            ++FP;
            if (FStack.size() >= MaxDepth)
                return Fail(AError, QStringLiteral("The RTF document nests its groups too deep."));
            // The new group starts with a copy of the current state, so anything it changes is
            // undone at its '}'.
            FStack.push_back(FCur);
            FSkip = 0;
            FStar = false;
            continue;
        }
        if (c == '}') {
            ++FP;
            if (FStack.empty()) {
                complete = true;
                break;
            }
            // Text is flushed before the state is restored, so it keeps the inner group's
            // formatting.
            FlushRun();
            const Group inner = FCur;
            FCur = FStack.back();
            FStack.pop_back();
            EndGroup(inner, FCur);
            FSkip = 0;
            FStar = false; // \* marks only the control word right after it
            // Closing the outermost group ends the document.
            complete = FStack.empty();
            continue;
        }
        // Bare line ends are not text. Only \par and an escaped line end break paragraphs.
        if (c == '\r' || c == '\n') {
            ++FP;
            continue;
        }
        if (c != '\\') {
            const char* s = FP;
            // A stretch of plain bytes, up to the next special character, goes to TextBytes in one
            // call.
            while (FP < FEnd && *FP != '\\' && *FP != '{' && *FP != '}' && *FP != '\r' &&
                   *FP != '\n')
                ++FP;
            TextBytes(s, FP);
            continue;
        }
        // A control word or symbol.
        ++FP;
        if (FP >= FEnd)
            break;
        const char s = *FP;
        const bool letter = (s >= 'a' && s <= 'z') || (s >= 'A' && s <= 'Z');
        if (!letter) {
            ++FP;
            // \'hh gives one byte in the current code page; an escape with a bad digit is dropped.
            if (s == '\'') {
                if (FEnd - FP < 2)
                    break;
                const int hi = platform::HexDigitValue(FP[0]), lo = platform::HexDigitValue(FP[1]);
                FP += 2;
                if (hi < 0 || lo < 0)
                    continue;
                const char b = char(hi << 4 | lo);
                TextBytes(&b, &b + 1);
                continue;
            }
            if (s == '*') {
                FStar = true;
                continue;
            }
            // A control symbol also counts as one fallback character.
            if (FSkip > 0) {
                --FSkip;
                continue;
            }
            // Outside body text only the escaped delimiters are kept, as bytes of the destination.
            if (FCur.D != dText) {
                if (s == '\\' || s == '{' || s == '}')
                    TextBytes(&s, &s + 1);
                continue;
            }
            switch (s) {
            case '\\':
            case '{':
            case '}':
                TextBytes(&s, &s + 1);
                break;
            case '~':
                AddChar(0x00A0);
                break;
            case '_':
                AddChar(0x2011);
                break;
            case '\r':
            case '\n':
                EndParagraph();
                break;
            case '\t':
                AddChar(u'\t');
                break;
            default:
                break; // \- (optional hyphen), \| and the like show nothing
            }
            continue;
        }
        const char* w = FP;
        // Words are cut after 32 letters; any letters beyond that are read as plain text.
        while (FP < FEnd && FP - w < 32 &&
               ((*FP >= 'a' && *FP <= 'z') || (*FP >= 'A' && *FP <= 'Z')))
            ++FP;
        const std::string_view word(w, FP - w);
        bool hasParam = false;
        bool negative = false;
        qint64 param = 0;
        if (FP < FEnd && *FP == '-') {
            negative = true;
            ++FP;
        }
        const char* digits = FP;
        // At most 10 digits are read, and the value is clamped to the int range below. So
        // \li99999999999 reads 9999999999 and becomes 2147483647.
        while (FP < FEnd && *FP >= '0' && *FP <= '9' && FP - digits < 10)
            param = param * 10 + (*FP++ - '0');
        hasParam = FP > digits;
        if (negative)
            param = -param;
        // One space after a control word is its delimiter, not text.
        if (FP < FEnd && *FP == ' ')
            ++FP;
        param = qBound(qint64(-2147483647), param, qint64(2147483647));
        // \bin is handled here because its parameter counts raw bytes that must be jumped over.
        // Inside a picture those bytes become its data.
        if (word == "bin") {
            const qint64 n = hasParam ? qMax<qint64>(0, param) : 0;
            if (n > FEnd - FP)
                return Fail(AError, QStringLiteral("The RTF document ends inside binary data."));
            if (FCur.D == dPict)
                FPicData.append(FP, n);
            FP += n;
            continue;
        }
        // SkipGroup consumes the skipped group's own '}', so the state is popped here rather than
        // in the '}' branch, and EndGroup does not run for that group.
        if (ControlWord(word, hasParam, int(param))) {
            FlushRun();
            if (!SkipGroup())
                break;
            if (FStack.empty()) {
                complete = true;
                break;
            }
            FCur = FStack.back();
            FStack.pop_back();
            FSkip = 0;
            complete = FStack.empty();
        }
    }
    if (!complete)
        return Fail(AError,
                    QStringLiteral("The RTF document is damaged: it ends before its last group."));
    FlushRun();
    // A last paragraph without \par is kept when it has text or a picture.
    if (FParaOpen || !FPara.Runs.isEmpty())
        EndParagraph();
    // An empty document still gets one empty paragraph.
    if (FOut.Paras.isEmpty())
        EndParagraph();
    return true;
}

} // namespace

// Only the paragraphs are cleared; styles found while reading are added to AContent.Styles through
// FindOrAddIndexed. On failure, the paragraphs read so far stay in AContent.
bool ReadRtf(const QByteArray& AData, RVContent& AContent, QString* AError) {
    AContent.Paras.clear();
    RtfParser parser(AData, AContent);
    return parser.Parse(AError);
}

QByteArray WriteRtf(const RVContent& AContent) {
    const TRVStyle& styles = AContent.Styles;
    QList<RtfFont> fonts;
    QList<QColor> colors;
    QHash<QPair<QString, int>, int> fontIndex;
    QHash<QRgb, int> colorIndex;
    // Numbers colours from 1 in order of first use and reuses the number for an equal RGB. An
    // invalid colour gives 0, for which no \cf, \cb or \brdrcf is written.
    auto colorNo = [&](const QColor& c) {
        if (!c.isValid())
            return 0;
        const auto it = colorIndex.constFind(c.rgb());
        if (it != colorIndex.constEnd())
            return *it;
        colors.append(c);
        colorIndex.insert(c.rgb(), int(colors.size()));
        return int(colors.size());
    };
    // Every style's controls, in numbers that the tables below define.
    QList<QByteArray> styleControls;
    for (int i = 0; i < styles.TextStyles.Count(); ++i) {
        const TFontInfo& f = styles.TextStyles[i];
        // Fonts are shared by name and charset, so two styles in one face get the same \f number.
        const QPair<QString, int> key(f.FontName, f.Charset);
        int font = fontIndex.value(key, -1);
        if (font < 0) {
            font = int(fonts.size());
            fonts.append(RtfFont{f.FontName, f.Charset});
            fontIndex.insert(key, font);
        }
        QByteArray c =
            "\\plain\\f" + QByteArray::number(font) + "\\fs" + QByteArray::number(f.Size * 2);
        if (f.Bold)
            c += "\\b";
        if (f.Italic)
            c += "\\i";
        if (f.Underline)
            c += "\\ul";
        if (f.StrikeOut)
            c += "\\strike";
        if (const int cf = colorNo(f.Color))
            c += "\\cf" + QByteArray::number(cf);
        if (const int cb = colorNo(f.BackColor))
            c += "\\cb" + QByteArray::number(cb) + "\\highlight" + QByteArray::number(cb);
        // The trailing space ends the last control word, so the text that follows is not read as
        // its parameter or letters.
        styleControls.append(c + ' ');
    }
    QList<QByteArray> paraControls;
    for (int i = 0; i < styles.ParaStyles.Count(); ++i) {
        const TParaInfo& p = styles.ParaStyles[i];
        static const char* const align[] = {"\\ql", "\\qr", "\\qc", "\\qj"};
        QByteArray c = "\\pard";
        c += align[qBound(0, int(p.Alignment), 3)];
        // Zero values are left out. Pixels go back to twips at 15 a pixel, so 10 pixels writes
        // \li150.
        auto num = [&](const char* word, int px) {
            if (px)
                c += word + QByteArray::number(px * 15);
        };
        num("\\li", p.LeftIndent);
        num("\\ri", p.RightIndent);
        num("\\fi", p.FirstIndent);
        num("\\sb", p.SpaceBefore);
        num("\\sa", p.SpaceAfter);
        paraControls.append(c);
    }
    QByteArray body;
    for (const RVPara& p : AContent.Paras) {
        body += paraControls[styles.ValidParaStyle(p.ParaNo)];
        if (p.Rule) {
            // A rule is written as an empty paragraph with a bottom border, which is the form
            // EndParagraph turns back into a rule.
            body += "\\brdrb\\brdrs\\brdrw" + QByteArray::number(qMax(1, p.RuleWidth) * 15);
            if (const int cf = colorNo(p.RuleColor))
                body += "\\brdrcf" + QByteArray::number(cf);
            body += "\\par\n";
            continue;
        }
        for (const RVRun& r : p.Runs) {
            body += styleControls[styles.ValidTextStyle(r.StyleNo)];
            if (r.RunKind == RVRun::rkPicture) {
                body += RtfPicture(r.Pic.Data, r.Pic.IsJpeg(), r.Pic.Size);
                continue;
            }
            // Line separators inside a run become \line, the form in which ReadRtf stores \line.
            const QStringList lines = r.Text.split(QChar(0x2028));
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (i)
                    body += "\\line ";
                body += RtfEscape(lines[i]);
            }
        }
        body += "\\par\n";
    }
    QByteArray out = RtfHeader(fonts, colors);
    out += "\n\\viewkind4\\uc1\n";
    out += body;
    out += "}\n";
    return out;
}

} // namespace platform
