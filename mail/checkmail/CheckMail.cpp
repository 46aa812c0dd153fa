// Check mail: the new messages of the account's maildrop are retrieved into the store and,
// unless the account leaves them there, deleted on the server.
//
// No message is ever lost: an item is added only with the bytes of a RETR that succeeded, and
// the store reaches the disk (written whole) before QUIT, which is when the server commits its
// deletions. A run that ends before that (a dropped connection, Stop cutting a slow reply, a
// store that cannot be written, the program killed) sends no QUIT, so the server keeps every
// message; the next run finds the stored ones by their identifiers and bytes and stores none
// twice. A server that answers QUIT with -ERR has not committed its deletions: the run says so.
#include "Progress.h"
#include "account/AccountTimeOut.h"
#include "window/MailWindow.h"

#include "Application.h"
#include "Dialogs.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTabWidget>
#include <QTimer>

using platform::Dialogs;

namespace {
// After Stop, the message in hand may still arrive within this time; then the connection is
// cut (without QUIT, so the server keeps every message).
constexpr int kStopGraceMs = 150;
// While messages arrive, the list and folder counts are brought up to date this often.
constexpr int kListRefreshMs = 500;
// The store's new file takes the messages retrieved so far this often: its writer keeps pace,
// and little is left to write once the last message is in.
constexpr int kStoreFillMs = 10;
// What may be in flight at once with a server that takes commands ahead of its replies: the
// expected bytes of the messages asked for, and the commands.
constexpr qint64 kAheadBytes = 2 * 1024 * 1024;
constexpr int kAheadCommands = 128; // DELEs whose replies are still to be read count too
// The POP3 client's wait limit when the account sets none.
constexpr int kPop3TimeOutMs = 60000;

// The refused messages a run names one by one; the rest are counted.
constexpr int kRefusedNamed = 10;
// What a server's reply may take of an error box.
constexpr int kServerTextMax = 200;

// The default error box's text: a full stop is added after a text that ends in a character
// above "." in code order.
QString Sentence(QString text) {
    if (!text.isEmpty() && text.back() > u'.')
        text += u'.';
    return text;
}
QString ErrorText(const std::exception& e) {
    return Sentence(QString::fromUtf8(e.what()));
}

// A server's reply as one line of bounded length.
QString ServerText(const QString& reply) {
    QString text = reply.left(kServerTextMax);
    for (QChar& c : text)
        if (c < u' ')
            c = u' ';
    if (reply.size() > kServerTextMax)
        text += QStringLiteral("...");
    return text;
}

struct TRefused {
    int Number;
    QString UID;
    QString Reply;
};

QString RefusedText(const QList<TRefused>& refused) {
    QString text = refused.size() == 1
                       ? QStringLiteral("The server refused to send 1 message; it stays on the "
                                        "server, and the next check tries it again:")
                       : QStringLiteral("The server refused to send %1 messages; they stay on the "
                                        "server, and the next check tries them again:")
                             .arg(refused.size());
    for (qsizetype i = 0; i < refused.size() && i < kRefusedNamed; ++i)
        text += QStringLiteral("\nmessage %1 (%2): %3")
                    .arg(refused[i].Number)
                    .arg(refused[i].UID, ServerText(refused[i].Reply));
    if (refused.size() > kRefusedNamed)
        text += QStringLiteral("\nand %1 more").arg(refused.size() - kRefusedNamed);
    return text;
}
} // namespace

void TMainForm::CheckMailBtnClick() {
    if (PageControl1->currentIndex() != 0)
        PageControl1->setCurrentIndex(0);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        RetrieveMessages();
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        Dialogs::ShowError(ErrorText(e));
        return;
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
}

void TMainForm::ReceiveMessage1Click() {
    CheckMailBtnClick();
}

void TMainForm::ProgressStop() {
    FIsStop = true;
    if (!FCheckingMail)
        return;
    // Stop ends the run after the message in hand; a reply that does not come in time (a slow
    // or stalled server resets the idle time-out with every byte) is cut off.
    QTimer::singleShot(kStopGraceMs, this, [this, run = FCheckMailRun] {
        // While the messages are stored no reply is awaited, and QUIT is still to come.
        if (!FCheckingMail || run != FCheckMailRun || FStoringRetrieved)
            return;
        FStopCut = true;
        // Never the polite end here: QUIT would commit deletions the store may not hold yet.
        if (clPOP3->Active())
            clPOP3->Connection()->Close();
        else
            clPOP3->Close(); // still connecting: also ends a name look-up
    });
}

void TMainForm::RetrieveMessages() {
    if (clPOP3->Active() || FCheckingMail)
        return;
    FCheckingMail = true;
    ++FCheckMailRun;
    setEnabled(false);
    // The list and the folder counts follow the store now and then, not with every change.
    auto listChanged = std::exchange(FMessageList->OnMessageChanged, nullptr);
    struct End {
        TMainForm* form;
        std::function<void(TclMailMessageList*)>& listChanged;
        ~End() {
            form->FMessageList->OnMessageChanged = std::move(listChanged);
            form->FProgress->hide();
            form->setEnabled(true);
            form->FCheckingMail = false;
        }
    } end{this, listChanged};

    FProgress->RetrProgress(1);
    FIsStop = false;
    FStopCut = false;

    std::exception_ptr error;
    bool storeChanged = false; // items added or filled, or messages deleted on the server
    bool deleted = false;      // DELEs sent
    QList<TRefused> refused;   // RETRs the server answered with -ERR
    {
        // The store is written once, below, not with every message; its new file is filled as
        // messages arrive, so that little is left to wait for before QUIT.
        TStoreBatch batch(this);
        TclMailMessageAppender written(*FMessageList, GetMessagesFileName());
        try {
            clPOP3->SetServer(FAccounts->POP3Server);
            clPOP3->SetUserName(FAccounts->POP3User);
            clPOP3->SetPassword(FAccounts->POP3Password);
            clPOP3->SetPort(FAccounts->POP3Port);
            clPOP3->SetUseTLS(FAccounts->POP3UseSSL ? ctAutomatic : ctNone);
            clPOP3->SetUseSasl(false);
            clPOP3->SetTimeOut(AccountTimeOutMs(*FAccounts, kPop3TimeOutMs));
            clPOP3->Open();
            clPOP3->SetMailMessage(MessageParser);

            // Each identifier with the message number of its own line: a line the client
            // skipped never shifts a later identifier onto another message.
            QStringList uids;
            QList<int> numbers;
            clPOP3->GetUIDList(uids, numbers);
            FProgress->SetupProgress(clPOP3->MessageCount());

            // The store's items by identifier, in store order.
            QHash<QString, QList<TclMailMessageItem*>> known;
            for (int i = 0; i < FMessageList->Count(); ++i)
                known[FMessageList->Items(i)->UID()].append(FMessageList->Items(i));
            const bool deleting = !FAccounts->LeaveMessage;

            // An identifier says nothing for sure: a server may give it to a new message once
            // the old one is gone, and one that makes it from the content gives it to each
            // copy. So a message is deleted only when an item holds its very bytes: with
            // deletion every message is retrieved, and one that an item of its identifier
            // already holds (a run that ended before QUIT left it on the server) is deleted
            // without being stored twice. Each item stands for one message of the run.
            QSet<const TclMailMessageItem*> matched;
            // Leaving mail on the server, a stored identifier is taken as its message, and one
            // listed twice is taken once: nothing is deleted, so nothing is lost by that. Items
            // without lines do not count: one may stand for a retrieval that failed (earlier
            // versions stored such items), and an empty message is cheap to take again.
            QSet<QString> listed;
            auto wanted = [&](qsizetype k) {
                if (deleting)
                    return true;
                if (listed.contains(uids[k]))
                    return false;
                const auto items = known.constFind(uids[k]);
                if (items != known.cend())
                    for (const TclMailMessageItem* item : *items)
                        if (!item->MailMessage().isEmpty())
                            return false;
                return true;
            };

            // A retrieved message into its item: the item that holds these very bytes (nothing
            // to store; for an empty message, an item without lines), else one of its
            // identifier without lines (an earlier failed retrieval), else a new one. Either
            // way the item then holds the message, which may be deleted. The store's new file
            // is filled now and then, not with every message.
            QElapsedTimer refreshed, filled;
            refreshed.start();
            filled.start();
            auto take = [&](qsizetype k) {
                const TclLines& lines = clPOP3->Response();
                QList<TclMailMessageItem*>& items = known[uids[k]];
                TclMailMessageItem* item = nullptr;
                for (TclMailMessageItem* i : std::as_const(items))
                    if (!matched.contains(i) && i->MailMessage() == lines) {
                        item = i;
                        break;
                    }
                if (!item) {
                    for (TclMailMessageItem* i : std::as_const(items))
                        if (!matched.contains(i) && i->MailMessage().isEmpty()) {
                            item = i;
                            break;
                        }
                    if (!item) {
                        item = FMessageList->Add();
                        item->SetStatus(msInbox);
                        item->SetUID(uids[k]);
                        items.append(item);
                    }
                    item->SetMailMessage(lines);
                    storeChanged = true;
                    if (!FMessagesUnreadable && filled.elapsed() >= kStoreFillMs) {
                        written.WriteNewItems();
                        filled.restart();
                    }
                }
                matched.insert(item);
                return item;
            };
            auto stepped = [&] {
                if (storeChanged && refreshed.elapsed() >= kListRefreshMs) {
                    MessageListChanged();
                    refreshed.restart();
                }
                FProgress->StepProgress();
            };

            // The first message goes one command at a time; from the second command on, a
            // server that takes commands ahead of their replies (asked once) gets several RETRs
            // in flight within a window of bytes, each DELE as soon as its message is held
            // (never before), the replies coming in order. Any other server gets each command
            // after the reply to the one before. Stop sends nothing new but the DELEs of the
            // messages still arriving.
            bool asked = false, ahead = false, sent = false;
            auto maySend = [&] {
                if (sent && !asked) {
                    clPOP3->FinishAhead();
                    ahead = clPOP3->Pipelining();
                    asked = true;
                }
                sent = true;
                if (ahead)
                    return clPOP3->AheadBytes() < kAheadBytes && clPOP3->Ahead() < kAheadCommands;
                clPOP3->FinishAhead();
                return true;
            };
            QList<qsizetype> flights; // the listed messages whose RETRs are out, oldest first
            qsizetype next = 0;
            auto fill = [&] {
                for (; next < uids.size() && !FIsStop; ++next) {
                    if (!wanted(next)) {
                        stepped();
                        continue;
                    }
                    if ((!ahead && !flights.isEmpty()) || !maySend())
                        return;
                    clPOP3->RetrieveAhead(numbers[next]);
                    flights.append(next);
                    listed.insert(uids[next]);
                }
            };
            fill();
            while (!flights.isEmpty()) {
                const qsizetype k = flights.takeFirst();
                // The bytes only: a message is parsed when it is shown, so one the parser
                // refuses is kept as received, and retrieval writes no attachment files.
                try {
                    clPOP3->RetrieveNext(nullptr);
                } catch (const EclMessageRefused& e) {
                    // One message the server will not give (unreadable, locked) holds up none
                    // behind it: it stays on the server, and the run names it at its end.
                    refused.append({numbers[k], uids[k], e.Message()});
                    stepped();
                    fill();
                    continue;
                }
                take(k);
                if (deleting) {
                    maySend(); // a DELE goes out whatever the window holds
                    clPOP3->DeleteAhead(numbers[k]);
                    storeChanged = true;
                    deleted = true;
                }
                stepped();
                fill();
            }
            clPOP3->FinishAhead();
        } catch (...) {
            error = std::current_exception();
        }
        // What came since the store's new file was last filled goes to the disk while the
        // list catches up.
        if (storeChanged && !FMessagesUnreadable) {
            try {
                written.WriteNewItems();
            } catch (...) {
                if (!error)
                    error = std::current_exception();
            }
        }
        if (storeChanged)
            MessageListChanged();

        // The store on disk before QUIT: the server commits its deletions only then.
        bool stored = !storeChanged;
        if (storeChanged) {
            try {
                StoreMessages(written);
                stored = true;
            } catch (...) {
                if (!error)
                    error = std::current_exception();
            }
        }
        try {
            if (stored)
                clPOP3->Close(); // QUIT when the session is still sound
            else
                clPOP3->Connection()->Close(); // no QUIT: the server keeps every message
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
    }

    // What the user is told at the end: the run's error, what the server refused to send, and
    // deletions the server did not commit. What Stop cut off is no error.
    QStringList notes;
    if (!refused.isEmpty())
        notes.append(RefusedText(refused));
    if (deleted && !clPOP3->QuitRefusal().isEmpty())
        notes.append(
            QStringLiteral("The server did not confirm the end of the session (%1): the messages "
                           "it was asked to delete stay on the server. They are stored, and the "
                           "next check does not store them again.")
                .arg(ServerText(clPOP3->QuitRefusal())));
    if (error && !FStopCut) {
        if (notes.isEmpty())
            std::rethrow_exception(error);
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            notes.prepend(ErrorText(e));
        }
    }
    if (!notes.isEmpty())
        throw EclException(notes.join(QStringLiteral("\n\n")));
}

void TMainForm::clPOP3VerifyServer(QObject* sender, TclCertificate* certificate,
                                   const QString& statusText, int, bool& verified) {
    if (verified)
        return; // the system trusts it
    // The SMTP control asks the same way, for its own server.
    auto* client = qobject_cast<TclTcpClient*>(sender);
    const QString server = client ? client->Server() : clPOP3->Server();
    // An accepted certificate is remembered for its server; any other one is asked about.
    const QByteArray digest =
        certificate ? certificate->Certificate().digest(QCryptographicHash::Sha256) : QByteArray();
    verified = FPopVerified && !digest.isEmpty() && digest == FPopVerifiedDigest &&
               server == FPopVerifiedServer;
    if (verified)
        return;
    if (Dialogs::MessageDlg(statusText + QStringLiteral("\r\n Do you wish to proceed ?"),
                            platform::MsgIcon::Warning,
                            platform::mbYes | platform::mbNo) != platform::mrYes)
        return;
    verified = true;
    FPopVerified = true;
    FPopVerifiedServer = server;
    FPopVerifiedDigest = digest;
}
