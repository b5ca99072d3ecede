#include "platform/PathMatch.h"

#include <QChar>

namespace {

// Reads the character at Pos (a whole surrogate pair when there is one) and moves Pos on.
inline char32_t NextChar(QStringView text, qsizetype& pos)
{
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
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
    return QChar::toCaseFolded(c);
}

inline bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

// One mask without ";". Greedy scan that backs up to the last "*" on a mismatch: linear
// for the usual masks, never worse than name length times mask length.
bool MatchOne(QStringView name, QStringView mask)
{
    if (mask == u"*.*")
        return true;
    qsizetype n = 0, m = 0;
    qsizetype starMask = -1, starName = 0;
    while (n < name.size()) {
        if (m < mask.size()) {
            const QChar mc = mask[m];
            if (mc == u'*') {
                starMask = ++m;
                starName = n;
                continue;
            }
            qsizetype n2 = n, m2 = m;
            const char32_t nch = NextChar(name, n2);
            if (mc == u'?') {
                ++m2;
                n = n2;
                m = m2;
                continue;
            }
            const char32_t mch = NextChar(mask, m2);
            if (nch == mch || Fold(nch) == Fold(mch)) {
                n = n2;
                m = m2;
                continue;
            }
        }
        if (starMask < 0)
            return false;
        // Let the last "*" take one more character and try again behind it.
        m = starMask;
        NextChar(name, starName);
        n = starName;
    }
    while (m < mask.size() && mask[m] == u'*')
        ++m;
    return m == mask.size();
}

} // namespace

bool PathMatchSpec(QStringView Name, QStringView Spec)
{
    qsizetype start = 0;
    while (start <= Spec.size()) {
        qsizetype end = Spec.indexOf(u';', start);
        if (end < 0)
            end = Spec.size();
        qsizetype b = start, e = end;
        while (b < e && IsBlank(Spec[b]))
            ++b;
        while (e > b && IsBlank(Spec[e - 1]))
            --e;
        if (e > b && MatchOne(Name, Spec.sliced(b, e - b)))
            return true;
        start = end + 1;
    }
    return false;
}

bool PathIsUNC(QStringView Path)
{
    if (!Path.startsWith(u"\\\\"))
        return false;
    if (Path.startsWith(u"\\\\?\\"))
        return Path.sliced(4).startsWith(u"UNC\\", Qt::CaseInsensitive);
    return true;
}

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
