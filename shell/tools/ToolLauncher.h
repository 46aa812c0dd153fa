#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// One way of starting a tool's Linux equivalent: the program with its arguments; when needs
// is set, that program must be installed too (a terminal running a text-mode tool).
struct TToolCandidate {
    QString program;
    QStringList arguments;
    QString needs;
};

// A launcher item and the programs that stand in for its Windows tool, best first. No
// candidate: the tool has no equivalent here.
struct TToolRow {
    const char* item;
    const char* tool; // the name the user is told
    QList<TToolCandidate> candidates;
};

const QList<TToolRow>& ToolTable();
const TToolRow* FindToolRow(const QString& item);

// "d Days h Hours m Minutes s Seconds" for a time in milliseconds.
QString GetUptimeText(quint64 milliseconds);
// The time since the system started.
QString GetUptimeText();

// Root, or a member of one of the groups that may administer the system.
bool UserIsAdmin(uint uid, const QStringList& groups);
bool UserHasAdminRights();
