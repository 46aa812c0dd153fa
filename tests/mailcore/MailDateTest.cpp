/*
 * Checks the date helpers: day numbers, parsing of mail Date headers and times of day, zone
 * offsets, writing dates with the local offset, and file times. Tests that depend on the local
 * zone run inside a ScopedTimeZone, which sets TZ for its lifetime and puts it back afterwards.
 * Expected values are built with At. They are compared through Show as ISO text in UTC, so they
 * match to the whole second and a failure prints readable times. The MailDate table pairs each
 * text with its result in UTC, where -1 means the parse must throw.
 */
#include "clMailMessage.h"
#include "clUtils.h"

#include <QDateTime>
#include <ctime>
#include <gtest/gtest.h>

namespace {

// Runs a test under a fixed local time zone.
class ScopedTimeZone {
public:
    // tzset is called after TZ changes so the C library reloads the zone; without it the
    // local-time calls would keep the old one.
    explicit ScopedTimeZone(const char* tz)
        : FHad(qEnvironmentVariableIsSet("TZ")), FOld(qgetenv("TZ")) {
        qputenv("TZ", tz);
        tzset();
    }
    ~ScopedTimeZone() {
        // FHad tells an unset TZ from one set to an empty value, so the destructor either restores
        // the old value or removes the variable.
        if (FHad)
            qputenv("TZ", FOld);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool FHad;
    QByteArray FOld;
};

// A day number plus the fraction of the day, e.g. noon adds 0.5.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s);
}

std::string Show(TDateTime dt) {
    return DateTimeToQDateTime(dt, Qt::UTC).toString(Qt::ISODate).toStdString();
}

#define EXPECT_SAME_TIME(a, b) EXPECT_EQ(Show(a), Show(b))

TEST(DayCount, CountsFromThe30thOfDecember1899) {
    // Day 0 is 30 Dec 1899, so 1 Jan 1900 is day 2. In -1.25 the whole part -1 picks the day
    // before day 0, and the .25 is read as a forward time of 6:00, not as going back further.
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
    EXPECT_EQ(DateTimeToQDateTime(-1.25, Qt::UTC),
              QDateTime(QDate(1899, 12, 29), QTime(6, 0), Qt::UTC));
    // This QDateTime has no zone given, so it is local; its wall-clock fields convert straight to
    // -1.25.
    EXPECT_DOUBLE_EQ(QDateTimeToDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    EXPECT_SAME_TIME(QDateTimeToDateTime(DateTimeToQDateTime(At(2010, 7, 6, 9, 5, 3))),
                     At(2010, 7, 6, 9, 5, 3));
    // 2010 is not a leap year, so 29 Feb is rejected, and hour 24 is out of range.
    EXPECT_THROW(EncodeDate(2010, 2, 29), EclConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0), EclConvertError);
}

struct DateCase {
    const char* text;
    TDateTime utc; // -1: the parse fails
};

class MailDate : public ::testing::TestWithParam<DateCase> {};

// A negative utc means the parse must throw. A utc of 0 means the parse returns day 0 without an
// error, as for "nonsense".
TEST_P(MailDate, ParsesUnderUtc) {
    ScopedTimeZone tz("UTC0");
    const DateCase& c = GetParam();
    if (c.utc < 0)
        EXPECT_THROW(MailDateToDateTime(QString::fromLatin1(c.text)), EclConvertError) << c.text;
    else
        EXPECT_SAME_TIME(MailDateToDateTime(QString::fromLatin1(c.text)), c.utc) << c.text;
}

// Worked rows: "9:05:03PM -0500" is 21:05:03 plus 5 hours, which gives 02:05:03 on the next day. A
// date with no time but "+0200" becomes 22:00 the day before. EST adds 5 hours and lowercase "pdt"
// adds 7. A comment such as "(CEST)" carries no offset. Two-digit years below 50 go to 20xx and
// years from 50 up go to 19xx, while the three-digit 105 becomes 2005.
INSTANTIATE_TEST_SUITE_P(
    Table, MailDate,
    ::testing::Values(DateCase{"Tue, 6 Jul 2010 09:05:03 +0200", At(2010, 7, 6, 7, 5, 3)},
                      DateCase{"6 Jul 2010 9:05:03PM -0500", At(2010, 7, 7, 2, 5, 3)},
                      DateCase{"6 Jul 2010 9:05:03 PM -0500", At(2010, 7, 7, 2, 5, 3)},
                      DateCase{"Tue,6 Jul 2010 09:05:03 +0200", At(2010, 7, 6, 7, 5, 3)},
                      DateCase{"Tue, 6 Jul 2010 09:05:03", At(2010, 7, 6, 9, 5, 3)},
                      DateCase{"6 Jul 2010", At(2010, 7, 6)},
                      DateCase{"6 Jul 2010 +0200", At(2010, 7, 5, 22)},
                      DateCase{"Tue, 6 Jul 2010 09:05:03  +0200", At(2010, 7, 6, 7, 5, 3)},
                      DateCase{"Tue, 6 Jul 2010\t09:05:03 +0200 (CEST)", At(2010, 7, 6, 7, 5, 3)},
                      DateCase{"Tue, 6 Jul 2010 09:05:03 GMT", At(2010, 7, 6, 9, 5, 3)},
                      DateCase{"Tue, 6 Jul 2010 09:05:03 (CEST)", At(2010, 7, 6, 9, 5, 3)},
                      DateCase{"Tue, 6 Jul 2010 09:05:03 EST", At(2010, 7, 6, 14, 5, 3)},
                      DateCase{"Tue, 6 Jul 2010 09:05:03 pdt", At(2010, 7, 6, 16, 5, 3)},
                      DateCase{"1 Jan 99 00:00:00 +0000", At(1999, 1, 1)},
                      DateCase{"1 Jan 50 00:00:00 +0000", At(1950, 1, 1)},
                      DateCase{"1 Jan 49 00:00:00 +0000", At(2049, 1, 1)},
                      DateCase{"1 Jan 11 00:00:00 +0000", At(2011, 1, 1)},
                      DateCase{"1 Jan 00 00:00:00 +0000", At(2000, 1, 1)},
                      DateCase{"1 Jan 105 00:00:00 +0000", At(2005, 1, 1)},
                      DateCase{"1 jan 2010 12:30:00 AM +0000", At(2010, 1, 1, 0, 30)},
                      DateCase{"nonsense", 0}, DateCase{"", 0}, DateCase{"Tue, 6", 0},
                      DateCase{"6 Foo 2010 09:05:03 +0000", -1}, DateCase{"Tue, x Jul 2010", -1},
                      DateCase{"31 Feb 2010 00:00:00 +0000", -1},
                      DateCase{"6 Jul 2010 25:00:00 +0000", -1}));

// The month missing from the text is filled in from the clock, so the expected value reads
// CurrentMonth too.
TEST(MailDate, MissingMonthTakesTheCurrentOne) {
    ScopedTimeZone tz("UTC0");
    EXPECT_SAME_TIME(MailDateToDateTime(u"6 2010 09:05:03 +0000"_qs),
                     At(2010, CurrentMonth(), 6, 9, 5, 3));
}

// 12 AM is hour 0 and 12 PM stays 12. "9:05" gets 0 seconds, the unreadable hour "x" becomes 0,
// and surrounding spaces are ignored.
TEST(MailTime, TwelveHourClock) {
    const struct {
        const char* text;
        int h, m, s;
    } cases[] = {{"12:30:00 AM", 0, 30, 0}, {"12:30:00 PM", 12, 30, 0}, {"9:05:03pm", 21, 5, 3},
                 {"9:05", 9, 5, 0},         {"x:05:03", 0, 5, 3},       {" 07:08:09 ", 7, 8, 9}};
    for (const auto& c : cases)
        EXPECT_SAME_TIME(ParseMailTime(QString::fromLatin1(c.text)), EncodeTime(c.h, c.m, c.s))
            << c.text;
    EXPECT_THROW(ParseMailTime(u"25:00:00"_qs), EclConvertError);
    EXPECT_THROW(ParseMailTime(u"10:60:00"_qs), EclConvertError);
}

TEST(MailDate, WritesTwoDigitHoursAndTheOffsetOfTheDate) {
    {
        // In POSIX TZ the sign is reversed, so "XXX-1" is one hour east of UTC.
        ScopedTimeZone tz("XXX-1"); // one hour east of UTC, no daylight time
        EXPECT_EQ(DateTimeToMailDate(At(2010, 1, 1)), u"Fri, 1 Jan 2010 00:00:00 +0100"_qs);
        // The added 0.4 second still prints as :03.
        EXPECT_EQ(DateTimeToMailDate(At(2010, 7, 6, 9, 5, 3) + 0.4 / 86400),
                  u"Tue, 6 Jul 2010 09:05:03 +0100"_qs);
        EXPECT_EQ(GetLocalZoneOffsetText(), u"+0100"_qs);
    }
    {
        // "+5:30" is five and a half hours west, so the text offset is -0530.
        ScopedTimeZone tz("XXX+5:30");
        EXPECT_EQ(GetLocalZoneOffsetText(), u"-0530"_qs);
    }
}

TEST(MailDate, SummerAndWinterUnderBerlin) {
    ScopedTimeZone tz("Europe/Berlin");
    const TDateTime summer = At(2021, 7, 6, 12, 0, 0), winter = At(2021, 1, 6, 12, 0, 0);
    EXPECT_EQ(DateTimeToMailDate(summer), u"Tue, 6 Jul 2021 12:00:00 +0200"_qs);
    EXPECT_EQ(DateTimeToMailDate(winter), u"Wed, 6 Jan 2021 12:00:00 +0100"_qs);
    // Each date is written with the offset in force on that date, not the one in force today.
    EXPECT_EQ(GetLocalZoneOffsetText(summer), u"+0200"_qs);
    EXPECT_EQ(GetLocalZoneOffsetText(winter), u"+0100"_qs);
    // UTC noon is 14:00 in summer and 13:00 in winter, whatever the season now.
    EXPECT_SAME_TIME(UtcToLocalDateTime(summer), At(2021, 7, 6, 14));
    EXPECT_SAME_TIME(UtcToLocalDateTime(winter), At(2021, 1, 6, 13));
    EXPECT_SAME_TIME(MailDateToDateTime(u"Tue, 6 Jul 2021 12:00:00 +0000"_qs), At(2021, 7, 6, 14));
    EXPECT_SAME_TIME(MailDateToDateTime(u"Wed, 6 Jan 2021 12:00:00 +0000"_qs), At(2021, 1, 6, 13));
    // Written and read back, a local time comes out unchanged.
    for (TDateTime d : {summer, winter})
        EXPECT_SAME_TIME(MailDateToDateTime(DateTimeToMailDate(d)), d);
}

TEST(Zones, OffsetsAndFileTimes) {
    const struct {
        const char* zone;
        double hours;
    } cases[] = {{"+0200", 2}, {"-0530", -5.5}, {"+2400", 0}, {"+0260", 0},   {"+020", 0},
                 {"+0x00", 0}, {"GMT", 0},      {"UT", 0},    {"est", -5},    {"EDT", -4},
                 {"CST", -6},  {"CDT", -5},     {"MST", -7},  {"MDT", -6},    {"PST", -8},
                 {"PDT", -7},  {"(CEST)", 0},   {"", 0},      {"+0100 x", 1}, {"A", 0}};
    // ParseZoneOffset returns a fraction of a day. Out-of-range or malformed numeric zones
    // ("+2400", minute 60, three digits, "+0x00") and unknown names give 0. Text after a valid
    // "+0100" is ignored.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ParseZoneOffset(QString::fromLatin1(c.zone)), c.hours / 24) << c.zone;

    ScopedTimeZone tz("Europe/Berlin");
    // 2010-07-06 07:05:03 UTC as 100 ns intervals since 1601.
    const quint64 secs =
        QDateTime(QDate(2010, 7, 6), QTime(7, 5, 3), Qt::UTC).toSecsSinceEpoch() + 11644473600ull;
    EXPECT_SAME_TIME(FileTimeToLocalDateTime(secs * 10000000ull), At(2010, 7, 6, 9, 5, 3));
    // A file time with the top bit set converts to 0.
    EXPECT_EQ(FileTimeToLocalDateTime(0x8000000000000000ull), 0);
    EXPECT_GE(CurrentMonth(), 1);
    EXPECT_LE(CurrentMonth(), 12);
}

} // namespace
