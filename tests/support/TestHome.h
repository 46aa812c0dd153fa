#pragma once
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// Gives the test process a home and runtime, config, data and cache folders of its own, so
// parallel processes never share a lock, a settings file, a browser profile or the
// certificate authorities the browser engine trusts, and no test touches the user's own.
inline void UseOwnHomeFolders(const QTemporaryDir& home) {
    qputenv("HOME", home.path().toLocal8Bit());
    for (const char* var :
         {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QByteArray dir = home.path().toLocal8Bit() + '/' + var;
        QDir().mkpath(QString::fromLocal8Bit(dir));
        qputenv(var, dir);
    }
    QFile::setPermissions(home.path() + QStringLiteral("/XDG_RUNTIME_DIR"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
