/*
 * Helpers for reading and writing mail. They cover indexing and unfolding header fields, reading
 * RFC 2231 parameters, splitting and quoting text with quotes taken into account, ASCII
 * case-insensitive search, and cutting byte buffers into lines. They also convert dates held as a
 * day count with day 0 at 1899-12-30, and provide hidden windows that deliver messages and timers
 * through Qt events. The Str traits let one template serve both QByteArray and QString, and the
 * thin public overloads just pick an instantiation. The only state shared across calls is the lock
 * around creating and freeing hidden windows, plus a posted-message event type that is registered
 * once.
 */
#include "clUtils.h"

#include "core/HexDigit.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEvent>
#include <QIODevice>
#include <QMutex>
#include <QThread>
#include <QTimeZone>
#include <QTimerEvent>
#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

EclException::EclException(const QString& AMessage, int AErrorCode)
    : FMessage(AMessage), FErrorCode(AErrorCode), FWhat(AMessage.toUtf8()) {}

TclCharSet::TclCharSet(QByteArrayView AChars) {
    // Sets one bit per byte value. Repeated bytes do no harm, and empty input gives an empty set.
    for (char c : AChars)
        FBits.set(static_cast<unsigned char>(c));
}

namespace {

// Uniform access to bytes and 16-bit text for the routines that serve both.
template <typename S> struct Str;
template <> struct Str<QByteArray> {
    using View = QByteArrayView;
    using List = QList<QByteArray>;
    // Bytes widen through unsigned char, so 0xE9 compares as 233 and not as a negative value. Add
    // narrows back to char, which is exact for the values below 256 that this file appends.
    static char16_t At(View v, qsizetype i) { return static_cast<unsigned char>(v[i]); }
    static void Add(QByteArray& s, char16_t c) { s.append(static_cast<char>(c)); }
    static QByteArray Own(View v) { return v.toByteArray(); }
};
template <> struct Str<QString> {
    using View = QStringView;
    using List = QStringList;
    // A QString is read as its UTF-16 units, so a surrogate pair counts as two characters.
    static char16_t At(View v, qsizetype i) { return v[i].unicode(); }
    static void Add(QString& s, char16_t c) { s.append(QChar(c)); }
    static QString Own(View v) { return v.toString(); }
};

inline char16_t AsciiLower(char16_t c) {
    // Only A-Z are lowered, so non-ASCII letters compare exactly.
    return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
}

template <typename S> bool SameText(typename Str<S>::View a, typename Str<S>::View b) {
    // Equal length is checked first, so a prefix never matches.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (AsciiLower(Str<S>::At(a, i)) != AsciiLower(Str<S>::At(b, i)))
            return false;
    return true;
}

template <typename S> typename Str<S>::View Trimmed(typename Str<S>::View v) {
    qsizetype b = 0, e = v.size();
    // Any value of 32 or below is trimmed, which covers spaces, tabs and line breaks. The result
    // is a view into the input, and an all-blank input gives an empty view.
    while (b < e && Str<S>::At(v, b) <= 32)
        ++b;
    while (e > b && Str<S>::At(v, e - 1) <= 32)
        --e;
    return v.sliced(b, e - b);
}

template <typename S> typename Str<S>::View LeftTrimmed(typename Str<S>::View v) {
    qsizetype b = 0;
    while (b < v.size() && Str<S>::At(v, b) <= 32)
        ++b;
    return v.sliced(b);
}

QByteArray AsciiLowered(QByteArrayView v) {
    // Returns a copy, and only A-Z change.
    QByteArray r(v.data(), v.size());
    for (char& c : r)
        c = static_cast<char>(AsciiLower(static_cast<unsigned char>(c)));
    return r;
}

} // namespace

QByteArrayView TrimText(QByteArrayView AText) {
    // The result is a view into AText and needs AText to stay alive.
    return Trimmed<QByteArray>(AText);
}
QStringView TrimText(QStringView AText) {
    return Trimmed<QString>(AText);
}
bool SameTextAscii(QByteArrayView A, QByteArrayView B) {
    return SameText<QByteArray>(A, B);
}
bool SameTextAscii(QStringView A, QStringView B) {
    return SameText<QString>(A, B);
}
QByteArray LowerAscii(QByteArrayView AText) {
    return AsciiLowered(AText);
}

namespace {

// Calls AVisit with each piece of a value split at ASep outside double quotes (single quotes
// do not quote), in order.
template <typename S, typename F>
void ForEachPiece(typename Str<S>::View v, char16_t sep, F AVisit) {
    bool quoted = false;
    qsizetype start = 0;
    // A backslash does not escape a quote, and an unmatched quote keeps the rest of the value in
    // one piece. For example, a; b="x;y"; c gives "a", " b=\"x;y\"" and " c", untrimmed. An empty
    // value gives one empty piece.
    for (qsizetype i = 0; i < v.size(); ++i) {
        const char16_t c = Str<S>::At(v, i);
        if (c == '"')
            quoted = !quoted;
        else if (c == sep && !quoted) {
            AVisit(v.sliced(start, i - start));
            start = i + 1;
        }
    }
    AVisit(v.sliced(start));
}

// The main value: the text before the first ";" or "," outside double quotes.
template <typename S> typename Str<S>::View MainPiece(typename Str<S>::View v) {
    bool quoted = false;
    // For example, text/plain; charset=x gives "text/plain", untrimmed.
    for (qsizetype i = 0; i < v.size(); ++i) {
        const char16_t c = Str<S>::At(v, i);
        if (c == '"')
            quoted = !quoted;
        else if ((c == ';' || c == ',') && !quoted)
            return v.first(i);
    }
    return v;
}

// Where a parameter stands in a value: its plain form (name=, the first one) and the sections
// of its RFC 2231 form (name*= alone, or name*0=, name*1*=, ... in any order).
template <typename S> struct ParamPieces {
    using V = typename Str<S>::View;
    // Number is the n in name*n= or name*n*=, and Encoded records a trailing "*". Raw is the
    // untrimmed text after "=".
    struct Section {
        int Number = -1; // -1: name*= without a number
        bool Encoded = false;
        V Raw;
    };
    // Only the first plain name= is kept in Plain, and HasPlain records whether one was seen.
    bool HasPlain = false;
    V Plain;
    QList<Section> Sections;
};

// For example, with name "filename": filename*0*=... gives section 0 (encoded), filename*1=...
// gives section 1 (plain), filename*=... gives section -1, and filenames=x is ignored.
template <typename S>
ParamPieces<S> FindParam(typename Str<S>::View value, typename Str<S>::View name) {
    using V = typename Str<S>::View;
    ParamPieces<S> found;
    // A trailing "=" on the name is dropped, so both "charset" and "charset=" work. An empty name
    // finds nothing.
    if (!name.isEmpty() && Str<S>::At(name, name.size() - 1) == '=')
        name = name.chopped(1);
    name = Trimmed<S>(name);
    if (name.isEmpty())
        return found;
    ForEachPiece<S>(value, ';', [&](const V& part) {
        qsizetype eq = -1;
        for (qsizetype i = 0; i < part.size(); ++i)
            if (Str<S>::At(part, i) == '=') {
                eq = i;
                break;
            }
        if (eq < 0)
            return;
        const V key = Trimmed<S>(part.first(eq));
        // Keys are trimmed and compared with the name ignoring ASCII case, and a piece without "="
        // is skipped.
        if (key.size() < name.size() || !SameText<S>(key.first(name.size()), name))
            return;
        V rest = key.sliced(name.size());
        const V raw = part.sliced(eq + 1);
        if (rest.isEmpty()) {
            if (!found.HasPlain) {
                found.HasPlain = true;
                found.Plain = raw;
            }
            return;
        }
        if (Str<S>::At(rest, 0) != '*')
            return; // another parameter whose name begins with this one
        rest = rest.sliced(1);
        if (rest.isEmpty()) {
            found.Sections.append({-1, true, raw});
            return;
        }
        const bool encoded = Str<S>::At(rest, rest.size() - 1) == '*';
        if (encoded)
            rest.chop(1);
        int number = 0;
        // Up to four digits keeps the number below 10000, so the sum cannot overflow. Any
        // non-digit drops the section.
        bool digits = !rest.isEmpty() && rest.size() <= 4;
        for (qsizetype i = 0; digits && i < rest.size(); ++i) {
            const char16_t c = Str<S>::At(rest, i);
            digits = c >= '0' && c <= '9';
            number = number * 10 + (c - '0');
        }
        if (digits)
            found.Sections.append({number, encoded, raw});
    });
    return found;
}

// A value trimmed, one pair of enclosing quotes (double or single) removed.
template <typename S> typename Str<S>::View Unquoted(typename Str<S>::View v) {
    // The first and last characters need only be quotes of either kind. A lone quote character
    // gives an empty view.
    const typename Str<S>::View t = Trimmed<S>(v);
    if (!t.isEmpty()) {
        const char16_t f = Str<S>::At(t, 0), l = Str<S>::At(t, t.size() - 1);
        if ((f == '"' || f == '\'') && (l == '"' || l == '\''))
            return t.size() > 2 ? t.sliced(1, t.size() - 2) : t.first(0);
    }
    return t;
}

// %XX as one byte; a "%" not followed by two hex digits stays as it is.
template <typename S> void AppendPercentDecoded(S& out, typename Str<S>::View v) {
    // Each decoded value is added as a single unit, so in a QString, %C3%A9 gives the two
    // characters U+00C3 and U+00A9, and no charset is applied here. For example, a%20b gives "a
    // b".
    for (qsizetype i = 0; i < v.size(); ++i) {
        const char16_t c = Str<S>::At(v, i);
        if (c == '%' && i + 2 < v.size() && platform::HexDigitValue(Str<S>::At(v, i + 1)) >= 0 &&
            platform::HexDigitValue(Str<S>::At(v, i + 2)) >= 0) {
            Str<S>::Add(out, char16_t(platform::HexDigitValue(Str<S>::At(v, i + 1)) * 16 +
                                      platform::HexDigitValue(Str<S>::At(v, i + 2))));
            i += 2;
        } else {
            Str<S>::Add(out, c);
        }
    }
}

// CharSet and Language stay empty unless the first encoded section carries them, and Extended is
// set only when RFC 2231 sections were used.
template <typename S> struct ParamValue {
    S Value, CharSet, Language;
    bool Extended = false;
};

// The parameter's value: the RFC 2231 form when the message gives it (its sections joined in
// number order up to the first gap, the encoded ones percent-decoded, charset and language
// taken from the first), else the plain form unquoted.
template <typename S>
ParamValue<S> ReadParam(typename Str<S>::View value, typename Str<S>::View name) {
    using V = typename Str<S>::View;
    ParamValue<S> r;
    // With an empty name, the main value is returned unquoted.
    if (name.isEmpty()) {
        if (!value.isEmpty())
            r.Value = Str<S>::Own(Unquoted<S>(MainPiece<S>(value)));
        return r;
    }
    const ParamPieces<S> found = FindParam<S>(value, name);
    if (!found.Sections.isEmpty()) {
        using Section = typename ParamPieces<S>::Section;
        QList<const Section*> ordered;
        for (const Section& section : found.Sections)
            if (section.Number == -1) {
                // The first unnumbered name*= section wins alone, and numbered sections are then
                // ignored.
                ordered = {&section};
                break;
            }
        if (ordered.isEmpty()) {
            // Numbered sections in number order (the first of a repeated number wins), up to
            // the first missing number.
            QList<const Section*> sorted;
            for (const Section& section : found.Sections)
                sorted.append(&section);
            // For example, numbers 0, 2, 1, 1 sort to 0, 1, 1, 2, and the walk keeps 0, the first
            // 1, and 2. Numbers 1 and 2 without a 0 keep nothing, and the plain form is used
            // instead.
            std::stable_sort(sorted.begin(), sorted.end(), [](const Section* a, const Section* b) {
                return a->Number < b->Number;
            });
            for (const Section* section : sorted)
                if (section->Number == ordered.size())
                    ordered.append(section);
                else if (section->Number > ordered.size())
                    break;
        }
        for (qsizetype k = 0; k < ordered.size(); ++k) {
            if (!ordered[k]->Encoded) {
                r.Value += Str<S>::Own(Unquoted<S>(ordered[k]->Raw));
                continue;
            }
            // Apostrophes belong to the encoded form: only double quotes enclose it.
            V text = Trimmed<S>(ordered[k]->Raw);
            if (text.size() >= 2 && Str<S>::At(text, 0) == '"' &&
                Str<S>::At(text, text.size() - 1) == '"')
                text = text.sliced(1, text.size() - 2);
            // Only the first section may carry charset'language'. For example, utf-8'en'a%20b
            // gives charset "utf-8", language "en" and value "a b".
            if (k == 0) {
                // charset'language'value; without both apostrophes the whole is the value
                qsizetype first = -1, second = -1;
                for (qsizetype i = 0; i < text.size() && second < 0; ++i)
                    if (Str<S>::At(text, i) == '\'')
                        (first < 0 ? first : second) = i;
                if (second >= 0) {
                    r.CharSet = Str<S>::Own(text.first(first));
                    r.Language = Str<S>::Own(text.sliced(first + 1, second - first - 1));
                    text = text.sliced(second + 1);
                }
            }
            AppendPercentDecoded<S>(r.Value, text);
        }
        if (!ordered.isEmpty()) {
            r.Extended = true;
            return r;
        }
    }
    // Reached when there are no sections or none made it into the order. Without a plain form the
    // value stays empty.
    if (found.HasPlain)
        r.Value = Str<S>::Own(Unquoted<S>(found.Plain));
    return r;
}

template <typename S> S RawParam(typename Str<S>::View value, typename Str<S>::View name) {
    // Returns the text exactly as it appears, with quotes and blanks kept. An empty name gives the
    // untrimmed main value.
    if (name.isEmpty()) {
        if (value.isEmpty())
            return S();
        return Str<S>::Own(MainPiece<S>(value));
    }
    const ParamPieces<S> found = FindParam<S>(value, name);
    return found.HasPlain ? Str<S>::Own(found.Plain) : S();
}

template <typename S> S Param(typename Str<S>::View value, typename Str<S>::View name) {
    return ReadParam<S>(value, name).Value;
}

template <typename S> void CheckQuotePairs(typename Str<S>::View open, typename Str<S>::View close) {
    // Both splitting forms check first that there is one closing quote per opening quote and at
    // least one pair, and they throw EclAssertionFailed otherwise.
    if (open.size() != close.size())
        throw EclAssertionFailed(QStringLiteral("Assertion failure (clUtils, line 905)"));
    if (open.isEmpty())
        throw EclAssertionFailed(QStringLiteral("Assertion failure (clUtils, line 906)"));
}

// Which of the opening quotes c is; -1 when none.
template <typename S> qsizetype OpeningQuote(typename Str<S>::View open, char16_t c) {
    // The index also selects the matching closing character, because OpeningQuote and the close
    // lookup use the same position.
    for (qsizetype k = 0; k < open.size(); ++k)
        if (Str<S>::At(open, k) == c)
            return k;
    return -1;
}

// The pieces of a split that keeps its quotes, as runs [start, end) of the text handed to
// AVisit: only separators outside quotes are left out, and a quote opening after an earlier one
// in the same piece starts a new piece.
template <typename S, typename F>
void ForEachQuotedRun(typename Str<S>::View text, char16_t sep, typename Str<S>::View open,
                      typename Str<S>::View close, F AVisit) {
    // depth counts nested openings only when the opening and closing characters differ, as with (
    // and ), so a quote that uses the same character for both closes at its next occurrence. pair
    // remembers which quote is open.
    bool inQuote = false, hadQuote = false;
    int depth = 0;
    qsizetype pair = -1, start = 0;
    // Outside quotes only the separator and the opening quotes matter: the rest is passed by a
    // table look-up (this splits every address field).
    std::bitset<256> marks;
    // The table uses only the low 8 bits, so a character above 255 may pass it, but the exact
    // checks below still decide.
    marks.set(sep & 0xFF);
    for (qsizetype k = 0; k < open.size(); ++k)
        marks.set(Str<S>::At(open, k) & 0xFF);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = Str<S>::At(text, i);
        if (!inQuote && !marks.test(c & 0xFF))
            continue;
        if (!inQuote) {
            const qsizetype p = OpeningQuote<S>(open, c);
            if (p >= 0) {
                pair = p;
                ++depth;
                // For example, "a""b" splits into "a" and "b" with their quotes, while x"y" stays
                // one piece because the first quote followed no earlier quote.
                if (hadQuote && i > start) {
                    AVisit(start, i);
                    start = i;
                }
                inQuote = hadQuote = true;
            } else if (c == sep) {
                // Empty pieces with no quotes are dropped: a,,b gives "a" and "b". A quoted empty
                // piece such as "" is still reported.
                if (hadQuote || i > start)
                    AVisit(start, i);
                hadQuote = false;
                start = i + 1;
            }
        } else {
            const char16_t o = Str<S>::At(open, pair), cl = Str<S>::At(close, pair);
            if (o != cl && c == o)
                ++depth;
            else if (c == cl && --depth == 0)
                inQuote = false;
        }
    }
    // Trailing text, or a piece that held a quote, is reported. An empty text gives no pieces.
    if (hadQuote || text.size() > start)
        AVisit(start, text.size());
}

template <typename S>
void SplitQuoted(typename Str<S>::View text, typename Str<S>::List& list, char16_t sep,
                 typename Str<S>::View open, typename Str<S>::View close, bool keep) {
    // The list is cleared before the pair check, so a throw leaves it empty.
    list.clear();
    CheckQuotePairs<S>(open, close);
    if (keep) {
        ForEachQuotedRun<S>(text, sep, open, close, [&](qsizetype AStart, qsizetype AEnd) {
            list.append(Str<S>::Own(text.sliced(AStart, AEnd - AStart)));
        });
        return;
    }
    // Without the quotes a piece is no run of the text: it is gathered character by character.
    S item;
    bool inQuote = false, hadQuote = false;
    int depth = 0;
    qsizetype pair = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = Str<S>::At(text, i);
        if (!inQuote) {
            const qsizetype p = OpeningQuote<S>(open, c);
            if (p >= 0) {
                pair = p;
                ++depth;
                if (hadQuote && !item.isEmpty()) {
                    list.append(item);
                    item.clear();
                }
                inQuote = hadQuote = true;
            } else if (c == sep) {
                if (hadQuote || !item.isEmpty()) {
                    list.append(item);
                    item.clear();
                    hadQuote = false;
                }
            } else {
                Str<S>::Add(item, c);
            }
        } else {
            const char16_t o = Str<S>::At(open, pair), cl = Str<S>::At(close, pair);
            // Inside nested pairs, the inner opening and closing characters are kept and only the
            // outermost pair is dropped. For example, a,"b,c",d gives "a", "b,c" and "d".
            if (o != cl && c == o) {
                ++depth;
                Str<S>::Add(item, c);
            } else if (c == cl && --depth == 0) {
                inQuote = false;
            } else {
                Str<S>::Add(item, c);
            }
        }
    }
    if (hadQuote || !item.isEmpty())
        list.append(item);
}

template <typename S> S Quote(typename Str<S>::View text) {
    bool special = false, blank = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = Str<S>::At(text, i);
        special = special || c == '"' || c == '(' || c == ')' || c == '\\';
        blank = blank || c == ' ';
    }
    // For example, a b becomes "a b", say "hi" becomes "say \"hi\"", and plain text comes back as
    // a copy.
    if (!special && !blank)
        return Str<S>::Own(text);
    S r;
    r.reserve(text.size() + 8);
    Str<S>::Add(r, '"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = Str<S>::At(text, i);
        if (c == '"' || c == '(' || c == ')' || c == '\\')
            Str<S>::Add(r, '\\');
        Str<S>::Add(r, c);
    }
    Str<S>::Add(r, '"');
    return r;
}

template <typename S> S Unescape(typename Str<S>::View text) {
    S r;
    r.reserve(text.size());
    bool escaped = false;
    // A backslash disappears and keeps the next character as it is, and a trailing lone backslash
    // is dropped. An unescaped double quote becomes a space, so "a\"b" gives the text between two
    // spaces: a"b.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = Str<S>::At(text, i);
        if (escaped) {
            Str<S>::Add(r, c);
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else {
            Str<S>::Add(r, c == '"' ? char16_t(' ') : c);
        }
    }
    return r;
}

template <typename S> S Strip(typename Str<S>::View text, char16_t open, char16_t close) {
    // A close of 0 means the same as open. Input of one character is never stripped, and ""
    // becomes empty.
    if (close == 0)
        close = open;
    if (text.size() > 1 && Str<S>::At(text, 0) == open &&
        Str<S>::At(text, text.size() - 1) == close)
        return Str<S>::Own(text.sliced(1, text.size() - 2));
    return Str<S>::Own(text);
}

template <typename S> qsizetype CountInSet(typename Str<S>::View text, const TclCharSet& set) {
    // The QString form passes whole UTF-16 units to Contains.
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        n += set.Contains(Str<S>::At(text, i));
    return n;
}

template <typename S>
qsizetype FindFrom(typename Str<S>::View sub, typename Str<S>::View text, qsizetype start) {
    // Positions are 1-based in both directions and 0 means not found, and the search is
    // case-sensitive. For example, "b" in "abcb" from 3 searches from index 2 and returns 4.
    if (start <= 0 || start > text.size() || sub.isEmpty())
        return 0;
    const qsizetype p = text.indexOf(sub, start - 1);
    return p < 0 ? 0 : p + 1;
}

template <typename S>
qsizetype FindBackward(typename Str<S>::View sub, typename Str<S>::View text, qsizetype start) {
    // This is the one search that ignores ASCII case. For example, "ab" in "abxab" with start -1:
    // start becomes 5, is clamped to 4 (the last place "ab" fits), and 4 is returned. A start of 0
    // or below -1 gives 0.
    const qsizetype n = sub.size();
    if (n == 0 || n > text.size())
        return 0;
    if (start == -1)
        start = text.size();
    start = std::min(start, text.size() - n + 1);
    for (qsizetype p = start; p >= 1; --p)
        if (SameText<S>(text.sliced(p - 1, n), sub))
            return p;
    return 0;
}

template <typename S> qsizetype Words(typename Str<S>::View text, const TclCharSet& delims) {
    // Counts each step from a delimiter, or from the start, into a non-delimiter. With delimiters
    // " ," the text "  a b,c" gives 3.
    qsizetype n = 0;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool d = delims.Contains(Str<S>::At(text, i));
        if (!d && !inWord)
            ++n;
        inWord = !d;
    }
    return n;
}

template <typename S>
qsizetype WordStart(qsizetype no, typename Str<S>::View text, const TclCharSet& delims) {
    // Returns the 1-based position of the first character of word AWordNo, or 0 when there are
    // fewer words or no is below 1.
    if (no < 1)
        return 0;
    qsizetype n = 0;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool d = delims.Contains(Str<S>::At(text, i));
        if (!d && !inWord && ++n == no)
            return i + 1;
        inWord = !d;
    }
    return 0;
}

template <typename S> S WordAt(qsizetype no, typename Str<S>::View text, const TclCharSet& delims) {
    // The word runs from its start to the next delimiter or the end of the text.
    const qsizetype p = WordStart<S>(no, text, delims);
    if (p == 0)
        return S();
    qsizetype e = p - 1;
    while (e < text.size() && !delims.Contains(Str<S>::At(text, e)))
        ++e;
    return Str<S>::Own(text.sliced(p - 1, e - (p - 1)));
}

template <typename S>
qsizetype IndexOfText(typename Str<S>::View text, const typename Str<S>::List& list) {
    for (qsizetype i = 0; i < list.size(); ++i)
        if (SameText<S>(list[i], text))
            return i;
    return -1;
}

// First CR or LF in [p, end), or end.
inline const char* FindLineBreak(const char* p, const char* end) {
#if defined(__SSE2__)
    // Each step compares 16 bytes against CR and LF, and movemask sets one bit per matching byte.
    // The lowest set bit is the first break, and m is nonzero there, so the count of trailing
    // zeros is defined. The bytes left at the end go to the loop below.
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        if (m)
            return p + __builtin_ctz(static_cast<unsigned>(m));
        p += 16;
    }
#endif
    while (p < end && *p != '\r' && *p != '\n')
        ++p;
    return p;
}

inline const QChar* FindLineBreak(const QChar* p, const QChar* end) {
    // The QChar form scans one unit at a time.
    while (p < end && *p != u'\r' && *p != u'\n')
        ++p;
    return p;
}

// Cuts text into lines at CR LF, lone CR and lone LF. Feeding a text in pieces gives the same
// lines as feeding it whole: a CR at the end of a piece waits for a possible LF.
template <typename List, typename Char> class LineSplitter {
public:
    // FOpen means the last entry of FLines is unfinished and new text joins it. With joinFirst and
    // a non-empty list, the first text continues the caller's last line.
    LineSplitter(List& lines, bool joinFirst)
        : FLines(lines), FOpen(joinFirst && !lines.isEmpty()) {}

    void Feed(const Char* p, qsizetype n) {
        const Char* end = p + n;
        while (p < end) {
            if (FPendingCR) {
                FPendingCR = false;
                // This LF completes a CR that ended the previous piece. For example, feeding "a\r"
                // and then "\nb" gives the lines "a" and "b", the same as feeding "a\r\nb".
                if (*p == Char('\n')) {
                    ++p;
                    continue;
                }
            }
            const Char* q = FindLineBreak(p, end);
            if (q > p) {
                if (FOpen)
                    FLines.last().append(p, q - p);
                else
                    FLines.append(typename List::value_type(p, q - p));
                FOpen = true;
            }
            if (q == end)
                break;
            // Two breaks in a row produce an empty line between them. A break at the end of the
            // text adds no empty line after it.
            if (!FOpen)
                FLines.append(typename List::value_type());
            FOpen = false;
            if (*q == Char('\r')) {
                if (q + 1 == end)
                    FPendingCR = true;
                else if (q[1] == Char('\n'))
                    ++q;
            }
            p = q + 1;
        }
    }

private:
    List& FLines;
    // Stays true after text with no closing break, so a later Feed on the same splitter continues
    // that line.
    bool FOpen;
    bool FPendingCR = false;
};

} // namespace

// ---- Header fields ----------------------------------------------------------------------

int GetHeaderFieldList(int AStartFrom, const TclLines& ASource, TclFieldIndex& AFieldList) {
    // Each field found is listed under its name lowercased (the bytes before the colon, untrimmed)
    // together with the line it starts on. The count returned is whatever ForEachHeaderField
    // returns.
    return ForEachHeaderField(AStartFrom, ASource, [&](int ALine, qsizetype AColon) {
        AFieldList.append({AsciiLowered(QByteArrayView(ASource[ALine]).first(AColon)), ALine});
    });
}

QByteArray GetHeaderFieldValue(const TclLines& ASource, const TclFieldIndex& AFieldList,
                               QByteArrayView AName) {
    // The first indexed field whose name matches ignoring ASCII case wins. An empty array is
    // returned when there is none.
    for (qsizetype i = 0; i < AFieldList.size(); ++i)
        if (SameText<QByteArray>(AFieldList[i].Name, AName))
            return GetHeaderFieldValueAt(ASource, AFieldList, i);
    return QByteArray();
}

QByteArray GetHeaderFieldValueAt(const TclLines& ASource, const TclFieldIndex& AFieldList,
                                 qsizetype AIndex) {
    // Both the index and the stored line are range-checked, and an empty array is returned when
    // either is out of range.
    if (AIndex < 0 || AIndex >= AFieldList.size())
        return QByteArray();
    const int first = AFieldList[AIndex].Line;
    if (first < 0 || first >= ASource.size())
        return QByteArray();
    // The name is the text before the first colon, so the value starts right after it.
    QByteArray value;
    AppendHeaderFieldValue(value, ASource, first, ASource[first].indexOf(':'));
    return value;
}

void AppendHeaderFieldValue(QByteArray& AOut, const TclLines& ASource, int ALine,
                            qsizetype AColon) {
    // Unfolding removes only the line breaks; blanks before the value are left out, also when
    // the value starts on a continuation line. Sized once: this runs for every field read.
    const QByteArrayView first = QByteArrayView(ASource[ALine]).sliced(AColon + 1);
    // The first pass only measures. The field's lines run until an empty line or a line that
    // starts with neither a space nor a tab.
    qsizetype total = first.size();
    int end = ALine + 1;
    for (; end < ASource.size(); ++end) {
        const QByteArray& cont = ASource[end];
        if (cont.isEmpty() || (cont[0] != ' ' && cont[0] != '\t'))
            break;
        total += cont.size();
    }
    AOut.reserve(AOut.size() + total);
    bool leading = true;
    // Leading blanks are dropped piece by piece until some text appears. For example, "Subject:"
    // followed by "\t Hello" gives "Hello". After that, continuation lines keep their leading
    // blank: "Subject: a" followed by "\tb" gives "a\tb".
    auto add = [&](QByteArrayView APiece) {
        if (leading) {
            APiece = LeftTrimmed<QByteArray>(APiece);
            leading = APiece.isEmpty();
        }
        AOut.append(APiece);
    };
    add(first);
    for (int k = ALine + 1; k < end; ++k)
        add(ASource[k]);
}

QByteArray GetRawHeaderFieldParam(QByteArrayView AValue, QByteArrayView AName) {
    return RawParam<QByteArray>(AValue, AName);
}
QString GetRawHeaderFieldParam(QStringView AValue, QStringView AName) {
    return RawParam<QString>(AValue, AName);
}
QByteArray GetHeaderFieldParam(QByteArrayView AValue, QByteArrayView AName) {
    return Param<QByteArray>(AValue, AName);
}
QString GetHeaderFieldParam(QStringView AValue, QStringView AName) {
    return Param<QString>(AValue, AName);
}
TclHeaderParam GetHeaderFieldParamEx(QByteArrayView AValue, QByteArrayView AName) {
    // Adds the charset and language taken from the first RFC 2231 section, and whether that form
    // was used.
    ParamValue<QByteArray> p = ReadParam<QByteArray>(AValue, AName);
    return {std::move(p.Value), std::move(p.CharSet), std::move(p.Language), p.Extended};
}

namespace {
// The pieces of a text between line breaks, without an empty piece after a final break.
QList<QByteArray> SplitAtBreaks(QByteArrayView text) {
    // A fresh list and no joining, so the text's own line breaks decide the pieces.
    QList<QByteArray> pieces;
    AddTextToLines(pieces, text, false);
    return pieces;
}
} // namespace

void AppendHeaderField(TclLines& ALines, QByteArrayView AName, QByteArrayView AValue) {
    // An empty value writes nothing. The first piece follows "Name: " and each further piece goes
    // on a new line that starts with a tab. For example, To with "a\r\nb" gives "To: a" and "\tb".
    if (AValue.isEmpty())
        return;
    const QList<QByteArray> pieces = SplitAtBreaks(AValue);
    QByteArray first(AName.data(), AName.size());
    first += ": ";
    if (!pieces.isEmpty())
        first += pieces.first();
    ALines.append(first);
    for (qsizetype i = 1; i < pieces.size(); ++i)
        ALines.append('\t' + pieces[i]);
}

void AppendHeaderListField(TclLines& ALines, const QList<QByteArray>& AItems, QByteArrayView AName,
                           QByteArrayView ADelimiter) {
    if (AItems.isEmpty())
        return;
    if (AItems.first().isEmpty())
        ALines.append(AName.toByteArray() + ": "); // never extend another field's line
    else
        AppendHeaderField(ALines, AName, AItems.first());
    // The delimiter ends the previous line, and each item starts on tab-indented lines of its own.
    // For example, items a and b with "," give "To: a," and "\tb". An empty later item only adds
    // the delimiter.
    for (qsizetype i = 1; i < AItems.size(); ++i) {
        ALines.last().append(ADelimiter.data(), ADelimiter.size());
        for (const QByteArray& piece : SplitAtBreaks(AItems[i]))
            ALines.append('\t' + piece);
    }
}

// ---- Splitting, quoting and searching ---------------------------------------------------

void SplitQuotedText(QByteArrayView AText, QList<QByteArray>& AList, char ASeparator,
                     QByteArrayView AOpen, QByteArrayView AClose, bool AKeepQuotes) {
    // The separator widens through unsigned char so that bytes of 0x80 and above compare equal to
    // the values the Str accessor reads.
    SplitQuoted<QByteArray>(AText, AList, static_cast<unsigned char>(ASeparator), AOpen, AClose,
                            AKeepQuotes);
}
void SplitQuotedText(QStringView AText, QStringList& AList, QChar ASeparator, QStringView AOpen,
                     QStringView AClose, bool AKeepQuotes) {
    SplitQuoted<QString>(AText, AList, ASeparator.unicode(), AOpen, AClose, AKeepQuotes);
}

qsizetype IndexOfChar(char AChar, QByteArrayView AChars) {
    // Returns a 0-based index, or -1 when the character is absent.
    return AChars.indexOf(AChar);
}
qsizetype IndexOfChar(QChar AChar, QStringView AChars) {
    return AChars.indexOf(AChar);
}

QByteArray QuoteHeaderText(QByteArrayView AText) {
    return Quote<QByteArray>(AText);
}
QString QuoteHeaderText(QStringView AText) {
    return Quote<QString>(AText);
}
QByteArray UnescapeHeaderText(QByteArrayView AText) {
    return Unescape<QByteArray>(AText);
}
QString UnescapeHeaderText(QStringView AText) {
    return Unescape<QString>(AText);
}
QByteArray StripEnclosingChars(QByteArrayView AText, char AOpen, char AClose) {
    return Strip<QByteArray>(AText, static_cast<unsigned char>(AOpen),
                             static_cast<unsigned char>(AClose));
}
QString StripEnclosingChars(QStringView AText, QChar AOpen, QChar AClose) {
    return Strip<QString>(AText, AOpen.unicode(), AClose.unicode());
}

qsizetype CountCharsInSet(QByteArrayView AText, const TclCharSet& ASet) {
    return CountInSet<QByteArray>(AText, ASet);
}
qsizetype CountCharsInSet(QStringView AText, const TclCharSet& ASet) {
    return CountInSet<QString>(AText, ASet);
}
qsizetype FindTextFrom(QByteArrayView ASubstr, QByteArrayView AText, qsizetype AStart) {
    return FindFrom<QByteArray>(ASubstr, AText, AStart);
}
qsizetype FindTextFrom(QStringView ASubstr, QStringView AText, qsizetype AStart) {
    return FindFrom<QString>(ASubstr, AText, AStart);
}
qsizetype FindTextBackward(QByteArrayView ASubstr, QByteArrayView AText, qsizetype AStart) {
    return FindBackward<QByteArray>(ASubstr, AText, AStart);
}
qsizetype FindTextBackward(QStringView ASubstr, QStringView AText, qsizetype AStart) {
    return FindBackward<QString>(ASubstr, AText, AStart);
}
qsizetype CountWords(QByteArrayView AText, const TclCharSet& ADelimiters) {
    return Words<QByteArray>(AText, ADelimiters);
}
qsizetype CountWords(QStringView AText, const TclCharSet& ADelimiters) {
    return Words<QString>(AText, ADelimiters);
}
qsizetype FindWordStart(qsizetype AWordNo, QByteArrayView AText, const TclCharSet& ADelimiters) {
    return WordStart<QByteArray>(AWordNo, AText, ADelimiters);
}
qsizetype FindWordStart(qsizetype AWordNo, QStringView AText, const TclCharSet& ADelimiters) {
    return WordStart<QString>(AWordNo, AText, ADelimiters);
}
QByteArray GetWordAt(qsizetype AWordNo, QByteArrayView AText, const TclCharSet& ADelimiters) {
    return WordAt<QByteArray>(AWordNo, AText, ADelimiters);
}
QString GetWordAt(qsizetype AWordNo, QStringView AText, const TclCharSet& ADelimiters) {
    return WordAt<QString>(AWordNo, AText, ADelimiters);
}
qsizetype IndexOfTextInArray(QByteArrayView AText, const QList<QByteArray>& AArray) {
    return IndexOfText<QByteArray>(AText, AArray);
}
qsizetype IndexOfTextInArray(QStringView AText, const QStringList& AArray) {
    return IndexOfText<QString>(AText, AArray);
}
qsizetype IndexOfTextInList(const QList<QByteArray>& AList, QByteArrayView AText) {
    return IndexOfText<QByteArray>(AText, AList);
}
qsizetype IndexOfTextInList(const QStringList& AList, QStringView AText) {
    return IndexOfText<QString>(AText, AList);
}

QString MakeValidFileName(const QString& AName, const QString& AReplacement) {
    if (AName.isEmpty())
        return QString();
    QString r;
    r.reserve(AName.size());
    for (QChar c : AName) {
        const char16_t u = c.unicode();
        if (u < 32 || u == 127 || u == '"' || u == '*' || u == '/' || u == ':' || u == '<' ||
            u == '>' || u == '?' || u == '\\' || u == '|')
            r += AReplacement;
        else
            r += c;
    }
    auto chopTrailing = [](QString& s) {
        while (!s.isEmpty() && (s.back() == u'.' || s.back() == u' '))
            s.chop(1);
    };
    // Trailing dots and spaces are removed, and a name that ends up empty becomes "_".
    chopTrailing(r);
    if (r.isEmpty())
        return QStringLiteral("_");
    // At most 255 UTF-8 bytes: shorten the stem and keep a short extension.
    constexpr qsizetype MaxBytes = 255;
    if (r.toUtf8().size() > MaxBytes) {
        // The extension starts at the last dot but not at position 0, and it is dropped when it is
        // longer than 32 UTF-8 bytes. For example, 300 letters plus ".pdf" keeps 251 letters and
        // ".pdf", making exactly 255 bytes.
        const qsizetype dot = r.lastIndexOf(u'.');
        QString ext = dot > 0 ? r.mid(dot) : QString();
        if (ext.toUtf8().size() > 32)
            ext.clear();
        QString stem = ext.isEmpty() ? r : r.left(dot);
        const qsizetype room = MaxBytes - ext.toUtf8().size();
        qsizetype bytes = 0, keep = 0;
        while (keep < stem.size()) {
            // The stem is cut between whole characters, so a surrogate pair is never split.
            const bool pair = stem[keep].isHighSurrogate() && keep + 1 < stem.size();
            const QString unit = stem.mid(keep, pair ? 2 : 1);
            const qsizetype b = unit.toUtf8().size();
            if (bytes + b > room)
                break;
            bytes += b;
            keep += unit.size();
        }
        stem.truncate(keep);
        r = stem + ext;
        chopTrailing(r);
        if (r.isEmpty())
            return QStringLiteral("_");
    }
    return r;
}

// ---- Lines, bytes and windows -----------------------------------------------------------

qsizetype AddTextToLines(TclLines& ALines, QByteArrayView AText, bool AJoinFirst) {
    // For example, "ab\ncd" returns 5 and leaves the line "cd" open, while "ab\n" and empty text
    // return 0.
    LineSplitter<TclLines, char> splitter(ALines, AJoinFirst);
    splitter.Feed(AText.data(), AText.size());
    return (AText.isEmpty() || AText.back() == '\n') ? 0 : AText.size();
}

qsizetype AddTextToLines(QStringList& ALines, QStringView AText, bool AJoinFirst) {
    LineSplitter<QStringList, QChar> splitter(ALines, AJoinFirst);
    splitter.Feed(AText.data(), AText.size());
    return (AText.isEmpty() || AText.back() == u'\n') ? 0 : AText.size();
}

qint64 LoadLinesFromStream(TclLines& ALines, QIODevice* AStream, bool AJoinFirst, qint64 AChunkSize,
                           qint64 AByteLimit) {
    // A null or unreadable stream adds nothing and returns 0.
    if (!AStream || !AStream->isReadable())
        return 0;
    LineSplitter<TclLines, char> splitter(ALines, AJoinFirst);
    qint64 total = 0, lastRead = 0;
    char lastByte = 0;
    // With a limit above zero, no read goes past AByteLimit bytes in total.
    auto room = [&](qint64 want) {
        return AByteLimit > 0 ? std::min(want, AByteLimit - total) : want;
    };
    // A memory stream is split in place: no copy of the data.
    if (auto* buffer = qobject_cast<QBuffer*>(AStream)) {
        // The data is read from the buffer's current position, and the position is moved past what
        // was consumed.
        const QByteArray& data = buffer->data();
        const qint64 pos = buffer->pos();
        const qint64 avail = std::max<qint64>(0, data.size() - pos);
        const qint64 n = room(avail);
        if (n > 0) {
            const char* p = data.constData() + pos;
            splitter.Feed(p, n);
            total = lastRead = n;
            lastByte = p[n - 1];
            buffer->seek(pos + n);
        }
    } else {
        constexpr qint64 Piece = 1 << 20;
        // Chunks are at most 1 MiB, and a smaller AChunkSize above zero is used as given.
        const qint64 chunk = AChunkSize > 0 ? std::min(AChunkSize, Piece) : Piece;
        QByteArray buf(chunk, Qt::Uninitialized);
        for (;;) {
            const qint64 want = room(chunk);
            if (want <= 0)
                break;
            const qint64 got = AStream->read(buf.data(), want);
            if (got <= 0)
                break;
            splitter.Feed(buf.constData(), got);
            total += got;
            lastRead = got;
            lastByte = buf[got - 1];
        }
    }
    // Returns 0 when nothing was read or the last byte was LF, and otherwise the size of the last
    // read. For example, "a\nb" read in one chunk returns 3.
    return (total == 0 || lastByte == '\n') ? 0 : lastRead;
}

namespace {

// Calls AFound with the index of every LF (and, with ACr, every CR) in the bytes, in order,
// 16 bytes a step.
template <typename F>
void ForEachBreakByte(const char* AData, qsizetype ASize, bool ACr, F&& AFound) {
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    // Without ACr both registers hold LF, so only LF is found.
    const __m128i cr = _mm_set1_epi8(ACr ? '\r' : '\n');
    for (; i + 16 <= ASize; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(AData + i));
        unsigned mask =
            unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
        while (mask) {
            AFound(i + qsizetype(__builtin_ctz(mask)));
            // Clearing the lowest set bit reports every break in the block, in ascending order.
            mask &= mask - 1;
        }
    }
#endif
    for (; i < ASize; ++i)
        if (AData[i] == '\n' || (ACr && AData[i] == '\r'))
            AFound(i);
}

// Walks the lines of the bytes: ALine(first, end) for each, cut at CR LF, LF and (with ACr) a
// lone CR; a break at the end adds no empty line. Returns whether every break was CR LF.
template <typename F> bool ForEachLine(const char* AData, qsizetype ASize, bool ACr, F&& ALine) {
    bool crlfOnly = true;
    qsizetype start = 0;
    ForEachBreakByte(AData, ASize, ACr, [&](qsizetype AAt) {
        // AAt < start means this byte was already consumed as the LF after a CR.
        if (AAt < start)
            return; // the LF of a CR LF
        if (AData[AAt] == '\r') {
            const bool pair = AAt + 1 < ASize && AData[AAt + 1] == '\n';
            crlfOnly = crlfOnly && pair;
            ALine(start, AAt);
            start = pair ? AAt + 2 : AAt + 1;
        } else if (AAt > start && AData[AAt - 1] == '\r') {
            ALine(start, AAt - 1);
            start = AAt + 1;
        } else {
            crlfOnly = false;
            ALine(start, AAt);
            start = AAt + 1;
        }
    });
    // Text after the last break becomes a line. Empty input gives no lines and reports true.
    if (start < ASize)
        ALine(start, ASize);
    return crlfOnly;
}

} // namespace

TclLines SplitSharedLines(QByteArray& ABytes, bool* ACrlfOnly, bool ACutAtLoneCr) {
    if (!ABytes.data_ptr().d_ptr())
        ABytes.detach(); // raw data: the lines must keep a buffer of their own alive
    const qsizetype size = ABytes.size();
    const char* const base = ABytes.constData();
    // Counted first, so the list is allocated once and exactly.
    qsizetype count = 0;
    ForEachLine(base, size, ACutAtLoneCr, [&](qsizetype, qsizetype) { ++count; });
    // The list is allocated with exactly as many lines as the counting pass found.
    TclLines lines(count);
    QByteArray* out = lines.data();
    // Every line holds a share of the buffer: the count goes up once for all of them, not once
    // a line (an atomic step each).
    auto* const block = ABytes.data_ptr().d_ptr();
    char* const first = const_cast<char*>(base); // data() would detach a shared buffer
    if (count > 0)
        block->ref_.fetchAndAddOrdered(int(count));
    const bool crlfOnly =
        ForEachLine(base, size, ACutAtLoneCr, [&](qsizetype AFirst, qsizetype AEnd) {
            *out++ = QByteArray(QByteArray::DataPointer(block, first + AFirst, AEnd - AFirst));
        });
    if (ACrlfOnly)
        *ACrlfOnly = crlfOnly;
    return lines;
}

// The lines are raw views into ABytes and own nothing, so ABytes must stay alive and unchanged
// while they are in use. A lone CR never ends a line here.
TclLines SplitLineViews(const QByteArray& ABytes, bool* ACrlfOnly) {
    const qsizetype size = ABytes.size();
    const char* const base = ABytes.constData();
    qsizetype count = 0;
    ForEachLine(base, size, false, [&](qsizetype, qsizetype) { ++count; });
    TclLines lines(count);
    QByteArray* out = lines.data();
    const bool crlfOnly = ForEachLine(base, size, false, [&](qsizetype AFirst, qsizetype AEnd) {
        *out++ = QByteArray::fromRawData(base + AFirst, AEnd - AFirst);
    });
    if (ACrlfOnly)
        *ACrlfOnly = crlfOnly;
    return lines;
}

// FStarts holds the offset of each line start followed by the total size. Line i covers
// [FStarts[i], FStarts[i+1]) including its break bytes. For example, "ab\r\ncd" gives 0, 4, 6.
// FBase points into ABytes, which must outlive this object.
TclLineStarts::TclLineStarts(const QByteArray& ABytes, bool* ACrlfOnly)
    : FBase(ABytes.constData()) {
    const qsizetype size = ABytes.size();
    FStarts.reserve(size / 64 + 2);
    const bool crlfOnly = ForEachLine(FBase, size, false, [&](qsizetype AFirst, qsizetype) {
        FStarts.push_back(quint32(AFirst));
    });
    FStarts.push_back(quint32(size));
    if (ACrlfOnly)
        *ACrlfOnly = crlfOnly;
}

qint64 GetLinesByteSize(const TclLines& ALines) {
    // Every line is counted with 2 extra bytes for CR LF. For example, "ab" and "" give 6.
    qint64 n = 0;
    for (const QByteArray& line : ALines)
        n += line.size() + 2;
    return n;
}

qint64 GetLinesByteSize(const QStringList& ALines) {
    qint64 n = 0;
    for (const QString& line : ALines)
        n += line.size() + 2;
    return n;
}

void PutWordBigEndian(quint16 AValue, QByteArray& ABuffer, int& AIndex) {
    // A negative index starts at 0, and the buffer grows with zero bytes when needed. For example,
    // 0x1234 at 0 writes 12 34 and leaves AIndex at 2.
    if (AIndex < 0)
        AIndex = 0;
    if (ABuffer.size() < AIndex + 2)
        ABuffer.resize(AIndex + 2, '\0');
    ABuffer[AIndex] = static_cast<char>(AValue >> 8);
    ABuffer[AIndex + 1] = static_cast<char>(AValue & 0xFF);
    AIndex += 2;
}

// ---- Dates and time zones ---------------------------------------------------------------

const char* const DayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Index 0 is January. Index 0 of DayNames is Sunday.
const char* const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {
// Day count 0 is 1899-12-30.
const qint64 DayZeroJd = QDate(1899, 12, 30).toJulianDay();
constexpr qint64 MSecsPerDay = 86400000;

// Day and milliseconds of a day count; the fraction is the time of day also below zero.
void SplitDateTime(TDateTime dt, qint64& day, qint64& msecs) {
    // The day is truncated toward zero and the fraction is taken as an absolute value. For
    // example, -1.25 gives day -1 and 6 hours. A fraction that rounds up to a whole day moves one
    // day away from zero.
    day = static_cast<qint64>(std::trunc(dt));
    msecs = std::llround(std::fabs(dt - static_cast<double>(day)) * MSecsPerDay);
    if (msecs >= MSecsPerDay) {
        msecs -= MSecsPerDay;
        day += dt < 0 ? -1 : 1;
    }
}

QString OffsetText(int offsetSecs) {
    // Seconds are dropped. For example, -16200 seconds is 270 minutes, which gives "-0430".
    const int minutes = std::abs(offsetSecs) / 60;
    return QString::asprintf("%s%.2d%.2d", offsetSecs >= 0 ? "+" : "-", minutes / 60, minutes % 60);
}
} // namespace

TDateTime EncodeDate(int AYear, int AMonth, int ADay) {
    const QDate d(AYear, AMonth, ADay);
    // Years outside 1-9999 and dates that do not exist throw EclConvertError. For example,
    // 1900-01-01 gives 2.
    if (AYear < 1 || AYear > 9999 || !d.isValid())
        throw EclConvertError(QStringLiteral("Invalid argument to date encode"));
    return static_cast<double>(d.toJulianDay() - DayZeroJd);
}

TDateTime EncodeTime(int AHour, int AMin, int ASec, int AMSec) {
    if (AHour < 0 || AHour > 23 || AMin < 0 || AMin > 59 || ASec < 0 || ASec > 59 || AMSec < 0 ||
        AMSec > 999)
        throw EclConvertError(QStringLiteral("Invalid argument to time encode"));
    // Returns a fraction of a day. For example, 12:00:00.000 gives 0.5.
    return static_cast<double>(((AHour * 60 + AMin) * 60 + ASec) * 1000 + AMSec) / MSecsPerDay;
}

QDateTime DateTimeToQDateTime(TDateTime ADateTime, Qt::TimeSpec ASpec) {
    qint64 day, msecs;
    SplitDateTime(ADateTime, day, msecs);
    return QDateTime(QDate::fromJulianDay(day + DayZeroJd),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)), ASpec);
}

TDateTime QDateTimeToDateTime(const QDateTime& ADateTime) {
    const double day = static_cast<double>(ADateTime.date().toJulianDay() - DayZeroJd);
    const double frac = static_cast<double>(ADateTime.time().msecsSinceStartOfDay()) / MSecsPerDay;
    // For days before zero the fraction is subtracted, mirroring SplitDateTime. For example,
    // 1899-12-29 06:00 gives -1.25, which splits back to day -1 and 6 hours.
    return day < 0 ? day - frac : day + frac;
}

QString GetLocalZoneOffsetText() {
    return OffsetText(QDateTime::currentDateTime().offsetFromUtc());
}

QString GetLocalZoneOffsetText(TDateTime ALocalDateTime) {
    // Uses the offset in force at that local time, so daylight saving at that date counts.
    return OffsetText(DateTimeToQDateTime(ALocalDateTime, Qt::LocalTime).offsetFromUtc());
}

double ParseZoneOffset(QStringView AZone) {
    // Returns a fraction of a day. For example, "-0530" gives -330/1440. An hour or minute part
    // that does not parse counts as 0, and an out-of-range part gives 0 for the whole value.
    const QStringView z = Trimmed<QString>(AZone);
    if (z.size() >= 5 && (z[0] == u'+' || z[0] == u'-')) {
        bool okH = false, okM = false;
        int h = z.sliced(1, 2).toInt(&okH);
        int m = z.sliced(3, 2).toInt(&okM);
        if (!okH)
            h = 0;
        if (!okM)
            m = 0;
        if (h < 0 || h > 23 || m < 0 || m > 59)
            return 0;
        const double off = (h * 60 + m) / 1440.0;
        return z[0] == u'-' ? -off : off;
    }
    // The obsolete zone names of RFC 5322 section 4.3; military letters count as UTC there.
    static const struct {
        // A name matches ignoring ASCII case, for example "EST" gives -5/24. Any other text,
        // including a short form such as "+05", gives 0.
        const char16_t* name;
        int hours;
    } Names[] = {{u"UT", 0},   {u"GMT", 0},  {u"EST", -5}, {u"EDT", -4}, {u"CST", -6},
                 {u"CDT", -5}, {u"MST", -7}, {u"MDT", -6}, {u"PST", -8}, {u"PDT", -7}};
    for (const auto& n : Names)
        if (SameText<QString>(z, QStringView(n.name)))
            return n.hours / 24.0;
    return 0;
}

TDateTime UtcToLocalDateTime(TDateTime AUtc) {
    // The value is read as UTC and then converted to local time.
    return QDateTimeToDateTime(DateTimeToQDateTime(AUtc, Qt::UTC).toLocalTime());
}

TDateTime FileTimeToLocalDateTime(quint64 AFileTime) {
    // The count is in 100-nanosecond steps from 1601-01-01 UTC. Dividing by 10000 gives
    // milliseconds and drops the rest. A count too large for qint64, or a date Qt cannot hold,
    // gives 0.
    if (AFileTime > static_cast<quint64>(std::numeric_limits<qint64>::max()))
        return 0;
    const QDateTime utc = QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC)
                              .addMSecs(static_cast<qint64>(AFileTime / 10000));
    if (!utc.isValid())
        return 0;
    return QDateTimeToDateTime(utc.toLocalTime());
}

int CurrentMonth() {
    // Returns 1-12 for the current local date.
    return QDate::currentDate().month();
}

// ---- Hidden windows ---------------------------------------------------------------------

namespace {
// Serializes creating and freeing hidden windows.
QMutex HiddenWindowLock;

class PostedMessageEvent : public QEvent {
public:
    static QEvent::Type TypeId() {
        // The event type is registered once, on the first call, and shared by every window.
        static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
        return t;
    }
    PostedMessageEvent(const TclMessage& m) : QEvent(TypeId()), Message(m) {}
    TclMessage Message;
};
} // namespace

TclHiddenWindow::TclHiddenWindow(TclWndMethod AWndMethod) : FWndMethod(std::move(AWndMethod)) {}

TclHiddenWindow::~TclHiddenWindow() = default;

void TclHiddenWindow::PostMessage(unsigned AMsg, quintptr AWParam, qintptr ALParam) {
    // The message is queued and reaches the window method later, through event() on the window's
    // thread. Its result is discarded.
    QCoreApplication::postEvent(this, new PostedMessageEvent({AMsg, AWParam, ALParam, 0}));
}

qintptr TclHiddenWindow::SendMessage(unsigned AMsg, quintptr AWParam, qintptr ALParam) {
    // Calls the window method right away on the caller's thread. Without a method it returns 0.
    TclMessage m{AMsg, AWParam, ALParam, 0};
    if (FWndMethod)
        FWndMethod(m);
    return m.Result;
}

bool TclHiddenWindow::SetTimer(quintptr AId, int AInterval) {
    // An interval of zero or less is refused. An existing timer with the same id is replaced, and
    // a failed startTimer (which returns 0) gives false.
    if (AInterval <= 0)
        return false;
    KillTimer(AId);
    const int t = startTimer(AInterval);
    if (t == 0)
        return false;
    FTimers.append({AId, t});
    return true;
}

bool TclHiddenWindow::KillTimer(quintptr AId) {
    // Stops the first timer registered under AId and reports whether there was one.
    for (qsizetype i = 0; i < FTimers.size(); ++i)
        if (FTimers[i].first == AId) {
            killTimer(FTimers[i].second);
            FTimers.removeAt(i);
            return true;
        }
    return false;
}

bool TclHiddenWindow::event(QEvent* AEvent) {
    // A copy of the queued message is handed to the window method. Other events go to
    // QObject::event, which routes timer events to timerEvent.
    if (AEvent->type() == PostedMessageEvent::TypeId()) {
        TclMessage m = static_cast<PostedMessageEvent*>(AEvent)->Message;
        if (FWndMethod)
            FWndMethod(m);
        return true;
    }
    return QObject::event(AEvent);
}

void TclHiddenWindow::timerEvent(QTimerEvent* AEvent) {
    // Maps Qt's timer id back to the caller's id and delivers it as WM_TIMER with that id in the
    // wParam, synchronously. Unknown timer ids are ignored.
    for (const auto& t : FTimers)
        if (t.second == AEvent->timerId()) {
            SendMessage(WM_TIMER, t.first, 0);
            return;
        }
}

TclHiddenWindow* AllocateHiddenWindow(TclWndMethod AWndMethod) {
    QMutexLocker lock(&HiddenWindowLock);
    return new TclHiddenWindow(std::move(AWndMethod));
}

void DeallocateHiddenWindow(TclHiddenWindow* AWnd) {
    QMutexLocker lock(&HiddenWindowLock);
    // A null window is ignored.
    if (!AWnd)
        return;
    // Destroyed on its own thread; pending posted messages die with it.
    if (AWnd->thread() == QThread::currentThread())
        delete AWnd;
    else
        AWnd->deleteLater();
}
