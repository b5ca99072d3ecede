#pragma once
// The settings file: a registry export text file holding the keys below
// HKEY_LOCAL_MACHINE. UTF-8 (a UTF-16 file with its byte-order mark, as the registry
// editor writes it, is read too, and so is a file in Windows-1251, the ANSI code page of a
// Russian system, in which the registry editor reads a file without such a mark), first
// line "Windows Registry Editor Version 5.00", one
// "[HKEY_LOCAL_MACHINE\...]" section per key, then its values:
//   "Name"="text"            REG_SZ ("\" and "\"" escaped)
//   "Name"=hex(2):41,00,00,00  REG_EXPAND_SZ as UTF-16 with its terminator
//   "Name"=dword:0000000a    REG_DWORD
//   "Name"=hex:01,02         REG_BINARY
//   "Name"=hex(n):...        any other type, kept as raw bytes
//   @=...                    the key's default value
// A text with a line break or NUL is written as hex(1): UTF-16, so that every text
// survives. Long hex lists continue on the next line after ",\".
//
// A file without the first line is no settings file and is read as empty. In any other
// file a line that cannot be read costs only itself: the value (with the lines it
// continues on) or the key (with the values under it) is skipped and listed, and every
// other value is read; a byte lost from or added to a UTF-16 file costs only its line too. A value given twice in one key is listed too; the later one is
// taken, as an import of the file would do.
#include "platform/SettingsTree.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

constexpr const char* kSettingsFileHeader = "Windows Registry Editor Version 5.00";
// A larger file is not a settings file of this program.
constexpr qsizetype kMaxSettingsFileSize = 16 * 1024 * 1024;
// Problems listed one by one; past these only their number is kept.
constexpr std::size_t kMaxListedSettingsProblems = 100;

// Lines of the file that were not taken into the keys.
struct TSettingsFileProblem {
    int Line = 0;      // first line, from 1
    int LastLine = 0;  // the last: a value continued on further lines, a key with its values
    // The value's name as written ("" for "@"), when the line has one that can be read.
    std::optional<QString> Name;
    QString What;

    // "line 5, "Computers": invalid dword", "lines 9-12: key outside HKEY_LOCAL_MACHINE".
    QString Text() const;
};

struct TSettingsFileResult {
    // The keys read; an empty root when the file is no settings file.
    std::unique_ptr<TSettingsKey> Root;
    // Empty unless the file is no settings file at all: what is wrong with it.
    QString Error;
    // What was skipped, in the order of the lines, up to kMaxListedSettingsProblems.
    std::vector<TSettingsFileProblem> Problems;
    // Problems past those listed.
    qsizetype UnlistedProblems = 0;
    // The full paths (case folded, as key names compare) of the keys whose lines were not
    // all taken, as far as the line names its key: what is in them is not all there.
    QSet<QString> PartlyReadKeys;

    bool ReadWhole() const { return Error.isEmpty() && Problems.empty(); }
};

TSettingsFileResult ParseSettingsFile(const QByteArray& data);
QByteArray FormatSettingsFile(const TSettingsKey& root);
