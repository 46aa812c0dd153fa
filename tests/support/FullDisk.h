#pragma once
// A disk that fills up, for the whole process: while one lives, writes that take a file beyond
// 64 KB fail ("File too large"), as they do on a nearly full disk.
#include <QString>
#include <csignal>
#include <exception>
#include <functional>
#include <sys/resource.h>

class FullDisk {
public:
    FullDisk() {
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &FSaved);
        rlimit limit = FSaved;
        limit.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FullDisk() { setrlimit(RLIMIT_FSIZE, &FSaved); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit FSaved{};
};

// What a write raises on a disk that fills up.
inline QString errorOnAFullDisk(const std::function<void()>& write) {
    const FullDisk full;
    try {
        write();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}
