#pragma once
// The settings file: a registry export text file holding the keys below
// HKEY_LOCAL_MACHINE. UTF-8 (a UTF-16 file with its byte-order mark, as the registry
// editor writes it, is read too), first line "Windows Registry Editor Version 5.00", one
// "[HKEY_LOCAL_MACHINE\...]" section per key, then its values:
//   "Name"="text"            REG_SZ ("\" and "\"" escaped)
//   "Name"=hex(2):41,00,00,00  REG_EXPAND_SZ as UTF-16 with its terminator
//   "Name"=dword:0000000a    REG_DWORD
//   "Name"=hex:01,02         REG_BINARY
//   "Name"=hex(n):...        any other type, kept as raw bytes
//   @=...                    the key's default value
// A text with a line break or NUL is written as hex(1): UTF-16, so that every text
// survives. Long hex lists continue on the next line after ",\".
#include "platform/SettingsTree.h"

#include <QByteArray>
#include <QString>

#include <memory>

constexpr const char* kSettingsFileHeader = "Windows Registry Editor Version 5.00";
// A larger file is not a settings file of this program.
constexpr qsizetype kMaxSettingsFileSize = 16 * 1024 * 1024;

struct TSettingsFileResult {
    // The keys read; an empty root when the file is damaged.
    std::unique_ptr<TSettingsKey> Root;
    // Empty when the file was read; otherwise what is wrong and where.
    QString Error;
};

TSettingsFileResult ParseSettingsFile(const QByteArray& data);
QByteArray FormatSettingsFile(const TSettingsKey& root);
