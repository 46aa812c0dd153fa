#pragma once
// A benchmark that starts a server stops it on every way out: a normal end runs the server's
// destructor; an abort (the browser engine refusing to start, a failed check), a crash or
// Ctrl-C end the server's process here, from the signal handler, before the benchmark dies.
#include <QtGlobal>
#include <csignal>
#include <signal.h>
#include <sys/types.h>

namespace benchpeer {

inline volatile pid_t GuardedPid = 0;

inline void StopGuardedPeer(int signal) {
    if (GuardedPid > 0)
        ::kill(GuardedPid, SIGTERM);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The server's process (0: none) is ended with the benchmark from now on.
inline void GuardPeer(qint64 pid) {
    GuardedPid = pid_t(pid);
    for (int s : {SIGABRT, SIGINT, SIGTERM, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGHUP})
        std::signal(s, StopGuardedPeer);
}

} // namespace benchpeer
