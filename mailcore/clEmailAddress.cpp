#include "clEmailAddress.h"

#include "clUtils.h"

namespace {
bool isAddressChar(QChar c) {
    const char16_t u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
        return true;
    switch (u) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '/':
    case '=':
    case '?':
    case '_':
    case '`':
    case '{':
    case '}':
    case '|':
    case '~':
    case '^':
    case '.':
    case '@':
    case '"':
        return true;
    default:
        return false;
    }
}

qsizetype indexOfAscii(QStringView text, QStringView what) {
    if (what.isEmpty())
        return -1;
    for (qsizetype i = 0; i + what.size() <= text.size(); ++i)
        if (SameTextAscii(text.mid(i, what.size()), what))
            return i;
    return -1;
}

} // namespace

QString ExtractMailboxAddress(const QString& AText) {
    const QStringView t(AText);
    const qsizetype n = t.size();
    QString result;
    bool found = false;
    qsizetype runStart = -1;
    bool inQuotes = false, inAngle = false, runHasAt = false;
    int commentDepth = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = t[i];
        const bool escaped = i > 0 && t[i - 1] == u'\\';
        if (!inQuotes && commentDepth == 0 && c == u'@' && i > 0 && i < n - 1 &&
            isAddressChar(t[i - 1]) && isAddressChar(t[i + 1]))
            runHasAt = true;
        // Quotes inside a comment are just characters of the comment.
        if (c == u'"' && !escaped && commentDepth == 0)
            inQuotes = !inQuotes;
        // Angle brackets inside quotes or a comment are part of that text, not the address.
        if (c == u'<' && !escaped && !inQuotes && commentDepth == 0) {
            runStart = -1;
            inAngle = true;
            continue;
        }
        if (inAngle && c == u'>' && !escaped) {
            // Empty brackets ("<>") are an empty address: the rest of the text is the name.
            result = runStart >= 0 ? t.mid(runStart, i - runStart).toString() : QString();
            found = true;
            runStart = -1;
            inAngle = false;
        }
        if (!inQuotes && c == u'(' && !escaped)
            ++commentDepth;
        if (commentDepth > 0 && c == u')' && !escaped)
            --commentDepth;
        const bool belongs = inQuotes || inAngle || isAddressChar(c);
        if (belongs) {
            if (runStart < 0)
                runStart = i;
        } else {
            if (runHasAt && runStart >= 0) {
                result = t.mid(runStart, i - runStart).toString();
                found = true;
            }
            runStart = -1;
            runHasAt = false;
        }
    }
    if ((runHasAt || inAngle) && runStart >= 0 && !found)
        result = t.mid(runStart).toString();
    return result;
}

QString ExtractMailboxName(const QString& AText, const QString& AEmail) {
    QString s = AText;
    const QString bracketed = u'<' + AEmail + u'>';
    qsizetype at = indexOfAscii(s, bracketed);
    if (at >= 0) {
        s.remove(at, bracketed.size());
    } else if ((at = indexOfAscii(s, AEmail)) >= 0) {
        s.remove(at, AEmail.size());
    }
    s = TrimText(UnescapeHeaderText(s)).toString();
    if (s.size() > 1 && s.startsWith(u'\'') && s.endsWith(u'\''))
        s = s.mid(1, s.size() - 2);
    if (s.size() > 1 && s.startsWith(u'(') && s.endsWith(u')'))
        s = s.mid(1, s.size() - 2);
    return s;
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

void TclEmailAddressItem::Assign(const TclEmailAddressItem& ASource) {
    FName = ASource.FName;
    FEmail = ASource.FEmail;
}

void TclEmailAddressItem::Clear() {
    FName.clear();
    FEmail.clear();
}

// ---------------------------------------------------------------------------------------------

TclEmailAddressItem* TclEmailAddressList::append(std::unique_ptr<TclEmailAddressItem> AItem) {
    AItem->FCollection = this;
    FItems.append(std::shared_ptr<TclEmailAddressItem>(std::move(AItem)));
    changed();
    return FItems.last().get();
}

void TclEmailAddressList::changed() {
    if (OnChanged)
        OnChanged(this);
}

TclEmailAddressItem* TclEmailAddressList::Add() {
    return append(std::make_unique<TclEmailAddressItem>());
}

TclEmailAddressItem* TclEmailAddressList::Add(const QString& AEmail, const QString& AName) {
    return append(std::make_unique<TclEmailAddressItem>(AEmail, AName));
}

TclEmailAddressItem* TclEmailAddressList::Add(const QString& AFullAddress) {
    return append(std::make_unique<TclEmailAddressItem>(AFullAddress));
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
    const QStringView t(AValue);
    bool inQuotes = false;
    int depth = 0;
    qsizetype start = 0;
    auto take = [&](qsizetype end) {
        const QString item = TrimText(t.mid(start, end - start)).toString();
        if (!item.isEmpty()) {
            auto made = std::make_unique<TclEmailAddressItem>(item);
            made->FCollection = this;
            FItems.append(std::shared_ptr<TclEmailAddressItem>(std::move(made)));
        }
        start = end + 1;
    };
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        const bool escaped = i > 0 && t[i - 1] == u'\\';
        if (c == u'"' && !escaped && depth == 0)
            inQuotes = !inQuotes;
        else if (c == u'(' && !escaped && !inQuotes)
            ++depth;
        else if (c == u')' && !escaped && !inQuotes && depth > 0)
            --depth;
        else if ((c == u',' || c == u';' || c == u'\r') && !inQuotes && depth == 0)
            take(i);
    }
    take(t.size());
    changed();
}
