/*
 * Checks the text encoder at two levels. EncodeText64, DecodeText64 and FirstNon8BitChar are
 * tested directly for output length, symbol range, padding bits, early stops and refusal of
 * characters above U+00FF. The TTextEncoder panel is tested through its two buttons, which move
 * text between HostEdit and IPListMemo and report problems as messages recorded by TestEnv. The
 * panel tests build it on a group box of its own. The last test opens the whole window and checks
 * that the Misc page lays the encoder out the first time it is shown.
 */
#include "encoder/TextEncoder.h"
#include "../ShellFixture.h"
#include "TestEnv.h"

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {
// Builds a string with one UTF-16 unit per code, so a test can name exact 8-bit values such as
// 0xFC without going through a literal's encoding.
QString bytesText(std::initializer_list<int> codes) {
    QString s;
    for (int c : codes)
        s += QChar(char16_t(c));
    return s;
}
} // namespace

TEST(EncodeText64, RandomTextsOfAllByteValuesComeBackWhole) {
    // A fixed seed makes the 500 random texts the same on every run, so a failing round can be
    // reproduced by its number.
    QRandomGenerator rng(20261212);
    for (int round = 0; round < 500; ++round) {
        // Lengths run from 0 to 79, which includes the empty text and every remainder of 8n bits
        // against 6-bit symbols.
        const int n = int(rng.bounded(0, 80));
        QString text;
        for (int i = 0; i < n; ++i)
            text += QChar(char16_t(rng.bounded(0, 256)));
        const QString encoded = EncodeText64(text);
        // Each character gives 8 bits and each symbol holds 6, so the length is 8n/6 rounded up;
        // for n = 4 that is (32 + 5) / 6 = 6 symbols.
        ASSERT_EQ(encoded.size(), (8 * n + 5) / 6) << "length " << n;
        for (QChar c : encoded)
            ASSERT_TRUE(c.unicode() > 32 && c.unicode() < 127) << "symbol " << int(c.unicode());
        qsizetype stoppedAt = 0;
        ASSERT_EQ(DecodeText64(encoded, &stoppedAt), text) << "round " << round;
        // -1 in stoppedAt means the whole input was read as symbols.
        EXPECT_EQ(stoppedAt, -1);
    }
}

TEST(EncodeText64, EveryByteValueAndLineBreaksSurvive) {
    QString all;
    for (int c = 0; c < 256; ++c)
        all += QChar(char16_t(c));
    // The trailing CR/LF pairs check that line breaks in the input never appear as raw line breaks
    // in the encoded text.
    all += QStringLiteral("\r\n\r\n");
    const QString encoded = EncodeText64(all);
    EXPECT_FALSE(encoded.contains(u'\n'));
    EXPECT_FALSE(encoded.contains(u'\r'));
    EXPECT_EQ(DecodeText64(encoded), all);
}

TEST(EncodeText64, LengthTable) {
    // Pairs of input length and symbol count; 100 characters are 800 bits, and 800 / 6 rounded up
    // gives 134.
    const std::pair<int, int> table[] = {{0, 0}, {1, 2}, {2, 3}, {3, 4},
                                         {4, 6}, {5, 7}, {6, 8}, {100, 134}};
    for (auto [chars, symbols] : table)
        EXPECT_EQ(EncodeText64(QString(chars, u'a')).size(), symbols) << chars << " characters";
}

TEST(EncodeText64, TheLastSymbolIsFilledWithZeroBits) {
    // 0x00 gives the symbols of 0 and 0; 0xFC gives 63 and 0; 0x03 gives 0 and 48.
    const QString zero = EncodeText64(bytesText({0x00}));
    // 0xFC has its six high bits set, so its first symbol is the highest value and its second is
    // all padding.
    const QString high = EncodeText64(bytesText({0xFC}));
    // 0x03 has only its two low bits set, so the first symbol is zero and the second carries those
    // bits followed by four zero padding bits.
    const QString low = EncodeText64(bytesText({0x03}));
    ASSERT_EQ(zero.size(), 2);
    EXPECT_EQ(zero[0], zero[1]);
    EXPECT_EQ(high[1], zero[0]);
    EXPECT_NE(high[0], zero[0]);
    EXPECT_EQ(low[0], zero[0]);
    EXPECT_NE(low[1], zero[0]);
    // Left-over bits of a partial character are dropped.
    EXPECT_EQ(DecodeText64(zero.left(1)), QString());
}

TEST(DecodeText64, StopsAtTheFirstCharacterThatIsNoSymbol) {
    // Three characters are exactly 24 bits, so the encoding has no partial symbol and the breaker
    // lands right after four symbols.
    const QString first = QStringLiteral("abc"); // 24 bits: four whole symbols
    const QString encoded = EncodeText64(first);
    const QString rest = EncodeText64(QStringLiteral("def"));
    // Each breaker is something that is not a symbol: a space, LF, CRLF, an ASCII character
    // outside the alphabet, and a character above ASCII.
    for (const QString& breaker :
         {QStringLiteral(" "), QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("*"),
          QStringLiteral("\u00E9")}) {
        // Starting at -2 makes sure the decoder writes the position rather than leaving the value
        // alone.
        qsizetype stoppedAt = -2;
        EXPECT_EQ(DecodeText64(encoded + breaker + rest, &stoppedAt), first);
        // The stop position is the index of the first non-symbol, here 4, and the text after it is
        // not decoded.
        EXPECT_EQ(stoppedAt, encoded.size());
    }
    qsizetype stoppedAt = -2;
    // A non-symbol at the very start gives an empty result and position 0.
    EXPECT_EQ(DecodeText64(QStringLiteral(" ") + encoded, &stoppedAt), QString());
    EXPECT_EQ(stoppedAt, 0);
}

TEST(EncodeText64, CharactersAboveU00FFAreRefusedNotNarrowed) {
    const QString text = QStringLiteral("price: 5\u20AC");
    // "price: 5" is eight characters long, so the euro sign is at index 8; é is U+00E9 and fits in
    // 8 bits, so the second call finds nothing and gives -1.
    EXPECT_EQ(FirstNon8BitChar(text), 8);
    EXPECT_EQ(FirstNon8BitChar(QStringLiteral("caf\u00E9")), -1);
    // Encoding throws rather than cutting the character down to its low byte.
    EXPECT_THROW(EncodeText64(text), std::invalid_argument);
}

// The panel's buttons, on a group box of its own.
class EncoderPanelTest : public ::testing::Test {
protected:
    // The panel is built on Box, which is where HostEdit, IPListMemo and the buttons are looked up
    // by object name.
    EncoderPanelTest() : Encoder(new TTextEncoder(&Box)) {}
    // Env is declared before Box, so it is constructed first and destroyed last and is in place
    // for the panel's whole life.
    TestEnv Env;
    QGroupBox Box;
    TTextEncoder* Encoder;
    QPlainTextEdit* HostEdit() { return Box.findChild<QPlainTextEdit*>("HostEdit"); }
    QPlainTextEdit* IPListMemo() { return Box.findChild<QPlainTextEdit*>("IPListMemo"); }
    // Click dereferences the lookup without a check, so it must only be given names of buttons the
    // panel has.
    void Click(const char* name) { Box.findChild<QPushButton*>(name)->click(); }
};

TEST_F(EncoderPanelTest, EncodeThenDecodeMovesTheTextBetweenTheBoxes) {
    ASSERT_NE(HostEdit(), nullptr);
    ASSERT_NE(IPListMemo(), nullptr);
    EXPECT_EQ(Box.title(), "Encoding / Decoding Text");
    EXPECT_EQ(Box.findChild<QPushButton*>("btEncode")->text(), "Enc 64");
    EXPECT_EQ(Box.findChild<QPushButton*>("btDecode")->text(), "Dec 64");

    // The line break and the ö check that the panel encodes the box text as it is, including
    // characters in the 8-bit range.
    HostEdit()->setPlainText(QStringLiteral("Hello\nW\u00F6rld"));
    Click("btEncode");
    // Encoding moves the text: the source box is emptied and the encoded form replaces the memo's
    // content; decoding moves it back the same way.
    EXPECT_EQ(HostEdit()->toPlainText(), QString());
    EXPECT_EQ(IPListMemo()->toPlainText(), EncodeText64(QStringLiteral("Hello\nW\u00F6rld")));
    Click("btDecode");
    EXPECT_EQ(HostEdit()->toPlainText(), QStringLiteral("Hello\nW\u00F6rld"));
    EXPECT_EQ(IPListMemo()->toPlainText(), QString());
    // A successful round trip shows no message at all.
    EXPECT_TRUE(Env.Shown.isEmpty());
}

TEST_F(EncoderPanelTest, DecodingAnEmptyBoxIsRefusedAndChangesNothing) {
    HostEdit()->setPlainText(QStringLiteral("keep me"));
    Click("btDecode");
    // With an empty memo, decoding shows exactly this one message and leaves the host box as it
    // was.
    EXPECT_EQ(Env.ShownTexts(), QStringList{"There is no encoded text to decode."});
    EXPECT_EQ(HostEdit()->toPlainText(), "keep me");
}

TEST_F(EncoderPanelTest, DecodingThatStopsEarlyKeepsTheEncodedTextAndSaysSo) {
    // "abc" encodes to four symbols, so the line break is the fifth character of the memo text.
    const QString encoded = EncodeText64(QStringLiteral("abc")) + QStringLiteral("\n") +
                            EncodeText64(QStringLiteral("def"));
    IPListMemo()->setPlainText(encoded);
    Click("btDecode");
    // When decoding stops early, the memo keeps all of its encoded text and the host box gets only
    // what was decoded before the stop.
    EXPECT_EQ(IPListMemo()->toPlainText(), encoded);
    EXPECT_EQ(HostEdit()->toPlainText(), "abc");
    ASSERT_EQ(Env.Shown.size(), 1);
    // The message counts from 1, so index 4 of the memo text is reported as character 5.
    EXPECT_TRUE(Env.Shown[0].text.contains("character 5")) << Env.Shown[0].text;
    EXPECT_TRUE(Env.Shown[0].text.contains("line break")) << Env.Shown[0].text;
    EXPECT_TRUE(Env.Shown[0].text.contains("kept")) << Env.Shown[0].text;
}

TEST_F(EncoderPanelTest, TextAboveU00FFIsRefusedWithAMessage) {
    IPListMemo()->setPlainText(QStringLiteral("earlier"));
    // The euro sign is above U+00FF, so the encoder refuses the text.
    HostEdit()->setPlainText(QStringLiteral("5 \u20AC"));
    Click("btEncode");
    EXPECT_EQ(HostEdit()->toPlainText(), QStringLiteral("5 \u20AC"));
    EXPECT_EQ(IPListMemo()->toPlainText(), "earlier");
    ASSERT_EQ(Env.Shown.size(), 1);
    // Both boxes keep their text, and the single message names the code point; the case of its hex
    // digits is left open.
    EXPECT_TRUE(Env.Shown[0].text.contains("U+20ac", Qt::CaseInsensitive)) << Env.Shown[0].text;
}

TEST_F(EncoderPanelTest, AnEmptyTextEncodesToAnEmptyBox) {
    // An empty host box still replaces the memo content, leaving the memo empty, and shows no
    // message.
    IPListMemo()->setPlainText(QStringLiteral("old"));
    Click("btEncode");
    EXPECT_EQ(IPListMemo()->toPlainText(), QString());
    EXPECT_TRUE(Env.Shown.isEmpty());
}

// The side panel starts hidden, so the "Misc" page has no size of its own until it is first
// opened: its encoder must be laid out then, not only at the window's next resize.
TEST_F(ShellTest, MiscPageShowsTheEncoderTheFirstTimeItIsOpened) {
    // The window opens with the side panel hidden; the Favorites button shows the page control
    // first.
    OpenWindow();
    QTest::mouseClick(Window->BtnFavorites, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Window->PageControl->isVisible(); }));
    QTabBar* tabs = Window->PageControl->tabBar();
    // The Misc tab is found by its page widget, not by a fixed index.
    const int misc = Window->PageControl->indexOf(Window->tsUtil);
    ASSERT_EQ(tabs->tabText(misc), "Misc");
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(misc).center());
    ASSERT_TRUE(WaitFor([&] { return Window->tsUtil->isVisible(); }));

    QWidget* page = Window->tsUtil;
    // The page must have a real height by the time it is visible, not the zero size of a widget
    // that has never been laid out.
    EXPECT_GT(page->height(), 200);
    for (const char* name : {"HostEdit", "IPListMemo", "btEncode", "btDecode"}) {
        auto* control = page->findChild<QWidget*>(name);
        ASSERT_NE(control, nullptr) << name;
        EXPECT_TRUE(WaitFor([&] { return control->isVisible(); })) << name;
        const QRect onPage(control->mapTo(page, QPoint(0, 0)), control->size());
        // Each control must be at least its minimum size hint tall, fit inside the page and lie
        // within GroupBox1.
        EXPECT_GE(control->height(), control->minimumSizeHint().height()) << name;
        EXPECT_GT(control->width(), 20) << name;
        EXPECT_TRUE(page->rect().contains(onPage)) << name;
        EXPECT_TRUE(Window->GroupBox1->geometry().contains(onPage)) << name;
    }
    // The encoder's group box takes the half of the page height given by the fixture's HalfHeight.
    EXPECT_EQ(Window->GroupBox1->height(), HalfHeight(page->height()));
    EXPECT_GT(page->findChild<QWidget*>("HostEdit")->height(), 40);
}
