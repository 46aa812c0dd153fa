/*
 * Runs scripted peers for network tests on 127.0.0.1. Bytes a connection receives are split into
 * lines and queued. Advance matches queued lines against the steps in order and turns each step's
 * reply into timed Actions. Pump drains those Actions, waiting on single-shot timers for delays
 * and rate schedules, while FPumping keeps a second call from jumping the queue.
 * ScriptedSocksRelay parses a SOCKS4, 4a or 5 handshake stage by stage, then relays bytes to the
 * server's port. The free functions build the common POP3 steps and run the event loop.
 */
#include "ScriptedServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <stdexcept>

// ---------------------------------------------------------------------------------------------

ScriptedServer::ScriptedServer(QList<ScriptStep> steps, QObject* parent)
    : QTcpServer(parent), FSteps(std::move(steps)) {
    // Port 0 lets the system pick a free port, read back through Port(); a server that cannot
    // listen throws, since no test could run against it.
    if (!listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the scripted server cannot listen");
}

void ScriptedServer::SetTls(const TestCertificate& certificate, bool implicit) {
    FTls = true;
    FImplicitTls = implicit;
    FCertificate = certificate.Certificate;
    FKey = certificate.Key;
}

// FPumping counts as unfinished because a delay or schedule timer may still be waiting to send the
// front Action.
bool ScriptedServer::Done() const {
    return FStep >= FSteps.size() && FActions.isEmpty() && !FPumping;
}

// Each new connection replaces FSocket and resets the line buffer and the closed flag, but the
// step index goes on, so a reconnecting client continues the script where it left off.
void ScriptedServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    ++FConnections;
    FSocket = socket;
    FPartial.clear();
    FPeerClosed = false;
    if (FTls)
        PrepareTls(socket);
    connect(socket, &QIODevice::readyRead, this, &ScriptedServer::OnReadyRead);
    connect(socket, &QIODevice::bytesWritten, this, &ScriptedServer::Pump);
    // Only the current socket's disconnect sets FPeerClosed, so an older connection closing late
    // cannot mark a newer one as closed.
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        if (socket == FSocket)
            FPeerClosed = true;
    });
    if (FTls && FImplicitTls)
        socket->startServerEncryption();
    // Advance runs at once so that leading steps with an empty Expect, such as a greeting, go out
    // on connect.
    Advance();
}

void ScriptedServer::PrepareTls(QSslSocket* socket) {
    socket->setLocalCertificate(FCertificate);
    socket->setPrivateKey(FKey);
    // QueryPeer asks for the client's certificate without failing the handshake over it.
    socket->setPeerVerifyMode(RequestClientCertificate ? QSslSocket::QueryPeer
                                                       : QSslSocket::VerifyNone);
    connect(socket, &QSslSocket::encrypted, this,
            [this, socket] { ClientCertificate = socket->peerCertificate(); });
}

// A line ends at LF, and one trailing CR is dropped, so "A\r\n" and "A\n" both give "A" while a CR
// inside a line stays; an unfinished tail waits in FPartial for the next read.
void ScriptedServer::OnReadyRead() {
    if (!FSocket)
        return;
    const QByteArray data = FSocket->readAll();
    FReceivedBytes += data;
    FPartial += data;
    qsizetype lf;
    while ((lf = FPartial.indexOf('\n')) >= 0) {
        QByteArray line = FPartial.left(lf);
        if (line.endsWith('\r'))
            line.chop(1);
        FPartial.remove(0, lf + 1);
        FReceived.append(line);
        // Lines that arrive after the last step are only recorded, never matched.
        if (FStep < FSteps.size())
            FPending.append(line);
    }
    Advance();
}

void ScriptedServer::Advance() {
    while (FStep < FSteps.size()) {
        const ScriptStep& step = FSteps[FStep];
        // SkipTo drops lines until one equals Expect; if none does yet, FPending empties and the
        // check below waits for more.
        if (step.SkipTo) {
            while (!FPending.isEmpty() && FPending.first() != step.Expect)
                FPending.removeFirst();
        }
        if (!step.Expect.isEmpty()) {
            if (FPending.isEmpty())
                break;
            const QByteArray line = FPending.takeFirst();
            // A mismatch is recorded but the step still replies, so a test sees it in Mismatches
            // instead of hanging.
            if (line != step.Expect && step.Expect != "*")
                FMismatches.append(
                    QStringLiteral("step %1: expected \"%2\", received \"%3\"")
                        .arg(FStep)
                        .arg(QString::fromLatin1(step.Expect), QString::fromLatin1(line)));
        }
        // Without a DelayMs, pieces after the first are still 2 ms apart, so each tends to reach
        // the client in its own read.
        const int gap = step.DelayMs > 0 ? step.DelayMs : 2;
        if (step.Endless) {
            FActions.append({step.Reply, step.DelayMs, false, false, true});
        } else if (step.Chunks.isEmpty()) {
            FActions.append({step.Reply, step.DelayMs});
        } else {
            qsizetype pos = 0;
            int index = 0;
            // The last chunk size repeats; with Chunks {5, 1} the reply "+OK\r\nab" goes as
            // "+OK\r\n", "a", "b"; qMax keeps a zero or negative size from looping forever.
            while (pos < step.Reply.size()) {
                const int size =
                    qMax(1, step.Chunks[qMin<qsizetype>(index, step.Chunks.size() - 1)]);
                Action piece{step.Reply.mid(pos, size), index == 0 ? step.DelayMs : gap};
                // On a rate schedule each piece is due pos * 1000 / Rate ms after the first: at
                // 150 bytes a second, the piece starting at byte 300 is due at 2000 ms.
                if (step.Rate > 0) {
                    piece.DelayMs = index == 0 ? step.DelayMs : 0;
                    piece.DueMs = pos * 1000 / step.Rate;
                    piece.StartsRun = index == 0;
                }
                FActions.append(piece);
                pos += size;
                ++index;
            }
        }
        // Close and StartTls ride on an empty Action of their own, so they take effect only after
        // every piece of the reply.
        if (step.Close || step.StartTls)
            FActions.append({{}, 0, step.Close, step.StartTls});
        ++FStep;
    }
    if (FStep >= FSteps.size())
        FPending.clear();
    // Pump may return at once while a timer is pending; the timer callback and bytesWritten resume
    // it.
    Pump();
}

void ScriptedServer::Pump() {
    // While FPumping is set, calls from readyRead or bytesWritten return at once, so only the
    // pending timer advances the queue and the order of sends holds.
    while (!FPumping && !FActions.isEmpty() && FSocket) {
        Action& action = FActions.first();
        if (action.DelayMs > 0) {
            FPumping = true;
            QTimer::singleShot(action.DelayMs, this, [this] {
                FPumping = false;
                if (!FActions.isEmpty())
                    FActions.first().DelayMs = 0;
                Pump();
            });
            return;
        }
        // The schedule starts when the first piece is actually reached, after its DelayMs, not
        // when Advance queued it.
        if (action.StartsRun) {
            action.StartsRun = false;
            FRun.start();
        }
        // Dues are measured from FRun, so a late timer shortens the next wait rather than shifting
        // every later piece.
        if (action.DueMs > 0 && FRun.elapsed() < action.DueMs) {
            FPumping = true;
            QTimer::singleShot(int(action.DueMs - FRun.elapsed()), Qt::PreciseTimer, this, [this] {
                FPumping = false;
                Pump();
            });
            return;
        }
        // The endless Action stays at the front, so nothing queued after it ever runs;
        // bytesWritten calls Pump again to refill below 64 KiB.
        if (action.Endless) {
            // Never taken: kept topped up a little ahead of the socket while the client reads.
            while (FSocket->state() == QAbstractSocket::ConnectedState &&
                   FSocket->bytesToWrite() < 65536 && !action.Bytes.isEmpty()) {
                FSocket->write(action.Bytes);
                FEndlessSent += action.Bytes.size();
                // At EndlessCap the queue is dropped and the connection closed, which ends the
                // flood.
                if (FEndlessSent >= EndlessCap) {
                    FActions.clear();
                    FSocket->disconnectFromHost();
                    return;
                }
            }
            return;
        }
        const Action a = FActions.takeFirst();
        if (!a.Bytes.isEmpty()) {
            FSocket->write(a.Bytes);
            // flush hands the piece to the system now, before the next Action is considered.
            FSocket->flush();
        }
        if (a.StartTls) {
            // TLS begins only after the plain reply announcing it has been written.
            PrepareTls(FSocket);
            FSocket->startServerEncryption();
        }
        if (a.Close)
            FSocket->disconnectFromHost();
    }
}

// ---------------------------------------------------------------------------------------------

ScriptedSocksRelay::ScriptedSocksRelay(quint16 upstreamPort, QObject* parent)
    : QTcpServer(parent), FUpstreamPort(upstreamPort) {
    if (!listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("the SOCKS relay cannot listen");
}

void ScriptedSocksRelay::RequirePassword(const QByteArray& user, const QByteArray& password) {
    FNeedPassword = true;
    FRequiredUser = user;
    FRequiredPassword = password;
}

// One client at a time: before Relaying, bytes feed Handshake and the parser; after, they go
// straight upstream.
void ScriptedSocksRelay::incomingConnection(qintptr descriptor) {
    auto* client = new QTcpSocket(this);
    if (!client->setSocketDescriptor(descriptor)) {
        delete client;
        return;
    }
    FClient = client;
    connect(client, &QIODevice::readyRead, this, [this] {
        const QByteArray data = FClient->readAll();
        if (Relaying) {
            if (FUpstream)
                FUpstream->write(data);
            return;
        }
        Handshake += data;
        FBuffer += data;
        Parse();
    });
    connect(client, &QAbstractSocket::disconnected, this, [this] {
        if (FUpstream)
            FUpstream->disconnectFromHost();
    });
}

void ScriptedSocksRelay::Fail(const QString& text) {
    Error = text;
    if (FClient)
        FClient->disconnectFromHost();
}

// Reads a byte as unsigned, so values from 0x80 up are not negative.
static int Byte(const QByteArray& b, qsizetype i) {
    return static_cast<quint8>(b[i]);
}

// Stages: 0 reads the version, 10 is a SOCKS4 request, 1 the SOCKS5 greeting, 2 the password
// exchange, 3 the SOCKS5 request, 99 done. Returning false leaves FBuffer as it is, so the next
// read parses again with more bytes.
bool ScriptedSocksRelay::Parse() {
    if (FBuffer.isEmpty())
        return false;
    if (FStage == 0) {
        Version = Byte(FBuffer, 0);
        if (Version != 4 && Version != 5) {
            Fail(QStringLiteral("unknown SOCKS version %1").arg(Version));
            return true;
        }
        FStage = Version == 4 ? 10 : 1;
    }
    QByteArray reply;
    if (FStage == 10) { // SOCKS4 request: VN CD DSTPORT DSTIP USERID NUL [NAME NUL]
        // Nine bytes are the least a SOCKS4 request can be: version, command, two port bytes, four
        // address bytes and the user ID's closing NUL.
        if (FBuffer.size() < 9)
            return false;
        const qsizetype userEnd = FBuffer.indexOf('\0', 8);
        if (userEnd < 0)
            return false;
        TargetPort = Byte(FBuffer, 2) << 8 | Byte(FBuffer, 3);
        const quint32 ip = quint32(Byte(FBuffer, 4)) << 24 | Byte(FBuffer, 5) << 16 |
                           Byte(FBuffer, 6) << 8 | Byte(FBuffer, 7);
        UserId = FBuffer.mid(8, userEnd - 8);
        // An address of 0.0.0.x with x not zero marks SOCKS4a: a host name follows the user ID and
        // ends at a second NUL.
        if (ip > 0 && ip < 256) {
            const qsizetype nameEnd = FBuffer.indexOf('\0', userEnd + 1);
            if (nameEnd < 0)
                return false;
            AddressType = 3;
            TargetName = FBuffer.mid(userEnd + 1, nameEnd - userEnd - 1);
            FBuffer.remove(0, nameEnd + 1);
        } else {
            AddressType = 1;
            TargetAddress = QHostAddress(ip);
            FBuffer.remove(0, userEnd + 1);
        }
        // 0x5A is the SOCKS4 grant code; RefuseWith replaces it.
        reply = QByteArray("\x00\x5A\0\0\0\0\0\0", 8);
        if (RefuseWith)
            reply[1] = static_cast<char>(RefuseWith);
    } else if (FStage == 1) { // SOCKS5 greeting
        // Greeting layout: version, method count, then that many method bytes.
        if (FBuffer.size() < 2 || FBuffer.size() < 2 + Byte(FBuffer, 1))
            return false;
        for (int i = 0; i < Byte(FBuffer, 1); ++i)
            Methods.append(Byte(FBuffer, 2 + i));
        FBuffer.remove(0, 2 + Byte(FBuffer, 1));
        // With a password required only method 2 is accepted, otherwise only 0; 0xFF tells the
        // client none fits.
        const int method =
            FNeedPassword ? (Methods.contains(2) ? 2 : 0xFF) : (Methods.contains(0) ? 0 : 0xFF);
        FClient->write(QByteArray("\x05", 1) + char(method));
        if (method == 0xFF) {
            Fail(QStringLiteral("no acceptable method"));
            return true;
        }
        FStage = method == 2 ? 2 : 3;
        // Parsing goes on at once with whatever the client sent right after the greeting.
        return Parse();
    } else if (FStage == 2) { // RFC 1929
        if (FBuffer.size() < 2)
            return false;
        const int ulen = Byte(FBuffer, 1);
        if (FBuffer.size() < 2 + ulen + 1)
            return false;
        const int plen = Byte(FBuffer, 2 + ulen);
        if (FBuffer.size() < 3 + ulen + plen)
            return false;
        UserName = FBuffer.mid(2, ulen);
        Password = FBuffer.mid(3 + ulen, plen);
        FBuffer.remove(0, 3 + ulen + plen);
        const bool ok = UserName == FRequiredUser && Password == FRequiredPassword;
        FClient->write(QByteArray(ok ? "\x01\x00" : "\x01\x01", 2));
        if (!ok) {
            Fail(QStringLiteral("authentication failed"));
            return true;
        }
        FStage = 3;
        return Parse();
    } else if (FStage == 3) { // SOCKS5 request
        // Request layout: version, command, reserved, ATYP, address, two port bytes; five bytes
        // are needed because a name's length sits at offset 4. For the name "mx", addrEnd is 5 + 2
        // = 7 and the port is bytes 7 and 8.
        if (FBuffer.size() < 5)
            return false;
        AddressType = Byte(FBuffer, 3);
        qsizetype addrEnd;
        if (AddressType == 1) {
            addrEnd = 4 + 4;
        } else if (AddressType == 4) {
            addrEnd = 4 + 16;
        } else if (AddressType == 3) {
            addrEnd = 5 + Byte(FBuffer, 4);
        } else {
            Fail(QStringLiteral("bad address type"));
            return true;
        }
        if (FBuffer.size() < addrEnd + 2)
            return false;
        if (AddressType == 1)
            TargetAddress = QHostAddress(quint32(Byte(FBuffer, 4)) << 24 | Byte(FBuffer, 5) << 16 |
                                         Byte(FBuffer, 6) << 8 | Byte(FBuffer, 7));
        else if (AddressType == 4)
            TargetAddress = QHostAddress(reinterpret_cast<const quint8*>(FBuffer.constData() + 4));
        else
            TargetName = FBuffer.mid(5, Byte(FBuffer, 4));
        TargetPort = Byte(FBuffer, addrEnd) << 8 | Byte(FBuffer, addrEnd + 1);
        FBuffer.remove(0, addrEnd + 2);
        // A bound address given as a name, so the client must read the variable form.
        reply = QByteArray("\x05\x00\x00\x03\x09localhost\x00\x00", 4 + 1 + 9 + 2);
        if (RefuseWith)
            reply[1] = static_cast<char>(RefuseWith);
    } else {
        return true;
    }

    if (RefuseWith) {
        FClient->write(reply);
        Fail(QStringLiteral("refused as scripted"));
        return true;
    }
    // The grant is sent only once upstream has connected, and bytes that came after the request
    // are forwarded then.
    auto* upstream = new QTcpSocket(this);
    FUpstream = upstream;
    connect(upstream, &QAbstractSocket::connected, this, [this, reply] {
        Relaying = true;
        FClient->write(reply);
        if (!FBuffer.isEmpty())
            FUpstream->write(FBuffer);
        FBuffer.clear();
    });
    connect(upstream, &QIODevice::readyRead, this, [this] {
        if (FClient)
            FClient->write(FUpstream->readAll());
    });
    connect(upstream, &QAbstractSocket::disconnected, this, [this] {
        if (FClient)
            FClient->disconnectFromHost();
    });
    upstream->connectToHost(QHostAddress::LocalHost, FUpstreamPort);
    // Stage 99 makes later Parse calls do nothing; bytes arriving before upstream connects wait in
    // FBuffer.
    FStage = 99;
    return true;
}

// ---------------------------------------------------------------------------------------------

ScriptStep Greeting(const QByteArray& text) {
    // An empty Expect makes this the step sent as soon as the client connects.
    return {{}, text + "\r\n"};
}

ScriptStep Capabilities(bool pipelining) {
    return {"CAPA", "+OK Capability list follows\r\nTOP\r\nUSER\r\n" +
                        QByteArray(pipelining ? "PIPELINING\r\n" : "") + "UIDL\r\n.\r\n"};
}

ScriptStep Sizes(const QList<QByteArray>& messages) {
    QByteArray list = "+OK\r\n";
    for (qsizetype i = 0; i < messages.size(); ++i)
        list += QByteArray::number(i + 1) + ' ' + QByteArray::number(messages[i].size()) + "\r\n";
    return {"LIST", list + ".\r\n"};
}

ScriptStep Quit() {
    return {"QUIT", "+OK bye\r\n", {}, 0, true};
}

// All pieces but the last are the filler's size, and Rate spaces them gapMs apart: a 10-byte
// filler at 100 ms gives 100 bytes a second, piece k due at 100k ms. A 7-byte filler at 300 ms
// gives Rate 23, so piece 1 is due at 7000 / 23 = 304 ms.
ScriptStep HeldReply(const QByteArray& expect, const QByteArray& filler, const QByteArray& last,
                     int gapMs, int count) {
    QList<int> pieces(count, int(filler.size()));
    pieces.append(int(last.size()));
    ScriptStep step{expect, filler.repeated(count) + last, pieces};
    step.Rate = int(filler.size() * 1000 / gapMs);
    return step;
}

QList<QByteArray> Lines(std::initializer_list<const char*> texts) {
    QList<QByteArray> lines;
    for (const char* t : texts)
        lines.append(QByteArray(t));
    return lines;
}

void Pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// done is checked before each wait; a pass waits at most 50 ms for events, so the deadline is
// checked at least that often.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}
