#pragma once
#include "MessagePersister.h"

#include <climits>

// The account's time-out (seconds) as a client's idle limit in milliseconds. 0 is no usable
// limit: the client's own default stands then.
inline int AccountTimeOutMs(const TclMailAccounts& AAccount, int ADefaultMs) {
    if (AAccount.TimeOut <= 0)
        return ADefaultMs;
    return AAccount.TimeOut >= INT_MAX / 1000 ? INT_MAX : AAccount.TimeOut * 1000;
}
