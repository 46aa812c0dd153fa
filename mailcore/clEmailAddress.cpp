#include "clEmailAddress.h"

#include "clUtils.h"

#include <QUrl>
#include <array>
#include <string_view>

namespace {
// Letters, digits, the specials an address may hold, "." and "@", and the double quote.
constexpr auto kAddressChars = [] {
    std::array<bool, 128> table{};
    for (char16_t c = 0; c < 128; ++c)
        table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    for (const char c : std::string_view("!#$%&'*+-/=?_`{}|~^.@\""))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

// Any character beyond ASCII is an address character too: an address may be written in
// UTF-8 (or a mailer's 8-bit charset), and a header's bytes are scanned one per character, so
// the bytes of one such character must not split the address either.
inline bool isAddressChar(char16_t u) {
    return u >= 128 || kAddressChars[u];
}

// A mailbox text as 16-bit text, or as header bytes read one character per byte (Latin-1).
char16_t at(QStringView t, qsizetype i) {
    return t[i].unicode();
}
char16_t at(QByteArrayView t, qsizetype i) {
    return quint8(t[i]);
}

// How a mailbox text is read, wherever it is: finding its address, splitting a list of
// mailboxes, telling whether a name reads back as it is. A backslash escapes the character
// after it, so a backslash that is itself escaped escapes nothing. An unescaped double quote
// outside a comment opens or closes a quoted string; an unescaped "(" outside quotes opens a
// comment (they nest) and an unescaped ")" closes one, so quotes inside a comment and
// parentheses inside quotes are plain characters; an unescaped "<" outside both opens an angle
// address and the next unescaped ">" outside both closes it. The characters are taken in order;
// any that is no syntax character may be passed over.
struct MailboxSyntax {
    bool InQuotes = false;
    int CommentDepth = 0;
    bool InAngle = false;
    qsizetype EscapedAt = -1; // the position the last unescaped backslash escapes

    // The characters the reading turns on: quotes, parentheses, the angle brackets around an
    // address, and the backslash that escapes them.
    static constexpr bool IsSyntaxChar(char16_t c) {
        return c == u'"' || c == u'(' || c == u')' || c == u'<' || c == u'>' || c == u'\\';
    }
    bool Outside() const { return !InQuotes && CommentDepth == 0; }
    // Takes the character at position i; false when it is escaped, a plain character.
    bool Take(char16_t c, qsizetype i) {
        if (i == EscapedAt)
            return false;
        switch (c) {
        case u'\\':
            EscapedAt = i + 1;
            break;
        case u'"':
            if (CommentDepth == 0)
                InQuotes = !InQuotes;
            break;
        case u'(':
            if (!InQuotes)
                ++CommentDepth;
            break;
        case u')':
            if (CommentDepth > 0)
                --CommentDepth;
            break;
        case u'<':
            if (Outside())
                InAngle = true;
            break;
        case u'>':
            if (Outside())
                InAngle = false;
            break;
        default:
            break;
        }
        return true;
    }
};

// An "@" between two address characters: what makes a run of them an address.
template <typename View> bool isInnerAt(View t, qsizetype i) {
    return at(t, i) == u'@' && i > 0 && i < t.size() - 1 && isAddressChar(at(t, i - 1)) &&
           isAddressChar(at(t, i + 1));
}

qsizetype nextExact(QStringView t, char16_t c, qsizetype from) {
    return t.indexOf(QChar(c), from);
}
qsizetype nextExact(QByteArrayView t, char16_t c, qsizetype from) {
    return c > 0xFF ? -1 : t.indexOf(char(c), from);
}

char16_t lowerAscii(char16_t c) {
    return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
}

// Where what (between "<" and ">" when bracketed) first stands in text, ignoring the case
// of ASCII letters; -1 for none and for an empty text sought.
template <typename View, typename What>
qsizetype indexOfAscii(View text, What what, bool bracketed) {
    const qsizetype inner = what.size(), m = inner + (bracketed ? 2 : 0);
    if (m == 0)
        return -1;
    auto wanted = [&](qsizetype k) -> char16_t {
        if (bracketed)
            return k == 0 ? u'<' : k == m - 1 ? u'>' : lowerAscii(at(what, k - 1));
        return lowerAscii(at(what, k));
    };
    const char16_t first = wanted(0);
    // A first character that is no letter is found by the library's own scan.
    const bool letter = first >= u'a' && first <= u'z';
    for (qsizetype i = 0; i + m <= text.size(); ++i) {
        if (!letter) {
            i = nextExact(text, first, i);
            if (i < 0 || i + m > text.size())
                return -1;
        } else if (lowerAscii(at(text, i)) != first) {
            continue;
        }
        qsizetype k = 1;
        while (k < m && lowerAscii(at(text, i + k)) == wanted(k))
            ++k;
        if (k == m)
            return i;
    }
    return -1;
}

// The address part of a mailbox text as a range of it (the rules of ExtractMailboxAddress).
struct Range {
    qsizetype From = 0;
    qsizetype Size = 0;
};

template <typename View> Range findMailboxAddress(View t) {
    const qsizetype n = t.size();
    Range result;
    bool found = false;
    qsizetype runStart = -1;
    MailboxSyntax syntax;
    bool runHasAt = false;
    // A character that belongs to the address text extends the run; any other ends it, and a
    // run holding an "@" is then the address found so far.
    auto extendRun = [&](qsizetype i, char16_t c) {
        if (syntax.InQuotes || syntax.InAngle || isAddressChar(c)) {
            if (runStart < 0)
                runStart = i;
            return;
        }
        if (runHasAt && runStart >= 0) {
            result = {runStart, i - runStart};
            found = true;
        }
        runStart = -1;
        runHasAt = false;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = at(t, i);
        // Only "@" and the syntax change the state.
        if (c != u'@' && !MailboxSyntax::IsSyntaxChar(c)) {
            extendRun(i, c);
            continue;
        }
        // An "@" in quotes or a comment makes no address.
        if (syntax.Outside() && isInnerAt(t, i))
            runHasAt = true;
        const bool inAngle = syntax.InAngle;
        // Angle brackets inside quotes or a comment are part of that text, not the address.
        if (syntax.Take(c, i) && c == u'<' && syntax.Outside()) {
            runStart = -1;
            continue;
        }
        if (inAngle && !syntax.InAngle) {
            // Empty brackets ("<>") are an empty address: the rest of the text is the name.
            result = runStart >= 0 ? Range{runStart, i - runStart} : Range{};
            found = true;
            runStart = -1;
        }
        extendRun(i, c);
    }
    if ((runHasAt || syntax.InAngle) && runStart >= 0 && !found)
        result = {runStart, n - runStart};
    return result;
}

// What a list of mailboxes is split at, beside the syntax: the separators (",", ";", CR) and
// the colon that ends a group's name.
constexpr auto kListChars = [] {
    std::array<bool, 128> table{};
    for (char16_t c = 0; c < table.size(); ++c)
        table[c] = MailboxSyntax::IsSyntaxChar(c) || c == u',' || c == u';' || c == u'\r' ||
                   c == u':';
    return table;
}();

// The mailboxes of a list text (the rules of SplitMailboxList).
template <typename View> QList<View> mailboxList(View t) {
    QList<View> mailboxes;
    MailboxSyntax syntax;
    bool inGroup = false;
    qsizetype start = 0;
    auto take = [&](qsizetype end) {
        const View mailbox = TrimText(t.sliced(start, end - start));
        if (!mailbox.isEmpty())
            mailboxes.append(mailbox);
        start = end + 1;
    };
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = at(t, i);
        if (c >= 128 || !kListChars[c] || !syntax.Take(c, i) || !syntax.Outside() || syntax.InAngle)
            continue;
        if (c == u':') {
            // A group's name is no mailbox; its members follow up to the ";".
            if (!inGroup) {
                inGroup = true;
                start = i + 1;
            }
        } else if (c == u',' || c == u';' || c == u'\r') {
            inGroup = inGroup && c != u';';
            take(i);
        }
    }
    take(t.size());
    return mailboxes;
}

void store(QChar* o, qsizetype i, char16_t c) {
    o[i] = QChar(c);
}
void store(char* o, qsizetype i, char16_t c) {
    o[i] = char(c); // bytes in, bytes out
}
char16_t unit(const QChar* o, qsizetype i) {
    return o[i].unicode();
}
char16_t unit(const char* o, qsizetype i) {
    return quint8(o[i]);
}

// The name part (the rules of ExtractMailboxName), written into out (QString for text,
// QByteArray for bytes): the text without the first bracketed address, else without the first
// bare one; escapes undone and double quotes blanked; trimmed; then one pair of enclosing
// single quotes and then one of parentheses taken off.
template <typename View, typename What, typename Out>
void mailboxName(View t, What email, Out& out) {
    qsizetype cut = indexOfAscii(t, email, true), cutSize = email.size() + 2;
    if (cut < 0) {
        cut = indexOfAscii(t, email, false);
        cutSize = email.size();
    }
    out.resize(t.size() - (cut >= 0 ? cutSize : 0));
    auto* o = out.data();
    qsizetype w = 0;
    bool escaped = false;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (i == cut) {
            i += cutSize - 1;
            continue;
        }
        const char16_t c = at(t, i);
        if (escaped) {
            store(o, w++, c);
            escaped = false;
        } else if (c == u'\\') {
            escaped = true;
        } else {
            store(o, w++, c == u'"' ? u' ' : c);
        }
    }
    qsizetype b = 0, e = w;
    while (b < e && unit(o, b) <= 32)
        ++b;
    while (e > b && unit(o, e - 1) <= 32)
        --e;
    if (e - b > 1 && unit(o, b) == u'\'' && unit(o, e - 1) == u'\'') {
        ++b;
        --e;
    }
    if (e - b > 1 && unit(o, b) == u'(' && unit(o, e - 1) == u')') {
        ++b;
        --e;
    }
    out.truncate(e);
    out.remove(0, b);
}

} // namespace

QString ExtractMailboxAddress(const QString& AText) {
    const Range r = findMailboxAddress(QStringView(AText));
    return r.Size > 0 ? AText.mid(r.From, r.Size) : QString();
}

QString ExtractMailboxName(const QString& AText, const QString& AEmail) {
    QString name;
    mailboxName(QStringView(AText), QStringView(AEmail), name);
    return name;
}
QList<QStringView> SplitMailboxList(QStringView AText) {
    return mailboxList(AText);
}
QList<QByteArrayView> SplitMailboxList(QByteArrayView AText) {
    return mailboxList(AText);
}

TclRawMailbox SplitRawMailbox(QByteArrayView ABytes) {
    TclRawMailbox mailbox;
    const Range r = findMailboxAddress(ABytes);
    mailbox.Email = ABytes.sliced(r.From, r.Size);
    mailboxName(ABytes, mailbox.Email, mailbox.Name);
    return mailbox;
}

QString QuoteMailboxName(const QString& AName) {
    for (const QChar c : AName)
        if (c == u'"' || c == u'(' || c == u')' || c == u'\\')
            return QuoteHeaderText(AName);
    // Blanks and the specials of a mailbox would otherwise split it or change its meaning.
    static const QString specials = QStringLiteral(" ,;:<>@[].");
    for (const QChar c : AName)
        if (specials.contains(c))
            return u'"' + AName + u'"';
    return AName;
}

bool AsciiEmailAddress(const QString& AEmail, QString& AAscii) {
    auto ascii = [](QStringView AText) {
        for (const QChar c : AText)
            if (c.unicode() >= 128)
                return false;
        return true;
    };
    if (ascii(AEmail)) {
        AAscii = AEmail;
        return true;
    }
    // A domain holds no "@"; a quoted local part may.
    const qsizetype at = AEmail.lastIndexOf(u'@');
    if (at < 0 || !ascii(QStringView(AEmail).first(at)))
        return false;
    const QByteArray domain = QUrl::toAce(AEmail.mid(at + 1));
    if (domain.isEmpty())
        return false;
    AAscii = AEmail.first(at + 1) + QString::fromLatin1(domain);
    return true;
}

// ---------------------------------------------------------------------------------------------

TclEmailAddressItem::TclEmailAddressItem(const QString& AEmail, const QString& AName)
    : FName(AName), FEmail(AEmail) {}

TclEmailAddressItem::TclEmailAddressItem(const QString& AFullAddress) {
    SetFullAddress(AFullAddress);
}

QString TclEmailAddressItem::FullAddress() const {
    if (!FName.isEmpty() && FName != FEmail)
        return QStringLiteral("%1 <%2>").arg(QuoteMailboxName(FName), FEmail);
    return FEmail;
}

void TclEmailAddressItem::SetFullAddress(const QString& AValue) {
    FEmail = ExtractMailboxAddress(AValue);
    FName = ExtractMailboxName(AValue, FEmail);
}

namespace {
// Whether the text JoinMailbox writes of a name and an address reads back (SetFullAddress) to
// the same two, so that writing and reading it can be left out: an address of address
// characters (no quote) with an "@" inside, and a name that is empty, equal to the address, or
// free of quotes, backslashes, parentheses and angle brackets, not blank at either end and not
// enclosed in single quotes. Anything else goes the long way.
bool readsBackAsIs(QStringView AName, QStringView AEmail) {
    bool innerAt = false;
    for (qsizetype i = 0; i < AEmail.size(); ++i) {
        const char16_t c = AEmail[i].unicode();
        if (c == u'"' || !isAddressChar(c))
            return false;
        innerAt = innerAt || isInnerAt(AEmail, i);
    }
    if (!innerAt)
        return false;
    if (AName.isEmpty() || AName == AEmail)
        return true;
    if (AName.front().unicode() <= 32 || AName.back().unicode() <= 32)
        return false;
    if (AName.size() > 1 && AName.front() == u'\'' && AName.back() == u'\'')
        return false;
    for (const QChar c : AName)
        if (MailboxSyntax::IsSyntaxChar(c.unicode()))
            return false;
    return true;
}
} // namespace

void TclEmailAddressItem::SetNameAndAddress(const QString& AName, const QString& AEmail) {
    if (!readsBackAsIs(AName, AEmail)) {
        SetFullAddress(TclEmailAddressItem(AEmail, AName).FullAddress());
        return;
    }
    FEmail = AEmail;
    FName = (AName == AEmail) ? QString() : AName;
}

void TclEmailAddressItem::Assign(const TclEmailAddressItem& ASource) {
    FName = ASource.FName;
    FEmail = ASource.FEmail;
}

void TclEmailAddressItem::Clear() {
    FName.clear();
    FEmail.clear();
}

// ---------------------------------------------------------------------------------------------

TclEmailAddressItem* TclEmailAddressList::append(std::shared_ptr<TclEmailAddressItem> AItem) {
    AItem->FCollection = this;
    FItems.append(std::move(AItem));
    changed();
    return FItems.last().get();
}

void TclEmailAddressList::changed() {
    if (OnChanged)
        OnChanged(this);
}

TclEmailAddressItem* TclEmailAddressList::Add() {
    return append(std::make_shared<TclEmailAddressItem>());
}

TclEmailAddressItem* TclEmailAddressList::Add(const QString& AEmail, const QString& AName) {
    return append(std::make_shared<TclEmailAddressItem>(AEmail, AName));
}

TclEmailAddressItem* TclEmailAddressList::Add(const QString& AFullAddress) {
    return append(std::make_shared<TclEmailAddressItem>(AFullAddress));
}

void TclEmailAddressList::Delete(int AIndex) {
    FItems.removeAt(AIndex);
    changed();
}

void TclEmailAddressList::Clear() {
    if (FItems.isEmpty())
        return;
    FItems.clear();
    changed();
}

void TclEmailAddressList::Assign(const TclEmailAddressList& ASource) {
    if (&ASource == this)
        return;
    FItems.clear();
    for (const auto& item : ASource.FItems) {
        auto copy = std::make_unique<TclEmailAddressItem>();
        copy->Assign(*item);
        copy->FCollection = this;
        FItems.append(std::shared_ptr<TclEmailAddressItem>(std::move(copy)));
    }
    changed();
}

TclEmailAddressItem* TclEmailAddressList::ItemByEmail(const QString& AEmail) const {
    for (const auto& item : FItems)
        if (SameTextAscii(item->Email(), AEmail))
            return item.get();
    return nullptr;
}

TclEmailAddressItem* TclEmailAddressList::ItemByName(const QString& AName) const {
    for (const auto& item : FItems)
        if (SameTextAscii(item->Name(), AName))
            return item.get();
    return nullptr;
}

void TclEmailAddressList::GetEmailList(QStringList& AList, bool IsInit) const {
    if (IsInit)
        AList.clear();
    for (const auto& item : FItems)
        AList.append(item->FullAddress());
}

QString TclEmailAddressList::EmailAddresses() const {
    QStringList all;
    GetEmailList(all);
    return all.join(QStringLiteral(", "));
}

void TclEmailAddressList::SetEmailAddresses(const QString& AValue) {
    FItems.clear();
    for (const QStringView mailbox : SplitMailboxList(AValue)) {
        auto made = std::make_unique<TclEmailAddressItem>(mailbox.toString());
        made->FCollection = this;
        FItems.append(std::shared_ptr<TclEmailAddressItem>(std::move(made)));
    }
    changed();
}
