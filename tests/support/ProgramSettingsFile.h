#pragma once
// The settings file a test gives the built program before it starts: where it lies under
// the test's home folder, and the settings that have it capture from start-up into a log.
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

// The program's settings file under Home (the folder given to ProgramEnvironment).
inline QString SettingsFilePath(const QString& home)
{
    return home + QStringLiteral("/config/Holmbridge/Vestrel.reg");
}

// Text as the registry editor writes a settings file: UTF-16LE after its byte-order mark.
inline QByteArray RegistryEditorFile(const QString& text)
{
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}

// Writes Text as the program's settings file under Home; false when it cannot.
inline bool WriteSettingsFile(const QString& home, const QByteArray& text)
{
    QDir().mkpath(home + QStringLiteral("/config/Holmbridge"));
    QFile reg(SettingsFilePath(home));
    return reg.open(QIODevice::WriteOnly) && reg.write(text) == text.size();
}

// Settings that select Adapters, turn the capture log on into CaptureLog and start capture
// at start-up; a caller adds its own sections after a blank line.
inline QString CaptureAtStartupSettings(const QString& captureLog, const QStringList& adapters)
{
    QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Options]\r\n"
                                  "\"MonitorStartup\"=dword:00000001\r\n"
                                  "\"Monitor\"=dword:00000001\r\n"
                                  "\"MonitorFile\"=\"%1\"\r\n\r\n"
                                  "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\Options\\Adapters]\r\n")
                       .arg(QString(captureLog).replace(QStringLiteral("\\"), QStringLiteral("\\\\")));
    for (const QString& adapter : adapters)
        text += QStringLiteral("\"%1\"=\"Network Interface\"\r\n").arg(adapter);
    return text;
}

// The section that turns the filter on with no conditions (every event passes) and its log
// on into FilterLog; added after CaptureAtStartupSettings.
inline QString PassAllFilterSettings(const QString& filterLog)
{
    return QStringLiteral("\r\n[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\FilterSettings]\r\n"
                          "\"Active\"=dword:00000001\r\n\"Log\"=dword:00000001\r\n\"FilterFile\"=\"%1\"\r\n")
        .arg(QString(filterLog).replace(QStringLiteral("\\"), QStringLiteral("\\\\")));
}
