/*
 * Matches names against semicolon-separated wildcard masks regardless of case, and strips the root
 * from Windows-style paths. Names and masks are folded to UTF-32 by the same Fold, so Matches
 * expects a name that has already been through FoldPathName. The constructor sorts each mask into
 * a kind so that most checks are a single comparison. A name matches when any mask does.
 */
#include "platform/PathMatch.h"

#include <QChar>

#include <algorithm>

namespace {

// Reads the character at Pos (a whole surrogate pair when there is one) and moves Pos on.
inline char32_t NextChar(QStringView text, qsizetype& pos)
{
    // A high surrogate without its low half is returned alone, as a code unit.
    const char16_t c = text[pos].unicode();
    ++pos;
    if (QChar::isHighSurrogate(c) && pos < text.size() && QChar::isLowSurrogate(text[pos].unicode())) {
        const char16_t low = text[pos].unicode();
        ++pos;
        return QChar::surrogateToUcs4(c, low);
    }
    return c;
}

inline char32_t Fold(char32_t c)
{
    // ASCII is folded by hand; everything else goes to Qt's case folding.
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    return QChar::toCaseFolded(c);
}

inline bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

// Greedy scan that backs up to the last "*" on a mismatch: never worse than name length
// times mask length.
bool MatchGeneral(std::u32string_view name, std::u32string_view mask)
{
    size_t n = 0, m = 0;
    size_t starMask = std::u32string_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size()) {
            if (mask[m] == U'*') {
                starMask = ++m;
                starName = n;
                continue;
            }
            if (mask[m] == U'?' || mask[m] == name[n]) {
                ++m;
                ++n;
                continue;
            }
        }
        // Mask "a*c" against "abxc": the star first takes nothing and 'b' fails against 'c', so
        // the star takes "b", then "bx", after which 'c' matches.
        if (starMask == std::u32string_view::npos)
            return false;
        // Let the last "*" take one more character and try again behind it.
        m = starMask;
        n = ++starName;
    }
    while (m < mask.size() && mask[m] == U'*')
        ++m;
    return m == mask.size();
}

} // namespace

void FoldPathName(QStringView Name, std::u32string& Folded)
{
    Folded.clear();
    qsizetype pos = 0;
    while (pos < Name.size())
        Folded.push_back(Fold(NextChar(Name, pos)));
}

TPathMatchSpec::TPathMatchSpec(QStringView Masks)
{
    qsizetype start = 0;
    std::u32string text;
    // The <= lets the piece after the last ';' (or the whole text) be read. Blank pieces are
    // skipped, so "" or " ; " gives no mask and nothing matches.
    while (start <= Masks.size()) {
        qsizetype end = Masks.indexOf(u';', start);
        if (end < 0)
            end = Masks.size();
        qsizetype b = start, e = end;
        while (b < e && IsBlank(Masks[b]))
            ++b;
        while (e > b && IsBlank(Masks[e - 1]))
            --e;
        start = end + 1;
        if (e == b)
            continue;
        FoldPathName(Masks.sliced(b, e - b), text);
        // Matches every name, also one without a dot.
        if (text == U"*.*") {
            FMasks.push_back({TMaskKind::All, {}});
            continue;
        }
        // The usual masks are a literal with a star at one end or both: no scan needed.
        const bool hasQuestion = text.find(U'?') != std::u32string::npos;
        const size_t stars = size_t(std::count(text.begin(), text.end(), U'*'));
        const bool leading = text.front() == U'*';
        // A lone "*" is leading but not trailing, so it becomes a Suffix with empty text and
        // matches everything.
        const bool trailing = text.size() > 1 && text.back() == U'*';
        // "*.txt" becomes Suffix ".txt", "log*" becomes Prefix "log" and "*tmp*" becomes Contains
        // "tmp"; "a*b", or any mask with '?', needs the scan.
        if (!hasQuestion && stars == 0)
            FMasks.push_back({TMaskKind::Exact, text});
        else if (!hasQuestion && stars == 1 && leading)
            FMasks.push_back({TMaskKind::Suffix, text.substr(1)});
        else if (!hasQuestion && stars == 1 && trailing)
            FMasks.push_back({TMaskKind::Prefix, text.substr(0, text.size() - 1)});
        else if (!hasQuestion && stars == 2 && leading && trailing)
            FMasks.push_back({TMaskKind::Contains, text.substr(1, text.size() - 2)});
        else
            FMasks.push_back({TMaskKind::General, text});
    }
}

bool TPathMatchSpec::Matches(std::u32string_view FoldedName) const
{
    for (const TMask& mask : FMasks) {
        const std::u32string_view text = mask.Text;
        bool hit = false;
        switch (mask.Kind) {
        case TMaskKind::All:
            hit = true;
            break;
        case TMaskKind::Exact:
            hit = FoldedName == text;
            break;
        case TMaskKind::Prefix:
            // substr clamps, so a name shorter than the prefix compares unequal by length.
            hit = FoldedName.substr(0, text.size()) == text;
            break;
        case TMaskKind::Suffix:
            hit = FoldedName.size() >= text.size() && FoldedName.substr(FoldedName.size() - text.size()) == text;
            break;
        case TMaskKind::Contains:
            hit = FoldedName.find(text) != std::u32string_view::npos;
            break;
        case TMaskKind::General:
            hit = MatchGeneral(FoldedName, text);
            break;
        }
        if (hit)
            return true;
    }
    return false;
}

bool PathMatchSpec(QStringView Name, QStringView Masks)
{
    std::u32string folded;
    FoldPathName(Name, folded);
    return TPathMatchSpec(Masks).Matches(folded);
}

bool PathIsUNC(QStringView Path)
{
    if (!Path.startsWith(u"\\\\"))
        return false;
    if (Path.startsWith(u"\\\\?\\"))
        return Path.sliced(4).startsWith(u"UNC\\", Qt::CaseInsensitive);
    return true;
}

// \\srv\share\dir\f gives dir\f, C:\dir gives dir, \dir gives dir, and a relative path gives an
// empty string.
QString PathSkipRoot(QStringView Path)
{
    auto isSep = [](QChar c) { return c == u'\\' || c == u'/'; };
    if (PathIsUNC(Path)) {
        // \\server\share\rest, or \\?\UNC\server\share\rest
        qsizetype pos = Path.startsWith(u"\\\\?\\") ? 8 : 2;
        for (int part = 0; part < 2; ++part) {
            while (pos < Path.size() && !isSep(Path[pos]))
                ++pos;
            if (pos < Path.size())
                ++pos;
        }
        return Path.sliced(qMin(pos, Path.size())).toString();
    }
    if (Path.size() >= 3 && Path[0].isLetter() && Path[1] == u':' && isSep(Path[2]))
        return Path.sliced(3).toString();
    if (!Path.isEmpty() && isSep(Path[0]))
        return Path.sliced(1).toString();
    return QString();
}
