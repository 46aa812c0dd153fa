#pragma once
// A test process that crashes writes the crashing thread's name and call stack to its error
// output before it ends as it would have: a crash seen once under load still says where.
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <initializer_list>
#include <sys/prctl.h>
#include <unistd.h>

namespace crash_trace {
inline void write(const char* text) {
    (void)!::write(STDERR_FILENO, text, strlen(text));
}

inline void onFatalSignal(int sig) {
    char thread[17] = {};
    prctl(PR_GET_NAME, thread, 0, 0, 0);
    write("\n*** fatal signal ");
    write(sigabbrev_np(sig) ? sigabbrev_np(sig) : "?");
    write(" in thread \"");
    write(thread);
    write("\"; call stack:\n");
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    raise(sig); // the handler was reset: the process ends by the signal
}
} // namespace crash_trace

inline void TraceCrashes() {
    void* warm[1];
    backtrace(warm, 1); // loads the unwinder now, not inside a handler
    struct sigaction action = {};
    action.sa_handler = crash_trace::onFatalSignal;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        sigaction(sig, &action, nullptr);
}
