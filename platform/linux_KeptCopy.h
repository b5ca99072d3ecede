#pragma once
// A file kept under a name of its own beside it before it is replaced: never over an
// earlier copy, also when another process keeps copies at the same moment.
#include <QString>

#include <optional>

// Gives the file at Path a second name: Path + Suffix, or when that is taken the first free
// of Path + Suffix + ".1", ".2", ... The name is a second link to the file where the file
// system has links, otherwise a copy of its bytes; it is created only when free, never
// replacing a file. A name that holds the same bytes already is given instead, so that a
// file kept again and again is kept once. The name given; "" when no file is at Path;
// nullopt with the system's reason in Error when it could not be kept.
std::optional<QString> KeepCopyBeside(const QString& path, const QString& suffix, QString& error);
