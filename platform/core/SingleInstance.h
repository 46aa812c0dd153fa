#pragma once
#include <QString>

namespace platform {

// Keeps a second instance of the program from starting: an exclusive lock on a file in the
// runtime folder, held for the process's life. The system releases it when the process dies,
// so a crashed instance never blocks the next start.
class SingleInstance {
public:
    explicit SingleInstance(const QString& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process now holds the lock; false when another instance holds it.
    bool Acquire();
    bool Held() const { return FFd >= 0; }
    QString LockFileName() const { return FPath; }

private:
    QString FPath;
    int FFd = -1;
};

} // namespace platform
