#pragma once
// The system calls that replaces of files (platform::TAtomicFile) make in this process, as they
// are made, each named by what its descriptor is (the file or its folder); and faults put into
// them. The recording table goes in while the process starts, before any thread writes a file;
// what it records and fails is changed under its lock.
#include "core/AtomicFile.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

class SystemCallLog {
public:
    // A new record. `fault` is asked before each call, with its name as the record gives it,
    // and fails the call with the error number it returns, without making it; 0 makes it.
    static void Start(std::function<int(const QString& call)> fault = {}) {
        const std::lock_guard hold(state().lock);
        state().calls.clear();
        state().fault = std::move(fault);
        state().recording = true;
    }
    static void Stop() {
        const std::lock_guard hold(state().lock);
        state().fault = nullptr;
        state().recording = false;
    }
    // The calls since Start: "create unnamed", "create named", "write" (a run of writes once),
    // "sync file", "link" (into the file's place), "link temporary", "rename", "open folder",
    // "sync folder", "close file", "close folder"; one that failed with ": " and its reason.
    static QStringList Calls() {
        const std::lock_guard hold(state().lock);
        return state().calls;
    }
    // An event of the test's own, in its place among the calls (a command sent to a server).
    static void Note(const QString& event) {
        const std::lock_guard hold(state().lock);
        if (state().recording)
            state().calls.append(event);
    }

private:
    struct State {
        std::mutex lock;
        QStringList calls;
        std::function<int(const QString&)> fault;
        bool recording = false;
        platform::TAtomicFile::TSystemCalls real{};
    };
    static State& state() {
        static State s;
        return s;
    }

    static bool isFolder(int fd) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    }
    // Runs `call` (named `name`) under the lock, unless the fault fails it, and records it.
    template <class Result, class Call> static Result run(const QString& name, Call call) {
        State& s = state();
        const std::lock_guard hold(s.lock);
        const int fault = s.fault ? s.fault(name) : 0;
        Result result;
        if (fault != 0) {
            errno = fault;
            result = -1;
        } else {
            result = call();
        }
        const int error = errno;
        if (s.recording) {
            const QString entry = result < 0 ? name + QStringLiteral(": ") +
                                                   QString::fromLocal8Bit(std::strerror(error))
                                             : name;
            if (!(entry == QLatin1String("write") && s.calls.endsWith(entry)))
                s.calls.append(entry);
        }
        errno = error;
        return result;
    }

    struct Install {
        Install() {
            state().real = platform::TAtomicFile::SystemCalls;
            platform::TAtomicFile::SystemCalls = {
                [](const char* path, int flags, mode_t mode) {
                    const QString name = (flags & O_TMPFILE) == O_TMPFILE
                                             ? QStringLiteral("create unnamed")
                                             : QStringLiteral("open folder");
                    return run<int>(name, [&] { return state().real.open(path, flags, mode); });
                },
                [](char* pattern, int flags) {
                    return run<int>(QStringLiteral("create named"),
                                    [&] { return state().real.mkostemp(pattern, flags); });
                },
                [](int fd, const void* data, size_t size) {
                    return run<ssize_t>(QStringLiteral("write"),
                                        [&] { return state().real.write(fd, data, size); });
                },
                [](int fd) {
                    return run<int>(isFolder(fd) ? QStringLiteral("sync folder")
                                                 : QStringLiteral("sync file"),
                                    [&] { return state().real.fsync(fd); });
                },
                [](int fromFolder, const char* from, int toFolder, const char* to, int flags) {
                    const bool temporary = QFile::decodeName(to).contains(".norvalith-tmp-");
                    return run<int>(
                        temporary ? QStringLiteral("link temporary") : QStringLiteral("link"),
                        [&] { return state().real.linkat(fromFolder, from, toFolder, to, flags); });
                },
                [](const char* from, const char* to) {
                    return run<int>(QStringLiteral("rename"),
                                    [&] { return state().real.rename(from, to); });
                },
                [](int fd) {
                    return run<int>(isFolder(fd) ? QStringLiteral("close folder")
                                                 : QStringLiteral("close file"),
                                    [&] { return state().real.close(fd); });
                },
            };
        }
    };
    static inline Install installed; // while the process starts
};
