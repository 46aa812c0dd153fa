#pragma once
#include <QPointer>
#include <QString>
#include <functional>

#include "EmbeddedWB.h"

// Reads the back and forward history of the browser it is linked to and moves that browser
// through it. It holds the browser weakly: a closed tab's browser is never used.
class TIETravelLog {
public:
    void SetWebBrowser(platform::TEmbeddedWB* browser);
    platform::TEmbeddedWB* WebBrowser() const { return FBrowser; }

    // Attaches to the linked browser's history; false when no browser is linked.
    bool Connect();
    // Raise OnEntry once per entry, nearest first, until an entry sets cancel.
    void EnumerateBack();
    void EnumerateForward();
    // Moves the linked browser that many entries (negative: back); false when it cannot.
    bool TravelTo(int offset);

    std::function<void(const QString& title, const QString& url, bool& cancel)> OnEntry;

private:
    void enumerate(const QList<platform::TTravelLogEntry>& entries);

    QPointer<platform::TEmbeddedWB> FBrowser;
    QPointer<platform::TEmbeddedWB> FConnected;
};
