#pragma once
// The capture and filter logs: event lines appended as events pass.
#include <QFile>
#include <QString>

#include <memory>

// Opens the log for appending, so every line lands at the end even when another program
// writes the file too, and unbuffered, so each line reaches the file in its one write.
// On failure returns null and sets Error to the system's reason.
std::unique_ptr<QFile> OpenEventLogFile(const QString& fileName, QString& error);
