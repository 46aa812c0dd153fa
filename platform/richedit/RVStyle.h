#pragma once
#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QString>

class QTextBlockFormat;
class QTextCharFormat;

namespace platform {

// Windows character sets as rich text names them (the charset of a font).
enum : int { ANSI_CHARSET = 0, DEFAULT_CHARSET = 1, SYMBOL_CHARSET = 2 };
// The code page that holds text of a character set (1252 for unknown ones).
int CharsetToCodePage(int ACharset);

// A text style: how a run of text looks. Color invalid: the default text colour; BackColor
// invalid: no background.
struct TFontInfo {
    QString StyleName;
    QString FontName = QStringLiteral("Arial");
    int Size = 10; // points
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    QColor Color;
    QColor BackColor;
    int Charset = DEFAULT_CHARSET;
    bool Unicode = true;
    bool Standard = true; // false for styles added while editing or loading

    // Equal in every property that shows (the name and the Standard flag aside).
    bool IsEqual(const TFontInfo& AOther) const;
    // Equal for styles that are IsEqual and only for them: for indexing many styles.
    QString Key() const;
    QFont Font() const;
    // Takes every property a font holds (family, size, weight, slant, lines).
    void AssignFont(const QFont& AFont);
    QTextCharFormat CharFormat() const;
    static TFontInfo FromCharFormat(const QTextCharFormat& AFormat);
};

enum TRVAlignment : int { rvaLeft, rvaRight, rvaCenter, rvaJustify };

// A paragraph style. Indents and spacing in pixels.
struct TParaInfo {
    QString StyleName;
    TRVAlignment Alignment = rvaLeft;
    int LeftIndent = 0;
    int RightIndent = 0;
    int FirstIndent = 0;
    int SpaceBefore = 0;
    int SpaceAfter = 0;
    bool Standard = true;

    bool IsEqual(const TParaInfo& AOther) const;
    QString Key() const;
    QTextBlockFormat BlockFormat() const;
    static TParaInfo FromBlockFormat(const QTextBlockFormat& AFormat);
};

// A numbered list of styles: a document refers to a style by its index.
template <class T> class TRVStyleList {
public:
    int Count() const { return int(FItems.size()); }
    const T& operator[](int AIndex) const { return FItems[AIndex]; }
    T& operator[](int AIndex) { return FItems[AIndex]; }
    bool IsValidIndex(int AIndex) const { return AIndex >= 0 && AIndex < Count(); }
    // The index of a style equal to AStyle, AFromStyle first; -1 when there is none.
    int FindSuchStyle(int AFromStyle, const T& AStyle) const {
        if (IsValidIndex(AFromStyle) && FItems[AFromStyle].IsEqual(AStyle))
            return AFromStyle;
        for (int i = 0; i < Count(); ++i)
            if (FItems[i].IsEqual(AStyle))
                return i;
        return -1;
    }
    // Appends a style and answers its index.
    int Add(const T& AStyle) {
        FItems.append(AStyle);
        return Count() - 1;
    }
    // The index of an equal style, appending AStyle (as not Standard) when there is none.
    int FindOrAdd(int AFromStyle, T AStyle) {
        const int found = FindSuchStyle(AFromStyle, AStyle);
        if (found >= 0)
            return found;
        AStyle.Standard = false;
        return Add(AStyle);
    }
    void Clear() { FItems.clear(); }

    // FindOrAdd for many lookups in a row: AIndex maps keys to numbers and is filled from
    // the list on first use. Answers what FindOrAdd(0, AStyle) would.
    int FindOrAddIndexed(QHash<QString, int>& AIndex, const T& AStyle) {
        if (AIndex.isEmpty())
            for (int i = Count() - 1; i >= 0; --i)
                AIndex.insert(FItems[i].Key(), i);
        const QString key = AStyle.Key();
        const auto it = AIndex.constFind(key);
        if (it != AIndex.constEnd())
            return *it;
        T added = AStyle;
        added.Standard = false;
        const int no = Add(added);
        AIndex.insert(key, no);
        return no;
    }

private:
    QList<T> FItems;
};

using TFontInfos = TRVStyleList<TFontInfo>;
using TParaInfos = TRVStyleList<TParaInfo>;

// What a style conversion changes in a text style (the code an editor command passes).
enum TRVStyleConversion : int {
    rvscBold = 1,      // bold := Values.Bold
    rvscItalic = 2,    // italic := Values.Italic
    rvscUnderline = 3, // underline := Values.Underline
    rvscFontName = 4,  // font name := Values.FontName
    rvscFont = 5,      // every font property := Values.Font's
    rvscFontSize = 6,  // size := Values.FontSize
};

// The values a style conversion takes from the editor's controls.
struct TRVStyleConversionValues {
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    QString FontName;
    QFont Font;
    int FontSize = 10;
};

// The style sheet of an editor: text styles (0 is "Normal text") and paragraph styles
// (0 is "Left").
class TRVStyle {
public:
    TRVStyle();

    TFontInfos TextStyles;
    TParaInfos ParaStyles;
    int DefUnicodeStyle = -1;

    // The text style that style AStyleNo becomes under conversion ACode: a copy of it changed
    // by the code, found among the existing styles or else appended as a new one.
    int ConvertTextStyle(int AStyleNo, int ACode, const TRVStyleConversionValues& AValues);

    // A valid style number for any number: unknown ones become 0.
    int ValidTextStyle(int AStyleNo) const {
        return TextStyles.IsValidIndex(AStyleNo) ? AStyleNo : 0;
    }
    int ValidParaStyle(int AParaNo) const { return ParaStyles.IsValidIndex(AParaNo) ? AParaNo : 0; }
};

} // namespace platform
