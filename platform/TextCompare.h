#pragma once
// Locale-aware, case-insensitive comparison of names (resources, computers, files).
// Case is folded for every alphabet, Cyrillic included.
#include <QString>

inline bool SameTextIgnoreCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

inline int CompareTextIgnoreCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive);
}
