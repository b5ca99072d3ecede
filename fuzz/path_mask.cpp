// Resource texts come from the network and masks from the user: any pair of texts must
// match without faulting, and the prepared masks must agree with a plain table-driven
// wildcard match.
#include "filtering/uItemConstraints.h"
#include "platform/PathMatch.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Dynamic programming over code points: slow and obviously right.
bool ReferenceMatchOne(const std::u32string& name, const std::u32string& mask)
{
    if (mask == U"*.*")
        return true;
    std::vector<std::vector<char>> ok(name.size() + 1, std::vector<char>(mask.size() + 1, 0));
    ok[0][0] = 1;
    for (size_t m = 1; m <= mask.size(); ++m)
        ok[0][m] = ok[0][m - 1] && mask[m - 1] == U'*';
    for (size_t n = 1; n <= name.size(); ++n)
        for (size_t m = 1; m <= mask.size(); ++m) {
            const char32_t c = mask[m - 1];
            if (c == U'*')
                ok[n][m] = ok[n - 1][m] || ok[n][m - 1];
            else
                ok[n][m] = ok[n - 1][m - 1] && (c == U'?' || c == name[n - 1]);
        }
    return ok[name.size()][mask.size()];
}

bool ReferenceMatch(const QString& name, const QString& masks)
{
    std::u32string foldedName, foldedMask;
    FoldPathName(name, foldedName);
    for (const QString& part : masks.split(u';')) {
        qsizetype b = 0, e = part.size();
        while (b < e && (part[b] == u' ' || part[b] == u'\t'))
            ++b;
        while (e > b && (part[e - 1] == u' ' || part[e - 1] == u'\t'))
            --e;
        if (e == b)
            continue;
        FoldPathName(QStringView(part).sliced(b, e - b), foldedMask);
        if (ReferenceMatchOne(foldedName, foldedMask))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 1024)
        return 0; // the reference is quadratic
    // Raw UTF-16 units, lone surrogates included: name, a zero unit, then the masks.
    const std::size_t units = size / 2;
    QString all(qsizetype(units), Qt::Uninitialized);
    if (units)
        std::memcpy(all.data(), data, units * 2);
    const qsizetype split = all.indexOf(QChar(0));
    const QString name = split < 0 ? all : all.left(split);
    const QString masks = split < 0 ? QString() : all.mid(split + 1);

    if (PathMatchSpec(name, masks) != ReferenceMatch(name, masks))
        __builtin_trap();
    if (!PathMatchSpec(name, u"*") || !PathMatchSpec(name, u"*.*") || PathMatchSpec(name, u""))
        __builtin_trap();
    PathIsUNC(name);
    PathSkipRoot(name);

    TItemConstraints set;
    set.AddResource({false, masks});
    TVestrelItem item;
    item.Resource = name;
    set.Match(item);
    return 0;
}
