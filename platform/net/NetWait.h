#pragma once
#include <QAbstractSocket>
#include <functional>

namespace platform {

enum class WaitResult {
    Ready,    // the condition holds
    TimedOut, // no activity on the socket for the whole idle time-out
    Failed,   // the socket closed or failed before the condition held
    Gone,     // the socket was destroyed meanwhile
};

// One network wait: tests `ready` first (what is already buffered counts), then runs a local
// event loop until `ready` holds, the socket closes or fails, the socket is destroyed, or no
// socket activity happens for `timeOutMs` (restarted on every activity; 0 or less: no limit).
// The loop processes every event, user input included, so windows stay responsive and a Stop
// button can close the connection. `ready` must not throw.
WaitResult WaitForSocket(QAbstractSocket* socket, int timeOutMs,
                         const std::function<bool()>& ready);

// Lets `ms` milliseconds pass while processing events (rate limiting).
void PumpEventsFor(int ms);

} // namespace platform
