// Resource texts come from the network and masks from the user: any pair of texts must
// match without faulting, and the few certain answers must hold.
#include "filtering/uItemConstraints.h"
#include "platform/PathMatch.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Raw UTF-16 units, lone surrogates included: name, a zero unit, then the spec.
    const std::size_t units = size / 2;
    QString all(qsizetype(units), Qt::Uninitialized);
    if (units)
        std::memcpy(all.data(), data, units * 2);
    const qsizetype split = all.indexOf(QChar(0));
    const QString name = split < 0 ? all : all.left(split);
    const QString spec = split < 0 ? QString() : all.mid(split + 1);

    const bool matched = PathMatchSpec(name, spec);
    if (!PathMatchSpec(name, u"*") || !PathMatchSpec(name, u"*.*") || PathMatchSpec(name, u""))
        __builtin_trap();
    if (!name.isEmpty() && !name.contains(u'*') && !name.contains(u'?') && !name.contains(u';')
        && !name.front().isSpace() && !name.back().isSpace() && name.trimmed() == name && !PathMatchSpec(name, name))
        __builtin_trap();
    PathIsUNC(name);
    PathSkipRoot(name);

    TItemConstraints set;
    set.AddResource({false, spec});
    TVestrelItem item;
    item.Resource = name;
    (void)matched;
    set.Match(item);
    return 0;
}
