#include "filtering/ConstraintsSettings.h"

#include "platform/SettingsStore.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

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

// The numbered values of one list, such as IP0, IP1, IP3, in the order of their numbers.
struct TNumberedValue {
    quint64 Number;
    QString Name;
};

// Reads every value of one list, gaps in the numbering or not; a value that is not a string
// or does not parse is noted and left out.
template <class TCondition, class TAdd>
bool ReadList(TRegistry& reg, std::vector<TNumberedValue> values, bool (*parse)(QStringView, TCondition&), TAdd add)
{
    std::sort(values.begin(), values.end(),
        [](const TNumberedValue& a, const TNumberedValue& b) { return a.Number < b.Number; });
    bool allRead = true;
    for (const TNumberedValue& value : values) {
        TCondition condition;
        if (reg.GetDataType(value.Name) == TRegDataType::rdString && parse(reg.ReadString(value.Name), condition)) {
            add(condition);
        } else {
            reg.NoteUnreadable(value.Name);
            allRead = false;
        }
    }
    return allRead;
}

const QString kActions = QStringLiteral("Actions");
const QString kListPrefixes[] = {
    QStringLiteral("Time"), QStringLiteral("IP"), QStringLiteral("MAC"), QStringLiteral("Resource")};
constexpr std::size_t kListCount = std::size(kListPrefixes);

// Which list a value name belongs to and its number: the prefix (in any case, as names
// compare) and a number written without leading zeros, as the save writes it.
bool SplitListName(const QString& name, std::size_t& list, quint64& number)
{
    for (std::size_t i = 0; i < kListCount; ++i) {
        const QString& prefix = kListPrefixes[i];
        if (!name.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const QStringView digits = QStringView(name).mid(prefix.size());
        bool ok = false;
        if (digits.isEmpty() || (digits.size() > 1 && digits.front() == u'0'))
            return false;
        for (QChar c : digits)
            if (c < u'0' || c > u'9')
                return false;
        number = digits.toULongLong(&ok);
        list = i;
        return ok;
    }
    return false;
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
    // Lines of the subkey that the settings file could not give (skipped, or a value given
    // twice) are conditions the set would lack; they were reported when the file was read.
    const bool partlyRead = reg.KeyPartlyRead(kSubkey);
    if (!reg.KeyExists(kSubkey))
        return !partlyRead;
    const QString group = QLatin1Char('\\') + reg.CurrentPath();
    reg.OpenKey(kSubkey, false);
    bool allRead = !partlyRead;
    TItemConstraints read;
    // The subkey is written anew at exit: whatever is in it and not read as a condition is
    // noted here, so that nothing of it goes without a report.
    std::vector<TNumberedValue> lists[kListCount];
    for (const QString& name : reg.GetValueNames()) {
        std::size_t list = 0;
        quint64 number = 0;
        if (name.compare(kActions, Qt::CaseInsensitive) == 0) {
            const auto actions = static_cast<std::uint32_t>(
                reg.GetDataType(name) == TRegDataType::rdInteger ? reg.ReadInteger(name) : -1);
            if (actions <= kAllItemActions) {
                read.Actions = TItemActions(actions);
                continue;
            }
        } else if (SplitListName(name, list, number)) {
            lists[list].push_back({number, name});
            continue;
        }
        reg.NoteUnreadable(name);
        allRead = false;
    }
    for (const QString& name : reg.GetKeyNames()) {
        reg.NoteUnreadable(name);
        allRead = false;
    }
    allRead &= ReadList<TTimeCondition>(reg, std::move(lists[0]), ParseTimeCondition,
        [&](const TTimeCondition& c) { read.AddTime(c); });
    allRead &= ReadList<TIPCondition>(reg, std::move(lists[1]), ParseIPCondition,
        [&](const TIPCondition& c) { read.AddIP(c); });
    allRead &= ReadList<TMACCondition>(reg, std::move(lists[2]), ParseMACCondition,
        [&](const TMACCondition& c) { read.AddMAC(c); });
    allRead &= ReadList<TResourceCondition>(reg, std::move(lists[3]), ParseResourceCondition,
        [&](const TResourceCondition& c) { read.AddResource(c); });
    constraints.Assign(read);
    reg.OpenKey(group, false);
    return allRead;
}

namespace {

// Whether one list of conditions is stored alike in both sets: the same texts in the same order.
template <class TCondition>
bool SameStoredList(const TItemConstraints& a, const TItemConstraints& b, int (TItemConstraints::*count)() const,
    TCondition* (TItemConstraints::*get)(int) const, QString (*text)(const TCondition&))
{
    if ((a.*count)() != (b.*count)())
        return false;
    for (int i = 0; i < (a.*count)(); ++i)
        if (text(*(a.*get)(i)) != text(*(b.*get)(i)))
            return false;
    return true;
}

} // namespace

bool SameStoredConstraints(const TItemConstraints& a, const TItemConstraints& b)
{
    return a.Actions == b.Actions
        && SameStoredList(a, b, &TItemConstraints::TimeCount, &TItemConstraints::GetTime, TimeConditionText)
        && SameStoredList(a, b, &TItemConstraints::IPCount, &TItemConstraints::GetIP, IPConditionText)
        && SameStoredList(a, b, &TItemConstraints::MACCount, &TItemConstraints::GetMAC, MACConditionText)
        && SameStoredList(a, b, &TItemConstraints::ResourceCount, &TItemConstraints::GetResource, ResourceConditionText);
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
