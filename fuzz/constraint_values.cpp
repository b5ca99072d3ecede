// The stored conditions come from the settings file, which anyone may have edited: any
// text must parse or be refused without faulting, and whatever parses must be written back
// as a text that reads the same.
#include "filtering/ConstraintsSettings.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

template <class TCondition>
TCondition RoundTrip(const TCondition& condition, QString (*text)(const TCondition&),
                     bool (*parse)(QStringView, TCondition&))
{
    TCondition again;
    if (!parse(text(condition), again))
        __builtin_trap();
    return again;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Raw UTF-16 units, lone surrogates included.
    const std::size_t units = size / 2;
    QString text(qsizetype(units), Qt::Uninitialized);
    if (units)
        std::memcpy(text.data(), data, units * 2);

    TTimeCondition time;
    if (ParseTimeCondition(text, time)) {
        const TTimeCondition again = RoundTrip(time, TimeConditionText, ParseTimeCondition);
        if (!std::isfinite(time.From) || again.From != time.From || again.To != time.To || again.Exclude != time.Exclude)
            __builtin_trap();
    }
    TIPCondition ip;
    if (ParseIPCondition(text, ip)) {
        const TIPCondition again = RoundTrip(ip, IPConditionText, ParseIPCondition);
        if (again.IP != ip.IP || again.IsSource != ip.IsSource || IPConditionText(ip) != text)
            __builtin_trap();
    }
    TMACCondition mac;
    if (ParseMACCondition(text, mac)) {
        const TMACCondition again = RoundTrip(mac, MACConditionText, ParseMACCondition);
        if (again.MAC != mac.MAC || again.IsSource != mac.IsSource)
            __builtin_trap();
    }
    TResourceCondition resource;
    if (ParseResourceCondition(text, resource)) {
        const TResourceCondition again = RoundTrip(resource, ResourceConditionText, ParseResourceCondition);
        if (again.Mask != resource.Mask || again.Exclude != resource.Exclude)
            __builtin_trap();
    }
    return 0;
}
