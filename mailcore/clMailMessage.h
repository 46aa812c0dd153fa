#pragma once
// Mail dates: the text of a message's "Date" field and back.

#include "clUtils.h"

#include <QString>

// «Tue, 6 Jul 2010 09:05:03 +0200» for a local date-time, with the local zone offset in force
// at that date; milliseconds are dropped.
QString DateTimeToMailDate(TDateTime ADateTime);

// A local date-time from a mail date (RFC 5322, with its obsolete forms): the day name is
// optional, two-digit years 00-49 mean 20xx and 50-99 19xx, the time and the zone are
// optional (a missing zone counts as UTC), zone names are honoured. 0 for a text too short to
// hold a date; EclConvertError for a day or year that is not a number, an impossible date or
// time.
TDateTime MailDateToDateTime(const QString& ADateTime);

// A time of day from «9:05:03», «9:05:03 PM» or «9:05:03PM»; missing parts count as 0.
// EclConvertError for an impossible time.
TDateTime ParseMailTime(const QString& ATime);
