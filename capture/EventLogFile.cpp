#include "capture/EventLogFile.h"

std::unique_ptr<QFile> OpenEventLogFile(const QString& fileName, QString& error)
{
    auto log = std::make_unique<QFile>(fileName);
    if (!log->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        error = log->errorString();
        return nullptr;
    }
    return log;
}
