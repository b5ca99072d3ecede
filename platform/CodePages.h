#pragma once
// The OEM (CP866) and ANSI (Windows-1251) code pages of a Russian system. Text inside the
// program is Unicode; files and 8-bit network names are in these code pages.
#include <QByteArray>
#include <QString>

char16_t OemCharToUnicode(unsigned char byte);
char16_t AnsiCharToUnicode(unsigned char byte);
// A character with no Windows-1251 form becomes '?'.
unsigned char UnicodeToAnsiChar(char16_t ch);

QString AnsiToUnicode(const char* text, qsizetype length);
QString OemToUnicode(const char* text, qsizetype length);
QByteArray UnicodeToAnsi(const QString& text);
