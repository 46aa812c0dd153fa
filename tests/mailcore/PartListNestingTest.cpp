// A stored part list is read back no deeper than a parsed message nests its parts.
#include "MessageTestSupport.h"
#include "clMailMessage.h"
#include "core/ComponentStream.h"

#include <gtest/gtest.h>

namespace {

// A chain of multipart parts, each holding the next; the innermost list holds a text when
// one is given.
void AddChain(TclMessageBodies& ABodies, int ALevels, const QString& AText) {
    TclMessageBodies* list = &ABodies;
    for (int i = 0; i < ALevels; ++i)
        list = &list->AddMultipart()->Bodies();
    if (!AText.isEmpty())
        list->AddText(AText);
}

// The stream of such a chain of empty multipart parts, written without building the tree
// (a tree that deep could be neither written nor freed by the recursive code).
QByteArray ChainStream(int ALevels) {
    QByteArray open;
    platform::TWriter writer(open);
    writer.WriteString(u"TclMultipartBody");
    writer.WriteString(u""); // the subtype
    writer.WriteListBegin();
    // The values after a part's list, taken from a chain of one written the usual way:
    // [list] open [end] rest [end].
    TclMailMessage one;
    AddChain(one.Bodies(), 1, {});
    const QByteArray single = StreamOf(one.Bodies());
    const QByteArray rest = single.mid(1 + open.size() + 1, single.size() - open.size() - 3);

    QByteArray stream;
    stream.reserve((open.size() + rest.size() + 1) * ALevels + 2);
    stream.append(char(platform::TValueType::vaList));
    for (int i = 0; i < ALevels; ++i)
        stream.append(open);
    stream.append(char(platform::TValueType::vaNull));
    for (int i = 0; i < ALevels; ++i)
        stream.append(rest).append(char(platform::TValueType::vaNull));
    return stream;
}

} // namespace

TEST(PartListStream, ACraftedChainIsTheWrittenOne) {
    TclMailMessage source;
    AddChain(source.Bodies(), 3, {});
    EXPECT_EQ(ChainStream(3), StreamOf(source.Bodies()));
}

TEST(PartListStream, NestingBeyondTheParsersLimitIsAReadError) {
    struct Row {
        int levels;
        bool reads;
    };
    const Row rows[] = {{1, true},
                        {MaxNestingLevel, true},
                        {MaxNestingLevel + 1, false},
                        {100000, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.levels);
        const QByteArray stream = ChainStream(r.levels);
        TclMailMessage target;
        if (r.reads) {
            EXPECT_TRUE(ReadStream(target.Bodies(), stream));
            TclMailMessage written;
            AddChain(written.Bodies(), r.levels, {});
            EXPECT_EQ(Describe(target.Bodies()), Describe(written.Bodies()));
        } else {
            EXPECT_THROW(ReadStream(target.Bodies(), stream), platform::EReadError);
        }
    }
}

// A list at the limit written by the program itself reads back whole, text and all.
TEST(PartListStream, AListAsDeepAsAParsedMessageReadsBack) {
    TclMailMessage source;
    AddChain(source.Bodies(), MaxNestingLevel, QStringLiteral("at the bottom"));
    TclMailMessage target;
    EXPECT_TRUE(ReadStream(target.Bodies(), StreamOf(source.Bodies())));
    EXPECT_EQ(Describe(target.Bodies()), Describe(source.Bodies()));
    const TclMessageBody* part = target.Bodies().Items(0);
    for (int i = 1; i < MaxNestingLevel; ++i)
        part = static_cast<const TclMultipartBody*>(part)->Bodies().Items(0);
    const auto* inner = static_cast<const TclMultipartBody*>(part);
    ASSERT_EQ(inner->Bodies().Count(), 1);
    EXPECT_EQ(inner->Bodies().Items(0)->ClassName(), "TclTextBody");
}

// Whatever a parsed message holds, even one nested past the limit, its list is stored and
// read back whole.
TEST(PartListStream, TheListOfADeepParsedMessageReadsBack) {
    QByteArray source = "Content-Type: multipart/mixed; boundary=b0\n\n";
    for (int i = 0; i <= MaxNestingLevel + 1; ++i)
        source += "--b" + QByteArray::number(i) + "\nContent-Type: multipart/mixed; boundary=b" +
                  QByteArray::number(i + 1) + "\n\n";
    TclMailMessage parsed;
    parsed.SetMessageSource(Source(source));
    const QByteArray stream = StreamOf(parsed.Bodies());
    TclMailMessage target;
    EXPECT_TRUE(ReadStream(target.Bodies(), stream));
    EXPECT_EQ(StreamOf(target.Bodies()), stream);
}
