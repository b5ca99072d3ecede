#pragma once
// File-name wildcard matching and path roots on Unicode text, with the behaviour the
// Windows shell's path functions have: resource masks and chosen folders come from users
// who know those rules.
#include <QString>
#include <QStringView>

#include <string>
#include <string_view>
#include <vector>

// Whether Name matches one of the masks in Masks. Masks are separated by ";" and blanks
// around each mask are ignored; "*" matches any run of characters (backslashes included),
// "?" exactly one character (a surrogate pair counts as one), "*.*" every name, with or
// without a dot. Letter case is ignored for every alphabet. A list without any mask
// matches nothing.
bool PathMatchSpec(QStringView Name, QStringView Masks);

// The same masks prepared once, for matching many names: split, trimmed and case-folded.
class TPathMatchSpec {
public:
    TPathMatchSpec() = default;
    explicit TPathMatchSpec(QStringView Masks);
    // FoldedName as FoldPathName gives it.
    bool Matches(std::u32string_view FoldedName) const;

private:
    enum class TMaskKind { All, Exact, Prefix, Suffix, Contains, General };
    struct TMask {
        TMaskKind Kind;
        std::u32string Text; // the literal for the simple kinds, the whole mask otherwise
    };
    std::vector<TMask> FMasks;
};

// Name as code points with letter case folded, into Folded (its storage is reused).
void FoldPathName(QStringView Name, std::u32string& Folded);

// A path of the form \\server\share...: two leading backslashes. The long-path prefix
// "\\?\" counts only in its UNC form "\\?\UNC\".
bool PathIsUNC(QStringView Path);

// The part of Path behind its root: behind "X:\" of a drive path, behind "\\server\share\"
// of a UNC path, behind the one leading separator of a rooted path. Empty when Path has
// no root or nothing follows it.
QString PathSkipRoot(QStringView Path);
