#pragma once
#include "RVStyle.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSize>
#include <QString>
#include <QTextFormat>
#include <optional>

class QImage;
class QTextDocument;

namespace platform {

// Properties by which a document's formats carry the style sheet's numbers.
enum : int {
    RVStyleNoProperty = QTextFormat::UserProperty + 0x5256,
    RVParaNoProperty,
    RVRuleWidthProperty,
    RVRuleColorProperty,
};

// Vertical alignment of a picture against its line.
enum TRVVAlign : int { rvvaBaseline, rvvaMiddle };

// A picture as a document keeps it: PNG or JPEG bytes and its size in pixels on screen.
struct TRVPicture {
    QByteArray Data;
    QSize Size;

    bool IsJpeg() const { return Data.startsWith("\xFF\xD8"); }
    QByteArray Extension() const { return IsJpeg() ? "jpg" : "png"; }
    QImage Image() const;

    static TRVPicture FromImage(const QImage& AImage);
    // Any picture Qt can read: PNG and JPEG kept as they are, others converted to PNG.
    static std::optional<TRVPicture> FromData(const QByteArray& AData);
    // Reads a picture file; AError gets "Cannot read picture from file " and its path when the
    // file is missing or of a kind that cannot be read (metafiles among them).
    static std::optional<TRVPicture> FromFile(const QString& APath, QString* AError = nullptr);
};

// A picture's size on screen within 1 .. 32767 pixels each way.
QSize PictureSize(QSize ASize);

// One item of a paragraph: a run of text in one text style, or a picture.
struct RVRun {
    enum Kind { rkText, rkPicture };
    Kind RunKind = rkText;
    int StyleNo = 0;
    QString Text; // U+2028 stands for a line break inside the paragraph
    TRVPicture Pic;
    TRVVAlign VAlign = rvvaBaseline;
};

// A paragraph, or a rule line (a horizontal line that is a paragraph of its own).
struct RVPara {
    int ParaNo = 0;
    bool Rule = false;
    int RuleWidth = 1;
    QColor RuleColor; // invalid: the text colour
    QList<RVRun> Runs;
};

// A whole document apart from any widget: what readers fill and writers take.
struct RVContent {
    TRVStyle Styles;
    QList<RVPara> Paras;
    QColor Background; // invalid: the default

    // Plain text: paragraphs joined by ALineBreak, pictures left out, rules as ARuleText,
    // line breaks inside a paragraph kept as U+2028.
    QString PlainText(const QString& ALineBreak = QStringLiteral("\n"),
                      const QString& ARuleText = QString()) const;
};

// Fills an empty document with the content (formats carry the style numbers).
void BuildDocument(const RVContent& AContent, QTextDocument* ADoc);
// A document's content; text without a style number gets an equal or a new style.
RVContent ExtractContent(const QTextDocument* ADoc, const TRVStyle& AStyles);

// The resource name of a picture in a document.
QString PictureResourceName(int ANumber);

// Text of a file that starts with a byte-order mark (UTF-8, UTF-16 LE or BE), the mark left out;
// nothing when it starts with none.
std::optional<QString> DecodeByteOrderMark(const QByteArray& AData);
// The bytes as UTF-8 when they are valid UTF-8, otherwise in the code page.
QString DecodeUtf8OrCodePage(const QByteArray& AData, int ACodePage);

} // namespace platform
