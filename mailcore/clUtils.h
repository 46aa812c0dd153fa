#pragma once
// Shared text routines of the mail library: header fields, splitting and quoting, search and
// word routines, message lines, time zones and hidden message windows. The routines keep no
// state; all are safe from any thread except the hidden windows (see there).
//
// Message lines (TclLines): one QByteArray per line, without its line break, holding the
// line's bytes exactly as they came (every value 0x00-0xFF, NUL included). Lines are never
// decoded on arrival; bytes become text a person reads only through TclTranslator. Joining the
// lines of a CR LF source with CR LF gives the source back byte for byte.
//
// Text routines exist for raw bytes (QByteArray, one character per byte) and for text
// (QString). Where a routine tests a character against a set of byte values, characters above
// 255 never belong to the set. Case-insensitive comparison and lower-casing act on the ASCII
// letters only; "trim" removes every character of code 32 or below. Positions inside strings
// count from 1 (0 = not found); indices into lists count from 0.

#include "core/SharedBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <algorithm>
#include <bitset>
#include <climits>
#include <exception>
#include <functional>
#include <vector>

class QIODevice;

using TclLines = QList<QByteArray>;

// Base of the library's exceptions: a message and an integer code (negative codes for the
// library's own conditions).
class EclException : public std::exception {
public:
    explicit EclException(const QString& AMessage, int AErrorCode = 0);
    const QString& Message() const noexcept { return FMessage; }
    int ErrorCode() const noexcept { return FErrorCode; }
    const char* what() const noexcept override { return FWhat.constData(); }

private:
    QString FMessage;
    int FErrorCode;
    QByteArray FWhat;
};

// A text that does not hold a valid number, date or time.
class EclConvertError : public EclException {
public:
    using EclException::EclException;
};

// A programming error caught by a source assertion ("Assertion failure (clUtils, line 905)").
class EclAssertionFailed : public EclException {
public:
    using EclException::EclException;
};

// A set of byte values.
class TclCharSet {
public:
    TclCharSet() = default;
    TclCharSet(const char* AChars) : TclCharSet(QByteArrayView(AChars)) {}
    TclCharSet(QByteArrayView AChars);
    bool Contains(char16_t AChar) const { return AChar < 256 && FBits[AChar]; }
    void Include(unsigned char AByte) { FBits.set(AByte); }

private:
    std::bitset<256> FBits;
};

// ---- Text rules shared by the library --------------------------------------------------

// The library's "trim": every character of code 32 or below removed from both ends.
QByteArrayView TrimText(QByteArrayView AText);
QStringView TrimText(QStringView AText);
// Equal when compared ignoring the case of ASCII letters only.
bool SameTextAscii(QByteArrayView A, QByteArrayView B);
bool SameTextAscii(QStringView A, QStringView B);
// ASCII letters lower-cased; every other byte kept.
QByteArray LowerAscii(QByteArrayView AText);

// ---- Header fields ----------------------------------------------------------------------

// One entry of a field index: the field name as written before the first colon, lower-cased
// (ASCII) and not trimmed, and the 0-based number of the field's first line.
struct TclHeaderFieldEntry {
    QByteArray Name;
    int Line = 0;
};
using TclFieldIndex = QList<TclHeaderFieldEntry>;

// Appends one entry per field from AStartFrom up to the first empty line; returns the number
// of that empty line, or the line count when there is none.
int GetHeaderFieldList(int AStartFrom, const TclLines& ASource, TclFieldIndex& AFieldList);
// The same walk without an index: AField(line number, position of the colon) for each field.
template <typename F> int ForEachHeaderField(int AStartFrom, const TclLines& ASource, F&& AField) {
    int i = std::max(AStartFrom, 0);
    for (; i < ASource.size(); ++i) {
        const QByteArray& line = ASource[i];
        if (line.isEmpty())
            break;
        if (line[0] == '\t' || line[0] == ' ')
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon >= 0)
            AField(i, colon);
    }
    return i;
}
// The value of the first field of that name (any letter case), unfolded: the line breaks of
// its continuation lines are removed and their folding whitespace kept (RFC 5322 unfolding),
// leading whitespace removed. Empty when the name is not indexed.
QByteArray GetHeaderFieldValue(const TclLines& ASource, const TclFieldIndex& AFieldList,
                               QByteArrayView AName);
QByteArray GetHeaderFieldValueAt(const TclLines& ASource, const TclFieldIndex& AFieldList,
                                 qsizetype AIndex);
// The same value of the field on line ALine, its colon at AColon, appended to AOut.
void AppendHeaderFieldValue(QByteArray& AOut, const TclLines& ASource, int ALine,
                            qsizetype AColon);

// Parameters of a value such as «text/plain; charset="x"»: the value is split at ";" outside
// double quotes, and a parameter is found by its exact name (any letter case; a trailing "=" in
// AName is optional). An empty AName gives the main value: the first piece, cut at "," outside
// double quotes. The raw form is the plain «name=» one, untrimmed and still quoted.
QByteArray GetRawHeaderFieldParam(QByteArrayView AValue, QByteArrayView AName);
QString GetRawHeaderFieldParam(QStringView AValue, QStringView AName);
// The parameter's value. The RFC 2231 form wins when given: «name*=charset'lang'a%20b», or
// sections «name*0*=», «name*1=», ... joined in number order (up to the first missing number),
// the encoded ones («*» after the number) percent-decoded. Otherwise the plain form, trimmed,
// one pair of enclosing quotes (double or single) removed. The value is bytes, in the charset
// the RFC 2231 form names (the text form holds one character per byte).
QByteArray GetHeaderFieldParam(QByteArrayView AValue, QByteArrayView AName);
QString GetHeaderFieldParam(QStringView AValue, QStringView AName);
// The same value with what the RFC 2231 form says about it.
struct TclHeaderParam {
    QByteArray Value;
    QByteArray CharSet;    // as named by the RFC 2231 form; may be empty
    QByteArray Language;   // likewise
    bool Extended = false; // given in the RFC 2231 form
};
TclHeaderParam GetHeaderFieldParamEx(QByteArrayView AValue, QByteArrayView AName);

// Appends «Name: value»; every CR LF, lone CR or lone LF inside the value starts a
// continuation line beginning with a TAB, so a value can never start a header line of its
// own. A line break at the end of the value adds nothing; an empty value appends nothing.
void AppendHeaderField(TclLines& ALines, QByteArrayView AName, QByteArrayView AValue);
// The first item as by AppendHeaderField; each further item: ADelimiter appended to the last
// line, then the item's lines each as a continuation line beginning with a TAB.
void AppendHeaderListField(TclLines& ALines, const QList<QByteArray>& AItems, QByteArrayView AName,
                           QByteArrayView ADelimiter);

// ---- Splitting, quoting and searching ---------------------------------------------------

// Splits at ASeparator outside quotes; AOpen/AClose hold the quote pairs (same length, not
// empty; a pair with different characters nests, as parentheses do). AList is cleared first.
void SplitQuotedText(QByteArrayView AText, QList<QByteArray>& AList, char ASeparator,
                     QByteArrayView AOpen, QByteArrayView AClose, bool AKeepQuotes);
void SplitQuotedText(QStringView AText, QStringList& AList, QChar ASeparator, QStringView AOpen,
                     QStringView AClose, bool AKeepQuotes);

qsizetype IndexOfChar(char AChar, QByteArrayView AChars);
qsizetype IndexOfChar(QChar AChar, QStringView AChars);

QByteArray QuoteHeaderText(QByteArrayView AText);
QString QuoteHeaderText(QStringView AText);
QByteArray UnescapeHeaderText(QByteArrayView AText);
QString UnescapeHeaderText(QStringView AText);
// AClose 0 means: the same as AOpen.
QByteArray StripEnclosingChars(QByteArrayView AText, char AOpen, char AClose = 0);
QString StripEnclosingChars(QStringView AText, QChar AOpen, QChar AClose = QChar());

qsizetype CountCharsInSet(QByteArrayView AText, const TclCharSet& ASet);
qsizetype CountCharsInSet(QStringView AText, const TclCharSet& ASet);
// Case-sensitive search from a 1-based start; 0 when not found or the start is out of range.
qsizetype FindTextFrom(QByteArrayView ASubstr, QByteArrayView AText, qsizetype AStart);
qsizetype FindTextFrom(QStringView ASubstr, QStringView AText, qsizetype AStart);
// Case-insensitive search backwards from AStart (-1 = the end).
qsizetype FindTextBackward(QByteArrayView ASubstr, QByteArrayView AText, qsizetype AStart = -1);
qsizetype FindTextBackward(QStringView ASubstr, QStringView AText, qsizetype AStart = -1);

// Words: maximal runs of characters not in ADelimiters; word numbers count from 1.
qsizetype CountWords(QByteArrayView AText, const TclCharSet& ADelimiters);
qsizetype CountWords(QStringView AText, const TclCharSet& ADelimiters);
qsizetype FindWordStart(qsizetype AWordNo, QByteArrayView AText, const TclCharSet& ADelimiters);
qsizetype FindWordStart(qsizetype AWordNo, QStringView AText, const TclCharSet& ADelimiters);
QByteArray GetWordAt(qsizetype AWordNo, QByteArrayView AText, const TclCharSet& ADelimiters);
QString GetWordAt(qsizetype AWordNo, QStringView AText, const TclCharSet& ADelimiters);

qsizetype IndexOfTextInArray(QByteArrayView AText, const QList<QByteArray>& AArray);
qsizetype IndexOfTextInArray(QStringView AText, const QStringList& AArray);
qsizetype IndexOfTextInList(const QList<QByteArray>& AList, QByteArrayView AText);
qsizetype IndexOfTextInList(const QStringList& AList, QStringView AText);

// A safe file name: NUL, control characters and «"*/:<>?\|» become AReplacement; trailing
// dots and blanks are removed (a name left empty becomes "_"); at most 255 UTF-8 bytes, the
// extension kept. An empty name stays empty.
QString MakeValidFileName(const QString& AName, const QString& AReplacement);

// ---- Lines, bytes and windows -----------------------------------------------------------

// Cuts the text at each CR LF, lone CR and lone LF and appends the pieces as lines; with
// AJoinFirst the first piece is appended to the last line instead (when there is one). A line
// break at the end adds no empty line. Every byte other than CR and LF is kept. Returns the
// text's length when it does not end with LF, else 0 (so a following call joins up; a CR LF
// pair split between two calls still makes one line break).
qsizetype AddTextToLines(TclLines& ALines, QByteArrayView AText, bool AJoinFirst);
qsizetype AddTextToLines(QStringList& ALines, QStringView AText, bool AJoinFirst);

// Reads the stream from its position to its end (or until AByteLimit bytes, when above 0) and
// adds the bytes as lines, losslessly, as AddTextToLines does. AChunkSize (when above 0) caps
// each read; the lines do not depend on it. Returns 0 when nothing was read or the data ended
// with LF, else the size of the last read, so the caller knows the last line is still open
// and passes AJoinFirst for the next arrival.
qint64 LoadLinesFromStream(TclLines& ALines, QIODevice* AStream, bool AJoinFirst = false,
                           qint64 AChunkSize = 0, qint64 AByteLimit = 0);

// The bytes cut into lines at each CR LF and each LF, and with ACutAtLoneCr at a lone CR too
// (as AddTextToLines cuts); else a lone CR stays inside its line. A line break at the end adds
// no empty line. The lines share ABytes's buffer: no line is
// allocated or copied (a line changed later gets its own copy), and each line's place in the
// buffer is its data pointer. ABytes is first made to own its buffer when it only referred to
// raw data. ACrlfOnly, when given, tells whether every line break was CR LF, so that lines
// joined by CR LF are exactly the bytes they stand in.
TclLines SplitSharedLines(QByteArray& ABytes, bool* ACrlfOnly = nullptr, bool ACutAtLoneCr = false);

// As SplitSharedLines (cut at CR LF and LF), but the lines only point into ABytes's buffer and
// hold no share of it: nothing is counted or copied per line. They stay valid only while that
// buffer lives unchanged, so they must not leave the code that keeps it (a copy of such a line
// points into the buffer too; QByteArray(line.constData(), line.size()) is a copy of its own).
// ABytes must own its buffer.
TclLines SplitLineViews(const QByteArray& ABytes, bool* ACrlfOnly = nullptr);

// The lines of a buffer as SplitLineViews cuts them, held as where each starts (4 bytes a line,
// no view per line kept); a line is handed out as a view of the buffer (see SplitLineViews),
// made when asked for. For buffers that Fits accepts; valid while the buffer lives unchanged.
class TclLineStarts {
public:
    static bool Fits(qsizetype ASize) { return ASize < qsizetype(INT_MAX); }
    explicit TclLineStarts(const QByteArray& ABytes, bool* ACrlfOnly = nullptr);
    int size() const { return int(FStarts.size()) - 1; }
    // Where line AIndex starts, and where it ends before its line break.
    qsizetype Start(int AIndex) const { return FStarts[AIndex]; }
    qsizetype End(int AIndex) const {
        qsizetype end = FStarts[AIndex + 1];
        if (end > FStarts[AIndex] && FBase[end - 1] == '\n' && --end > FStarts[AIndex] &&
            FBase[end - 1] == '\r')
            --end;
        return end;
    }
    QByteArray operator[](int AIndex) const {
        return QByteArray::fromRawData(FBase + Start(AIndex), End(AIndex) - Start(AIndex));
    }
    // Line AIndex without a byte array of its own, for a look at its first bytes.
    QByteArrayView View(int AIndex) const {
        return QByteArrayView(FBase + Start(AIndex), End(AIndex) - Start(AIndex));
    }

private:
    const char* FBase;
    std::vector<quint32> FStarts; // and, last, the end of the bytes
};

// A piece of a buffer that shares it (no copy), as the store file's reader hands out too.
using platform::SharedSlice;

// The sum over the lines of their length plus 2 (the CR LF of each).
qint64 GetLinesByteSize(const TclLines& ALines);
qint64 GetLinesByteSize(const QStringList& ALines);

// Stores AValue's high byte at AIndex and its low byte after it (the buffer grows when
// needed), then adds 2 to AIndex.
void PutWordBigEndian(quint16 AValue, QByteArray& ABuffer, int& AIndex);

// ---- Dates and time zones ---------------------------------------------------------------

// A date-time as a day count from 30 December 1899 whose fraction is the time of day.
using TDateTime = double;

extern const char* const DayNames[7];    // "Sun" .. "Sat"
extern const char* const MonthNames[12]; // "Jan" .. "Dec"

TDateTime EncodeDate(int AYear, int AMonth, int ADay);              // EclConvertError
TDateTime EncodeTime(int AHour, int AMin, int ASec, int AMSec = 0); // EclConvertError
// The calendar fields of ADateTime as a QDateTime of the given time spec, and back.
QDateTime DateTimeToQDateTime(TDateTime ADateTime, Qt::TimeSpec ASpec = Qt::LocalTime);
TDateTime QDateTimeToDateTime(const QDateTime& ADateTime);

// The local zone's offset from UTC as «+0200»: the one in force now, or at a local date-time.
QString GetLocalZoneOffsetText();
QString GetLocalZoneOffsetText(TDateTime ALocalDateTime);
// A zone as a signed fraction of a day: «+hhmm»/«-hhmm», or the zone names of RFC 5322
// (UT, GMT, Z, EST, EDT, CST, CDT, MST, MDT, PST, PDT); anything else counts as UTC.
double ParseZoneOffset(QStringView AZone);
// UTC to local with the offset in force at that date.
TDateTime UtcToLocalDateTime(TDateTime AUtc);
// A UTC file time (100-nanosecond intervals since 1 January 1601) in local time; 0 when it
// is out of range.
TDateTime FileTimeToLocalDateTime(quint64 AFileTime);
int CurrentMonth();

// ---- Hidden windows ---------------------------------------------------------------------

constexpr unsigned WM_TIMER = 0x0113;
constexpr unsigned WM_USER = 0x0400;

struct TclMessage {
    unsigned Msg = 0;
    quintptr WParam = 0;
    qintptr LParam = 0;
    qintptr Result = 0;
};
using TclWndMethod = std::function<void(TclMessage&)>;

// A message target without a window: messages posted to it and its timers reach the window
// method on the thread that allocated it (which runs an event loop).
class TclHiddenWindow : public QObject {
public:
    explicit TclHiddenWindow(TclWndMethod AWndMethod);
    ~TclHiddenWindow() override;

    // Queued; safe from any thread.
    void PostMessage(unsigned AMsg, quintptr AWParam = 0, qintptr ALParam = 0);
    // Delivered at once; the caller must be on the window's thread.
    qintptr SendMessage(unsigned AMsg, quintptr AWParam = 0, qintptr ALParam = 0);
    // A timer that delivers WM_TIMER with AId as WParam every AInterval ms; setting an
    // existing id restarts it. False when the interval is not above 0.
    bool SetTimer(quintptr AId, int AInterval);
    bool KillTimer(quintptr AId);

protected:
    bool event(QEvent* AEvent) override;
    void timerEvent(QTimerEvent* AEvent) override;

private:
    TclWndMethod FWndMethod;
    QList<QPair<quintptr, int>> FTimers; // timer id -> Qt timer id
};

// Serialised by one lock for the whole library (HiddenWindowLock).
TclHiddenWindow* AllocateHiddenWindow(TclWndMethod AWndMethod);
void DeallocateHiddenWindow(TclHiddenWindow* AWnd);
