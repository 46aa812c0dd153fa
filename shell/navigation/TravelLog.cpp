/*
 * Wraps the back and forward history of one browser: SetWebBrowser picks the browser, Connect
 * copies that pointer into FConnected, and the enumerate and travel calls act on FConnected alone,
 * doing nothing while it is null.
 */
#include "TravelLog.h"

void TIETravelLog::SetWebBrowser(platform::TEmbeddedWB* browser) {
    FBrowser = browser;
}

bool TIETravelLog::Connect() {
    // A browser linked after Connect stays unused until Connect runs again.
    FConnected = FBrowser;
    return FConnected != nullptr;
}

void TIETravelLog::EnumerateBack() {
    if (FConnected)
        enumerate(FConnected->TravelLogBack());
}

void TIETravelLog::EnumerateForward() {
    if (FConnected)
        enumerate(FConnected->TravelLogForward());
}

bool TIETravelLog::TravelTo(int offset) {
    return FConnected && FConnected->TravelTo(offset);
}

void TIETravelLog::enumerate(const QList<platform::TTravelLogEntry>& entries) {
    for (const platform::TTravelLogEntry& e : entries) {
        bool cancel = false;
        if (OnEntry)
            OnEntry(e.Title, e.Url, cancel);
        if (cancel)
            break;
    }
}
