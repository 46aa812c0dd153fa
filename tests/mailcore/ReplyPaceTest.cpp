// The pace message data and lists must keep: a stream that brings the floor's bytes over each
// TimeOut is never cut, however the server cuts its writes; one that drips is cut within two
// TimeOuts; and the time a client's own rate limit holds it back is not the server's.
#include "ScriptedServer.h"
#include "TestLineClient.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Text lines of 48 letters until at least `size` bytes.
QByteArray Body(int size) {
    QByteArray body;
    while (body.size() < size)
        body += QByteArray(48, 'p') + "\r\n";
    return body;
}

// `windowBytes` a TimeOut of a second, the stream at half as much again in writes of `write`
// bytes, for four and a half TimeOuts. For the segments a window's share is 1.2 writes: a rule
// that restarts a window once its share is in and drops the rest needs two writes a window,
// and two writes take 1.1 windows, so it cuts the stream in its second window.
struct SteadyRow {
    const char* name;
    int write;
    int windowBytes;
};

void PrintTo(const SteadyRow& row, std::ostream* os) {
    *os << row.name;
}

class SteadyStream : public testing::TestWithParam<SteadyRow> {};

TEST_P(SteadyStream, IsNeverCutWhateverItsWriteSize) {
    constexpr int TimeOut = 1000;
    const SteadyRow row = GetParam();
    const int rate = row.windowBytes * 3 / 2;
    const QByteArray data(rate * 9 / 2, 's');
    ScriptStep stream{{}, data, {row.write}};
    stream.Rate = rate;
    ScriptedServer server({stream});
    TclTcpClientConnection connection;
    connection.SetTimeOut(TimeOut);
    connection.Open(QStringLiteral("127.0.0.1"), server.Port());
    connection.BeginPace(row.windowBytes);
    QElapsedTimer took;
    took.start();
    QByteArray received;
    try {
        while (received.size() < data.size())
            connection.ReadData(received);
    } catch (const platform::NetError& e) {
        ADD_FAILURE() << e.Message().toStdString() << " after " << took.elapsed() << " ms, "
                      << received.size() << " bytes";
    }
    EXPECT_EQ(received.size(), data.size());
    EXPECT_GT(took.elapsed(), 4 * TimeOut); // its windows went on
}

INSTANTIATE_TEST_SUITE_P(ReplyPace, SteadyStream,
                         testing::Values(SteadyRow{"Bytes", 1, 100},
                                         SteadyRow{"Segments536", 536, 643},
                                         SteadyRow{"Segments1460", 1460, 1752}),
                         [](const testing::TestParamInfo<SteadyRow>& info) {
                             return std::string(info.param.name);
                         });

// The line client at its own floor, with a TimeOut of a second: message data a byte at a time
// at half as much again as the floor is taken whole, however long it takes; at a tenth of the
// floor it is cut within two TimeOuts, as a time-out, without QUIT.
struct FloorRow {
    const char* name;
    int rate; // bytes a second
    bool cut;
};

void PrintTo(const FloorRow& row, std::ostream* os) {
    *os << row.name;
}

class FloorOfTheLineClient : public testing::TestWithParam<FloorRow> {};

TEST_P(FloorOfTheLineClient, HoldsMessageDataToTheFloor) {
    constexpr int TimeOut = 1000;
    const FloorRow row = GetParam();
    const QByteArray body = row.cut ? Body(100) : Body(int(TclTcpCommandClient::MinReplyRate) * 7);
    ScriptStep reply{"RETR 1", "+OK\r\n" + body + ".\r\n", {5, 1}};
    reply.Rate = row.rate;
    ScriptedServer server({Greeting(), reply, Quit()});
    TestLineClient client;
    client.SetPort(server.Port());
    client.SetTimeOut(TimeOut);
    client.Open();
    QElapsedTimer took;
    took.start();
    try {
        client.SendCommandSync(QStringLiteral("RETR 1"), {10});
        client.WaitMultipleLines(0);
        EXPECT_FALSE(row.cut) << "not cut, after " << took.elapsed() << " ms";
        EXPECT_EQ(client.ResponseText().toLatin1() + "\r\n", body);
        EXPECT_GT(took.elapsed(), 4 * TimeOut);
    } catch (const EclSocketError& e) {
        EXPECT_TRUE(row.cut) << e.Message().toStdString() << " after " << took.elapsed() << " ms";
        EXPECT_EQ(e.ErrorCode(), -1) << e.Message().toStdString();
        EXPECT_GE(took.elapsed(), TimeOut * 9 / 10); // timers may fire 5% early
        EXPECT_LT(took.elapsed(), 2 * TimeOut);
    }
    client.Close();
    if (row.cut) {
        ASSERT_TRUE(PumpUntil([&] { return server.PeerClosed(); }));
        EXPECT_FALSE(server.Received().contains("QUIT"));
    } else {
        EXPECT_TRUE(server.Done());
        EXPECT_TRUE(server.Mismatches().isEmpty()) << server.Mismatches().join('\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(ReplyPace, FloorOfTheLineClient,
                         testing::Values(FloorRow{"HalfAgainTheFloor", 150, false},
                                         FloorRow{"ATenthOfTheFloor", 10, true}),
                         [](const testing::TestParamInfo<FloorRow>& info) {
                             return std::string(info.param.name);
                         });

// A client that holds itself to 20 bytes a second, a fifth of the floor, reads a message the
// server sent at once, ten bytes a read and half a second's hold after each; the closing line
// follows while the client still has half a second of waiting in hand. Its own holds are not
// the server's: counted as the server's time, they would have used the message's pace up two
// seconds before that line came.
TEST(ReplyPace, AThrottledClientIsNotCut) {
    constexpr int TimeOut = 1000;
    const QByteArray body = "Subject: held\r\n\r\n" + QByteArray(36, 'h') + "\r\n";
    ASSERT_EQ(body.size(), 55);
    ScriptedServer server(
        {Greeting(), {"RETR 1", "+OK\r\n" + body}, {{}, ".\r\n", {}, 3900}, Quit()});
    TestLineClient client;
    client.SetPort(server.Port());
    client.SetTimeOut(TimeOut);
    client.SetBatchSize(10);
    client.SetBitsPerSec(160);
    client.Open();
    QElapsedTimer took;
    took.start();
    try {
        client.SendCommandSync(QStringLiteral("RETR 1"), {10});
        client.WaitMultipleLines(0);
    } catch (const EclSocketError& e) {
        ADD_FAILURE() << e.Message().toStdString() << " after " << took.elapsed() << " ms";
    }
    EXPECT_EQ(client.ResponseText().toLatin1() + "\r\n", body);
    EXPECT_GT(took.elapsed(), 3 * TimeOut); // the client's own holds
    client.Close();
    EXPECT_TRUE(server.Mismatches().isEmpty()) << server.Mismatches().join('\n').toStdString();
}

} // namespace
