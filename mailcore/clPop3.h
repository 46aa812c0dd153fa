#pragma once
// TclPop3: a POP3 client (RFC 1939) with STLS (RFC 2595), logging in with USER/PASS, or with
// AUTH (NTLM, CRAM-MD5) or APOP when UseSasl is set. Numbered operations take the POP3 message
// number (1 is the first message). A refused command raises EclTcpClientError with the
// server's text and code 20; the session stays open.

#include "clMC.h"
#include "net/Ntlm.h"

#include <QHash>
#include <QStringList>
#include <memory>

// The server answered -ERR to the RETR of one message (one it cannot read, a lock): the
// session stays in step and the message stays on the server.
class EclMessageRefused : public EclTcpClientError {
public:
    EclMessageRefused(const QString& AMessage, int AErrorCode, int AIndex)
        : EclTcpClientError(AMessage, AErrorCode), FIndex(AIndex) {}
    int Index() const noexcept { return FIndex; }

private:
    int FIndex;
};

class TclPop3 : public TclCustomMail {
    Q_OBJECT
public:
    explicit TclPop3(QObject* AOwner = nullptr);
    ~TclPop3() override; // ends an open session politely (QUIT)

    // STAT once per session: cached until Reset or the next session, lowered by Delete.
    int MessageCount();
    int CurrentMessage() const { return FCurrentMessage; }
    void SetCurrentMessage(int Value) { FCurrentMessage = Value; }

    // UIDL: the unique identifiers in the server's order. Lines without a valid message number
    // or identifier are skipped, so a position in AList is not a message number: take the
    // number from AMessageNumbers (same positions) before retrieving or deleting.
    void GetUIDList(QStringList& AList);
    void GetUIDList(QStringList& AList, QList<int>& AMessageNumbers);
    QString GetUID(int AIndex);
    int GetSize(int AIndex);
    // LIST: the size of every message, kept for the session (GetSize keeps its one too). A
    // server that refuses LIST lists nothing. A RETR of a message with a listed size sizes its
    // buffer by it and fails (clErrMessageTooLarge, no QUIT) when the data grows far past it.
    void ListSizes();
    // The size LIST gave for the message; -1 when none is known.
    qint64 ListedSize(int AIndex) const { return FListedSizes.value(AIndex, -1); }
    // RETR: Response holds the message's lines (unstuffed, without status line and
    // terminator), which are then parsed into the message when one is given (or linked).
    void Retrieve(int AIndex);
    void Retrieve(int AIndex, TclMailMessageSink* AMessage);
    // DELE ADeleteFirst, then RETR AIndex without waiting in between when the server takes
    // commands ahead of its replies (Pipelining): the two share one round trip. Otherwise the
    // DELE's reply is awaited first. A refused DELE raises its error once the RETR's reply (if
    // sent) has been read and dropped, so the session stays in step.
    void Retrieve(int AIndex, TclMailMessageSink* AMessage, int ADeleteFirst);
    // TOP n 0: the header only, otherwise as Retrieve.
    void RetrieveHeader(int AIndex);
    void RetrieveHeader(int AIndex, TclMailMessageSink* AMessage);
    void Delete(int AIndex);
    // CAPA, asked once per session when first needed: whether the server announces PIPELINING
    // (RFC 2449). A server that refuses CAPA does not. Not while replies are ahead.
    bool Pipelining();

    // Commands sent ahead of their replies, for a server that takes them so (Pipelining): RETR
    // and DELE go out without a wait, and their replies are read in order by RetrieveNext and
    // FinishAhead. Each is reported (OnSendCommand) when sent ahead; the commands are written a
    // few together, always before their replies are awaited. While replies are ahead no other
    // command may be sent; Close reads them (taking no message) before its QUIT. The first
    // RETR ahead of a session asks ListSizes first, unless sizes were listed already.
    void RetrieveAhead(int AIndex);
    void DeleteAhead(int AIndex);
    int Ahead() const { return int(FAhead.size()); }
    // What the RETRs ahead are expected to bring: each message at its listed size, else at the
    // maildrop's mean size (STAT), or 64 KiB before STAT was asked.
    qint64 AheadBytes() const { return FAheadBytes; }
    // Reads the replies ahead up to the next RETR's and its message, which then goes to
    // AMessage as with Retrieve (CurrentMessage is its index, returned). A refused DELE raises
    // its error, a refused RETR EclMessageRefused; the replies after it stay ahead.
    int RetrieveNext(TclMailMessageSink* AMessage);
    // Reads the replies still ahead (DELEs; a message still ahead is dropped). A refused
    // command raises its error.
    void FinishAhead();
    void Reset();
    void Noop();
    // The server's reply when it refused the QUIT that ended the last session: it then removed
    // none, or not all, of the messages marked deleted (RFC 1939). Empty otherwise.
    const QString& QuitRefusal() const { return FQuitRefusal; }

    void StartTls() override;

protected:
    int GetDefaultPort() const override { return 110; }
    void DoKeepAlive() override { Noop(); }
    void BeginSession() override;
    void EndSession() override;
    int GetResponseCode(const QByteArray& ALine) override;
    // The NTLM provider of an AUTH NTLM login (a seam for tests that need fixed tokens).
    virtual std::unique_ptr<platform::TclNtlmClient> CreateNtlmClient();

private:
    // The reply line that ended the last wait (lines before it are skipped).
    QByteArray StatusLine();
    // The decoded challenge of a "+ " continuation line.
    QByteArray Challenge();
    void SendAuthToken(const QByteArray& AToken, const QList<int>& AValidCodes);
    void AuthLogin();
    void ApopLogin();
    void CramMD5Login();
    void NtlmLogin();
    void RetrieveMessage(const char* ACommand, int AIndex, TclMailMessageSink* AMessage,
                         bool ASized, int ADeleteFirst = 0);
    // Sends DELE and RETR (or TOP) together and reads the DELE's reply, then the status line of
    // the other (KeepReplyBytes on).
    void SendDeleteThen(int ADelete, const QString& ACommand);

    struct TclAheadCommand {
        bool Retrieve;
        int Index;
        qint64 Bytes; // expected
        bool Listed;  // Bytes is the listed size
    };
    void SendAhead(bool ARetrieve, int AIndex);
    // Writes the commands queued ahead.
    void SendUnsent();
    // Reads the oldest reply ahead: a refused one raises (ATolerant: is only read), a
    // message is read whole and returned.
    QByteArray ReadAhead(bool ATolerant);
    void ClearAhead();

    QList<TclAheadCommand> FAhead; // oldest first
    QStringList FUnsent;           // the last commands of FAhead, still to be written
    qint64 FAheadBytes = 0;
    qint64 FMaildropSize = -1;       // octets, from STAT
    QHash<int, qint64> FListedSizes; // message number: octets, from LIST
    bool FSizesListed = false;       // LIST asked in this session
    int FMessageCount = -1;
    int FCurrentMessage = -1;
    int FPipelining = -1;  // unknown until asked
    QByteArray FTimeStamp; // the greeting's APOP time stamp, angle brackets included
    QString FQuitRefusal;
};
