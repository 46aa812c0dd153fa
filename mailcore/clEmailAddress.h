#pragma once
// Mailboxes: a display name and a bare address, alone or in an ordered list, and the rules
// that turn free-form mailbox text (a header field, what a user typed) into them and back.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TclEmailAddressList;

class TclEmailAddressItem {
public:
    TclEmailAddressItem() = default;
    TclEmailAddressItem(const QString& AEmail, const QString& AName); // taken as they are
    explicit TclEmailAddressItem(const QString& AFullAddress);        // parsed
    virtual ~TclEmailAddressItem() = default;

    TclEmailAddressList* Collection() const { return FCollection; }

    const QString& Name() const { return FName; }
    void SetName(const QString& AValue) { FName = AValue; }
    const QString& Email() const { return FEmail; }
    void SetEmail(const QString& AValue) { FEmail = AValue; }

    // «"Display Name" <address>», or the address alone when the name is empty or equals it.
    QString FullAddress() const;
    // Finds the address and then the name in a mailbox text.
    void SetFullAddress(const QString& AValue);
    // What SetFullAddress makes of the text FullAddress writes for this name and address.
    void SetNameAndAddress(const QString& AName, const QString& AEmail);

    virtual void Assign(const TclEmailAddressItem& ASource);
    virtual void Clear();

private:
    friend class TclEmailAddressList;
    TclEmailAddressList* FCollection = nullptr;
    QString FName;
    QString FEmail;
};

// An ordered, owning list of mailboxes.
class TclEmailAddressList {
public:
    TclEmailAddressList() = default;
    TclEmailAddressList(const TclEmailAddressList&) = delete;
    TclEmailAddressList& operator=(const TclEmailAddressList&) = delete;
    virtual ~TclEmailAddressList() = default;

    int Count() const { return int(FItems.size()); }
    TclEmailAddressItem* Items(int AIndex) const { return FItems.at(AIndex).get(); }

    TclEmailAddressItem* Add();
    TclEmailAddressItem* Add(const QString& AEmail, const QString& AName);
    TclEmailAddressItem* Add(const QString& AFullAddress);
    void Delete(int AIndex);
    void Clear();
    void Assign(const TclEmailAddressList& ASource);

    // The first item whose address (name) equals the text, ignoring the case of ASCII letters.
    TclEmailAddressItem* ItemByEmail(const QString& AEmail) const;
    TclEmailAddressItem* ItemByName(const QString& AName) const;

    void GetEmailList(QStringList& AList, bool IsInit = true) const;

    // All mailboxes joined by ", ".
    QString EmailAddresses() const;
    // Replaces the list by the mailboxes of a text, as SplitMailboxList finds them.
    void SetEmailAddresses(const QString& AValue);

    // Fired when items are added, deleted or cleared (not when an item's values change).
    std::function<void(TclEmailAddressList*)> OnChanged;

private:
    TclEmailAddressItem* append(std::shared_ptr<TclEmailAddressItem> AItem);
    void changed();
    QList<std::shared_ptr<TclEmailAddressItem>> FItems;
};

// The mailboxes of an address list (a header field's value, what a user typed), each trimmed,
// empty ones left out: they are separated by ",", ";" or CR outside quoted strings, comments
// and angle brackets, and a character after a backslash is escaped. A group's name and its ":"
// belong to no mailbox: "Team: a@x, b@y;" holds a@x and b@y. Every reader of a list splits it
// here: the parser, the builder and SetEmailAddresses.
QList<QStringView> SplitMailboxList(QStringView AText);
QList<QByteArrayView> SplitMailboxList(QByteArrayView AText);

// The address found in a mailbox text (the last bracketed one, else a run holding an "@").
QString ExtractMailboxAddress(const QString& AText);
// What is left of a mailbox text once its address is taken out, unquoted and trimmed.
QString ExtractMailboxName(const QString& AText, const QString& AEmail);
// The address and the name of a mailbox's header bytes, read one character per byte (as
// ExtractMailboxAddress and ExtractMailboxName read its Latin-1 text); the address points
// into ABytes.
struct TclRawMailbox {
    QByteArrayView Email;
    QByteArray Name;
};
TclRawMailbox SplitRawMailbox(QByteArrayView ABytes);
// A display name as it stands in a mailbox: quoted when it holds blanks or specials.
QString QuoteMailboxName(const QString& AName);
// An address in ASCII, for a transport or a header field that carries nothing else: a domain
// beyond ASCII in its IDNA form (A-label), the rest as it is. False when the address has no
// such form: a local part (what comes before the last "@") beyond ASCII, or a domain that is
// no valid international name.
bool AsciiEmailAddress(const QString& AEmail, QString& AAscii);
