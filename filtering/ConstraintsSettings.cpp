#include "filtering/ConstraintsSettings.h"

#include "platform/SettingsStore.h"

#include <cmath>

namespace {

const QString kSubkey = QStringLiteral("Constraints");
constexpr QChar kSeparator = QLatin1Char(';');
// The day numbers a date of years 1 to 9999 can have.
constexpr double kLargestDay = 3.0e6;

QString FlagText(bool flag) { return flag ? QStringLiteral("1") : QStringLiteral("0"); }

bool ParseFlag(QStringView text, bool& flag)
{
    if (text == u"1")
        flag = true;
    else if (text == u"0")
        flag = false;
    else
        return false;
    return true;
}

bool ParseSide(QStringView text, bool& isSource)
{
    if (text == u"S")
        isSource = true;
    else if (text == u"D")
        isSource = false;
    else
        return false;
    return true;
}

bool ParseDay(QStringView text, double& day)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::fabs(value) > kLargestDay)
        return false;
    day = value;
    return true;
}

// The text before the first separator and the rest after it; false without a separator.
bool SplitFirst(QStringView text, QStringView& first, QStringView& rest)
{
    const qsizetype at = text.indexOf(kSeparator);
    if (at < 0)
        return false;
    first = text.left(at);
    rest = text.mid(at + 1);
    return true;
}

// Reads the values Prefix0, Prefix1, ... until one is missing; a value that is not a
// string or does not parse is noted and left out.
template <class TCondition, class TAdd>
bool ReadList(TRegistry& reg, const QString& prefix, bool (*parse)(QStringView, TCondition&), TAdd add)
{
    bool allRead = true;
    for (int i = 0;; ++i) {
        const QString name = prefix + QString::number(i);
        if (!reg.ValueExists(name))
            break;
        TCondition condition;
        if (reg.GetDataType(name) == TRegDataType::rdString && parse(reg.ReadString(name), condition)) {
            add(condition);
        } else {
            reg.NoteUnreadable(name);
            allRead = false;
        }
    }
    return allRead;
}

} // namespace

QString TimeConditionText(const TTimeCondition& condition)
{
    return FlagText(condition.Exclude) + kSeparator + QString::number(condition.From, 'g', 17) + kSeparator
        + QString::number(condition.To, 'g', 17);
}

QString IPConditionText(const TIPCondition& condition)
{
    return (condition.IsSource ? QStringLiteral("S;") : QStringLiteral("D;")) + IPToStr(condition.IP);
}

QString MACConditionText(const TMACCondition& condition)
{
    return (condition.IsSource ? QStringLiteral("S;") : QStringLiteral("D;")) + MACToStr(condition.MAC);
}

QString ResourceConditionText(const TResourceCondition& condition)
{
    return FlagText(condition.Exclude) + kSeparator + condition.Mask;
}

bool ParseTimeCondition(QStringView text, TTimeCondition& condition)
{
    QStringView flag, rest, from, to;
    TTimeCondition read;
    if (!SplitFirst(text, flag, rest) || !SplitFirst(rest, from, to) || !ParseFlag(flag, read.Exclude)
        || !ParseDay(from, read.From) || !ParseDay(to, read.To))
        return false;
    condition = read;
    return true;
}

bool ParseIPCondition(QStringView text, TIPCondition& condition)
{
    QStringView side, address;
    TIPCondition read;
    // Exactly the written form: no padding around the address.
    if (!SplitFirst(text, side, address) || !ParseSide(side, read.IsSource) || address.size() > 15
        || !TryStrToIP(address, read.IP) || IPToStr(read.IP) != address)
        return false;
    condition = read;
    return true;
}

bool ParseMACCondition(QStringView text, TMACCondition& condition)
{
    QStringView side, mac;
    TMACCondition read;
    if (!SplitFirst(text, side, mac) || !ParseSide(side, read.IsSource) || !TryStrToMAC(mac, read.MAC))
        return false;
    condition = read;
    return true;
}

bool ParseResourceCondition(QStringView text, TResourceCondition& condition)
{
    QStringView flag, mask;
    TResourceCondition read;
    if (!SplitFirst(text, flag, mask) || !ParseFlag(flag, read.Exclude))
        return false;
    read.Mask = mask.toString();
    condition = read;
    return true;
}

bool LoadStoredConstraints(TRegistry& reg, TItemConstraints& constraints)
{
    if (!reg.KeyExists(kSubkey))
        return true;
    const QString group = QLatin1Char('\\') + reg.CurrentPath();
    reg.OpenKey(kSubkey, false);
    bool allRead = true;
    TItemConstraints read;
    if (reg.ValueExists(QStringLiteral("Actions"))) {
        const auto actions = static_cast<std::uint32_t>(
            reg.GetDataType(QStringLiteral("Actions")) == TRegDataType::rdInteger ? reg.ReadInteger(QStringLiteral("Actions"))
                                                                                  : -1);
        if (actions <= kAllItemActions) {
            read.Actions = TItemActions(actions);
        } else {
            reg.NoteUnreadable(QStringLiteral("Actions"));
            allRead = false;
        }
    }
    allRead &= ReadList<TTimeCondition>(reg, QStringLiteral("Time"), ParseTimeCondition,
        [&](const TTimeCondition& c) { read.AddTime(c); });
    allRead &= ReadList<TIPCondition>(reg, QStringLiteral("IP"), ParseIPCondition, [&](const TIPCondition& c) { read.AddIP(c); });
    allRead &= ReadList<TMACCondition>(reg, QStringLiteral("MAC"), ParseMACCondition,
        [&](const TMACCondition& c) { read.AddMAC(c); });
    allRead &= ReadList<TResourceCondition>(reg, QStringLiteral("Resource"), ParseResourceCondition,
        [&](const TResourceCondition& c) { read.AddResource(c); });
    constraints.Assign(read);
    reg.OpenKey(group, false);
    return allRead;
}

void SaveStoredConstraints(TRegistry& reg, const TItemConstraints& constraints)
{
    const QString group = QLatin1Char('\\') + reg.CurrentPath();
    // Written anew, so a condition deleted since leaves no value behind.
    reg.DeleteKey(kSubkey);
    reg.OpenKey(kSubkey, true);
    reg.WriteInteger(QStringLiteral("Actions"), constraints.Actions);
    for (int i = 0; i < constraints.TimeCount(); ++i)
        reg.WriteString(QStringLiteral("Time%1").arg(i), TimeConditionText(*constraints.GetTime(i)));
    for (int i = 0; i < constraints.IPCount(); ++i)
        reg.WriteString(QStringLiteral("IP%1").arg(i), IPConditionText(*constraints.GetIP(i)));
    for (int i = 0; i < constraints.MACCount(); ++i)
        reg.WriteString(QStringLiteral("MAC%1").arg(i), MACConditionText(*constraints.GetMAC(i)));
    for (int i = 0; i < constraints.ResourceCount(); ++i)
        reg.WriteString(QStringLiteral("Resource%1").arg(i), ResourceConditionText(*constraints.GetResource(i)));
    reg.OpenKey(group, false);
}
