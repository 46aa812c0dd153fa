#include "clMailMessage.h"

namespace {

bool IsBlank(QChar c) {
    return c.unicode() <= 32;
}

// Tokens separated by runs of whitespace: unfolded fields may hold TABs and double blanks.
QList<QStringView> Tokens(QStringView text) {
    QList<QStringView> tokens;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsBlank(text[i]))
            ++i;
        const qsizetype start = i;
        while (i < text.size() && !IsBlank(text[i]))
            ++i;
        if (i > start)
            tokens.append(text.sliced(start, i - start));
    }
    return tokens;
}

int ToInteger(QStringView token) {
    bool ok = false;
    const int v = token.toInt(&ok);
    if (!ok)
        throw EclConvertError(QStringLiteral("'%1' is not a valid integer value").arg(token));
    return v;
}

int MonthOf(QStringView token) {
    for (int m = 0; m < 12; ++m)
        if (token.compare(QLatin1StringView(MonthNames[m]), Qt::CaseInsensitive) == 0)
            return m + 1;
    return 0;
}

} // namespace

QString DateTimeToMailDate(TDateTime ADateTime) {
    const QDateTime dt = DateTimeToQDateTime(ADateTime, Qt::LocalTime);
    const QDate d = dt.date();
    const QTime t = dt.time();
    return QString::asprintf("%s, %d %s %d %.2d:%.2d:%.2d ", DayNames[d.dayOfWeek() % 7], d.day(),
                             MonthNames[d.month() - 1], d.year(), t.hour(), t.minute(),
                             t.second()) +
           GetLocalZoneOffsetText(ADateTime);
}

TDateTime ParseMailTime(const QString& ATime) {
    QString s = ATime.toUpper();
    const qsizetype pm = s.indexOf(u"PM");
    const qsizetype am = s.indexOf(u"AM");
    if (pm >= 0)
        s.truncate(pm);
    if (am >= 0)
        s.truncate(am);
    s = s.trimmed();
    int parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int v = GetWordAt(i + 1, s, ":").trimmed().toInt(&ok);
        parts[i] = ok ? v : 0;
    }
    if (pm >= 0 && parts[0] < 12)
        parts[0] += 12;
    if (am >= 0 && parts[0] == 12)
        parts[0] = 0;
    return EncodeTime(parts[0], parts[1], parts[2]);
}

TDateTime MailDateToDateTime(const QString& ADateTime) {
    QList<QStringView> tokens = Tokens(ADateTime);
    // The day name is optional and not examined: «Tue,» or «Tue,6».
    if (!tokens.isEmpty() && tokens[0].contains(u',')) {
        const QStringView rest = tokens[0].sliced(tokens[0].indexOf(u',') + 1);
        if (rest.isEmpty())
            tokens.removeFirst();
        else
            tokens[0] = rest;
    }
    if (tokens.size() < 2)
        return 0;
    qsizetype i = 0;
    const int day = ToInteger(tokens[i++]);
    int month = MonthOf(tokens[i]);
    if (month > 0)
        ++i;
    else
        month = CurrentMonth(); // the token stays: it is read as the year
    if (i >= tokens.size())
        return 0;
    const QStringView yearToken = tokens[i++];
    int year = ToInteger(yearToken);
    // RFC 5322 section 4.3: 00-49 are 20xx; 50-99 and three-digit years are 1900 plus.
    if (year >= 0 && year < 50 && yearToken.size() <= 2)
        year += 2000;
    else if (year >= 0 && year < 1000)
        year += 1900;
    TDateTime time = 0;
    if (i < tokens.size() && tokens[i].contains(u':')) {
        QString t = tokens[i++].toString();
        if (i < tokens.size() && (tokens[i].compare(u"AM", Qt::CaseInsensitive) == 0 ||
                                  tokens[i].compare(u"PM", Qt::CaseInsensitive) == 0))
            t += tokens[i++];
        time = ParseMailTime(t);
    }
    const QStringView zone = i < tokens.size() ? tokens[i] : QStringView();
    if (year <= 0 || month <= 0 || day <= 0)
        return 0;
    return UtcToLocalDateTime(EncodeDate(year, month, day) + time - ParseZoneOffset(zone));
}
