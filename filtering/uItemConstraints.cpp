/*
 * Keeps each kind of condition in its own vector of individually owned records, with shared
 * helpers for index-checked get, add, delete and clear. Match requires the time, address, action
 * and resource tests to pass, in that order. MAC records are copied by AssignTo but never tested.
 * The resource test keeps a prepared mask per record and a folded copy of the resource text in
 * mutable members, so even a const Match writes to the set.
 */
#include "filtering/uItemConstraints.h"

#include "platform/ListErrors.h"
#include "platform/PathMatch.h"

namespace {

template <class T>
T* GetAt(const std::vector<std::unique_ptr<T>>& list, int index)
{
    CheckListIndex(index, qsizetype(list.size()));
    return list[size_t(index)].get();
}

template <class T>
int AddTo(std::vector<std::unique_ptr<T>>& list, const T& condition)
{
    list.push_back(std::make_unique<T>(condition));
    return int(list.size()) - 1;
}

template <class T>
void DeleteAt(std::vector<std::unique_ptr<T>>& list, int index)
{
    CheckListIndex(index, qsizetype(list.size()));
    // Later records move down one index. Their pointers stay valid because each record is owned
    // separately.
    list.erase(list.begin() + index);
}

template <class T>
void ClearAll(std::vector<std::unique_ptr<T>>& list)
{
    while (!list.empty())
        list.pop_back();
}

} // namespace

TItemConstraints::~TItemConstraints()
{
    ClearTimes();
    ClearIPs();
    ClearMACs();
    ClearResources();
}

bool TItemConstraints::Match(const TVestrelItem& Item) const
{
    // This short-circuits, so a failed time test skips the rest.
    return TimeMatch(Item) && IPMatch(Item) && ActionMatch(Item) && ResourceMatch(Item);
}

bool TItemConstraints::TimeMatch(const TVestrelItem& Item) const
{
    if (Times.empty())
        return true;
    bool result = false;
    // Newest first. Any covering exclude range rejects at once, and otherwise some include range
    // must cover the time. Example: with include 10..20 and exclude 15..16, time 15 fails, 12
    // passes and 25 fails. A set holding only exclude ranges passes nothing.
    for (auto it = Times.rbegin(); it != Times.rend(); ++it) {
        const TTimeCondition& c = **it;
        if (c.From <= Item.Time && Item.Time <= c.To) {
            if (c.Exclude)
                return false;
            result = true;
        }
    }
    return result;
}

bool TItemConstraints::IPMatch(const TVestrelItem& Item) const
{
    if (IPs.empty())
        return true;
    for (auto it = IPs.rbegin(); it != IPs.rend(); ++it) {
        const TIPCondition& c = **it;
        // Address conditions have no exclude: passing only requires one equal address on the
        // chosen side.
        if (CompareIP(c.IP, c.IsSource ? Item.SourceIP : Item.DestIP) == 0)
            return true;
    }
    return false;
}

bool TItemConstraints::ActionMatch(const TVestrelItem& Item) const
{
    const unsigned code = static_cast<unsigned>(Item.Action);
    // The action code is a bit index into Actions. Code 3 passes only when bit 0x08 is set, and
    // codes above 7 never pass.
    return code <= 7 && (Actions & (1u << code)) != 0;
}

bool TItemConstraints::ResourceMatch(const TVestrelItem& Item) const
{
    if (Resources.empty())
        return true;
    // The text is the same for every mask: one leading backslash of a non-UNC path goes.
    QStringView text = Item.Resource;
    if (!text.isEmpty() && text[0] == u'\\' && !PathIsUNC(text))
        text = text.sliced(1);
    // The text is folded once and reused for every mask.
    FoldPathName(text, FFoldedResource);
    // Resizing keeps entries by position. After a deletion they no longer line up, and the storage
    // check below rebuilds each mismatched one.
    if (FPreparedMasks.size() != Resources.size())
        FPreparedMasks.resize(Resources.size());
    bool result = false;
    for (size_t i = Resources.size(); i-- > 0;) {
        const TResourceCondition& c = *Resources[i];
        TPreparedMask& prepared = FPreparedMasks[i];
        // Qt's implicit sharing lets Source share storage with the record's mask. Any change to
        // the mask detaches it, so a different pointer or size forces a rebuild.
        if (prepared.Source.constData() != c.Mask.constData() || prepared.Source.size() != c.Mask.size()) {
            prepared.Masks = TPathMatchSpec(c.Mask);
            prepared.Source = c.Mask;
        }
        if (prepared.Masks.Matches(FFoldedResource)) {
            // As with times: a matching exclude mask rejects at once, whatever include masks say.
            if (c.Exclude)
                return false;
            result = true;
        }
    }
    return result;
}

void TItemConstraints::AssignTo(TItemConstraints& Dest) const
{
    // Copying a set onto itself would empty it before reading it.
    if (&Dest == this)
        return;
    // Dest is emptied first, so its old conditions never mix with the copied ones.
    Dest.ClearTimes();
    Dest.ClearIPs();
    Dest.ClearMACs();
    Dest.ClearResources();
    for (const auto& c : Times)
        Dest.AddTime(*c);
    for (const auto& c : IPs)
        Dest.AddIP(*c);
    for (const auto& c : MACs)
        Dest.AddMAC(*c);
    for (const auto& c : Resources)
        Dest.AddResource(*c);
    Dest.Actions = Actions;
}

TTimeCondition* TItemConstraints::GetTime(int Index) const { return GetAt(Times, Index); }
int TItemConstraints::AddTime(const TTimeCondition& Condition) { return AddTo(Times, Condition); }
void TItemConstraints::DeleteTime(int Index) { DeleteAt(Times, Index); }
void TItemConstraints::ClearTimes() { ClearAll(Times); }

TIPCondition* TItemConstraints::GetIP(int Index) const { return GetAt(IPs, Index); }
int TItemConstraints::AddIP(const TIPCondition& Condition) { return AddTo(IPs, Condition); }
void TItemConstraints::DeleteIP(int Index) { DeleteAt(IPs, Index); }
void TItemConstraints::ClearIPs() { ClearAll(IPs); }

TMACCondition* TItemConstraints::GetMAC(int Index) const { return GetAt(MACs, Index); }
int TItemConstraints::AddMAC(const TMACCondition& Condition) { return AddTo(MACs, Condition); }
void TItemConstraints::DeleteMAC(int Index) { DeleteAt(MACs, Index); }
void TItemConstraints::ClearMACs() { ClearAll(MACs); }

TResourceCondition* TItemConstraints::GetResource(int Index) const { return GetAt(Resources, Index); }
int TItemConstraints::AddResource(const TResourceCondition& Condition) { return AddTo(Resources, Condition); }
void TItemConstraints::DeleteResource(int Index) { DeleteAt(Resources, Index); }
void TItemConstraints::ClearResources() { ClearAll(Resources); }
