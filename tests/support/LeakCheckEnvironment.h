#pragma once
// The built program run by a test under the leak checker: the session bus library keeps a
// buffer for the process's life, which is no leak of ours.
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

inline void IgnoreSystemLibraryLeaks(QProcessEnvironment& env, const QString& folder)
{
    const QString path = folder + QStringLiteral("/lsan.supp");
    QFile suppressions(path);
    if (suppressions.open(QIODevice::WriteOnly))
        suppressions.write("leak:libdbus-1.so\n");
    env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + path);
}
