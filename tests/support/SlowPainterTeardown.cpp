// Preloaded into a test's child process. A painter destroyed off the main thread (as the
// browser engine's print painting thread does once it has reported the end) takes a while, so
// a caller that goes on before that thread has ended is caught; the count of such painters
// still at work tells. With NORVALITH_SLOW_PAINTER_START set, such a painter also takes a while
// to begin, so that a print is still painting long after it was started.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <thread>
#include <unistd.h>

namespace {
std::atomic<int> atWork{0};
std::atomic<int> slowed{0};
} // namespace

extern "C" int NorvalithSlowPaintersAtWork() {
    return atWork.load();
}
extern "C" int NorvalithSlowPaintersSlowed() {
    return slowed.load();
}

// QPainter::~QPainter()
extern "C" void _ZN8QPainterD1Ev(void* self) {
    using Destructor = void (*)(void*);
    static const auto real = reinterpret_cast<Destructor>(dlsym(RTLD_NEXT, "_ZN8QPainterD1Ev"));
    if (gettid() == getpid()) {
        real(self);
        return;
    }
    ++atWork;
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    real(self);
    ++slowed;
    --atWork;
}

// bool QPainter::begin(QPaintDevice*)
extern "C" bool _ZN8QPainter5beginEP12QPaintDevice(void* self, void* device) {
    using Begin = bool (*)(void*, void*);
    static const auto real =
        reinterpret_cast<Begin>(dlsym(RTLD_NEXT, "_ZN8QPainter5beginEP12QPaintDevice"));
    if (gettid() == getpid() || !std::getenv("NORVALITH_SLOW_PAINTER_START"))
        return real(self, device);
    ++atWork;
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const bool begun = real(self, device);
    --atWork;
    return begun;
}
