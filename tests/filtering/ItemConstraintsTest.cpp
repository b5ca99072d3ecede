/*
 * Checks the item filter set: each test fills a TItemConstraints through its Add, Get and Delete
 * accessors or its public Actions mask, then asks Match whether an item built by MakeItem passes.
 * The cases show that a set keeps separate lists of time ranges, addresses and resource masks,
 * each record either an inclusion or an exclusion. An item must pass the time, address, resource
 * and action tests all at once, and MAC records are stored but never change the result. The later
 * tests pin down the accessors: Add returns indices in call order, records keep their place in
 * memory across deletes, an index outside a list raises EListError, and Assign makes a deep copy
 * that replaces the target.
 */
#include "filtering/uItemConstraints.h"

#include "platform/ListErrors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Three distinct addresses in host order, where only their inequality matters; kA and kB are also
// the default source and destination of MakeItem.
constexpr IP4 kA = 0x0A000001; // 10.0.0.1
constexpr IP4 kB = 0x0A000002;
constexpr IP4 kC = 0x0A000003;

// Builds an item with every field Match may read, deriving the names from the addresses with
// IPToStr so the two stay consistent; by default it is an Open from kA to kB at time 100.5 of a
// resource under one leading backslash.
TVestrelItem MakeItem(TDateTime time = 100.5, IP4 source = kA, IP4 dest = kB,
                      TItemAction action = TItemAction::Open, const QString& resource = u"\\share\\f.txt"_qs)
{
    TVestrelItem item;
    item.Time = time;
    item.SourceIP = source;
    item.SourceName = IPToStr(source);
    item.DestIP = dest;
    item.DestName = IPToStr(dest);
    item.Action = action;
    item.Resource = resource;
    return item;
}

// A fresh set has no time, address or resource records and every action bit set, so each code from
// 0 to kItemActionCount - 1 passes.
TEST(ItemConstraints, EmptySetPassesEveryAction)
{
    TItemConstraints set;
    EXPECT_EQ(set.Actions, kAllItemActions);
    for (int a = 0; a < kItemActionCount; ++a)
        EXPECT_TRUE(set.Match(MakeItem(1, kA, kB, TItemAction(a))));
    // A code outside the five never passes, nor one above the byte's eight bits.
    EXPECT_FALSE(set.Match(MakeItem(1, kA, kB, TItemAction(5))));
    EXPECT_FALSE(set.Match(MakeItem(1, kA, kB, TItemAction(200))));
}

// One time record as a case lists it: Exclude marks an exclusion, and From and To are its bounds.
struct TimeRange {
    bool Exclude;
    TDateTime From, To;
};
struct TimeCase {
    const char* Name;
    std::vector<TimeRange> Ranges;
    TDateTime Time;
    bool Expected;
};

// The table fixes the time rules: both bounds lie inside a range; an exclusion wins over an
// inclusion whatever order they were added in; with only exclusions nothing passes, as no
// inclusion covers the time; and any single inclusion covering the time is enough.
TEST(ItemConstraints, TimeRanges)
{
    const TimeCase cases[] = {
        {"from bound is inside", {{false, 10, 20}}, 10, true},
        {"to bound is inside", {{false, 10, 20}}, 20, true},
        {"just before", {{false, 10, 20}}, 9.999999, false},
        {"just after", {{false, 10, 20}}, 20.000001, false},
        {"include then exclude", {{false, 10, 20}, {true, 15, 16}}, 15.5, false},
        {"exclude then include", {{true, 15, 16}, {false, 10, 20}}, 15.5, false},
        {"exclusion elsewhere", {{true, 15, 16}, {false, 10, 20}}, 12, true},
        {"exclude bound is inside", {{false, 10, 20}, {true, 15, 16}}, 16, false},
        {"only exclusions, outside", {{true, 15, 16}}, 30, false},
        {"only exclusions, inside", {{true, 15, 16}}, 15.5, false},
        {"second include covers", {{false, 1, 2}, {false, 10, 20}}, 11, true},
        {"no include covers", {{false, 1, 2}, {false, 10, 20}}, 5, false},
    };
    for (const TimeCase& c : cases) {
        TItemConstraints set;
        for (const TimeRange& r : c.Ranges)
            set.AddTime({r.Exclude, r.From, r.To});
        EXPECT_EQ(set.Match(MakeItem(c.Time)), c.Expected) << c.Name;
    }
}

// An address record tests one side only, its first field choosing SourceIP when true and DestIP
// when false. With records on both sides a hit on either side passes: kC as source or kB as
// destination does, while kA to kC hits neither.
TEST(ItemConstraints, AddressesBySide)
{
    TItemConstraints source;
    source.AddIP({true, kA});
    EXPECT_TRUE(source.Match(MakeItem(1, kA, kB)));
    EXPECT_FALSE(source.Match(MakeItem(1, kB, kA))) << "address only as destination";

    TItemConstraints dest;
    dest.AddIP({false, kA});
    EXPECT_TRUE(dest.Match(MakeItem(1, kB, kA)));
    EXPECT_FALSE(dest.Match(MakeItem(1, kA, kB)));

    TItemConstraints either;
    either.AddIP({true, kC});
    either.AddIP({false, kB});
    EXPECT_TRUE(either.Match(MakeItem(1, kC, kA)));
    EXPECT_TRUE(either.Match(MakeItem(1, kA, kB)));
    EXPECT_FALSE(either.Match(MakeItem(1, kA, kC)));
}

// Actions is a bit mask indexed by action code through ActionBit: clearing the Delete bit rejects
// code 3 and nothing else, and a mask of 0 rejects every action even with no other record present.
TEST(ItemConstraints, ActionBits)
{
    TItemConstraints set;
    set.Actions = kAllItemActions & ~ActionBit(TItemAction::Delete);
    for (int a = 0; a < kItemActionCount; ++a)
        EXPECT_EQ(set.Match(MakeItem(1, kA, kB, TItemAction(a))), a != 3) << a;
    set.Actions = 0;
    for (int a = 0; a < kItemActionCount; ++a)
        EXPECT_FALSE(set.Match(MakeItem(1, kA, kB, TItemAction(a)))) << a;
}

struct MaskRule {
    bool Exclude;
    const char16_t* Mask;
};
struct ResourceCase {
    const char* Name;
    std::vector<MaskRule> Masks;
    const char16_t* Resource;
    bool Expected;
};

// Masks are tested against the resource with one leading backslash removed, so \share\f.txt is
// tested as share\f.txt, while a UNC path keeps both its backslashes and needs a mask that starts
// with them. An empty resource matches * but not *.txt. As with times, an exclusion wins in either
// order and a set of only exclusions rejects everything; letter case is folded beyond ASCII too.
TEST(ItemConstraints, ResourceMasks)
{
    const ResourceCase cases[] = {
        {"leading backslash dropped", {{false, u"share\\*"}}, u"\\share\\f.txt", true},
        {"two backslashes kept", {{false, u"share\\*"}}, u"\\\\share\\f.txt", false},
        {"UNC tested whole", {{false, u"\\\\srv\\*"}}, u"\\\\srv\\docs\\f.txt", true},
        {"relative text as it is", {{false, u"share\\*"}}, u"share\\f.txt", true},
        {"empty resource, star", {{false, u"*"}}, u"", true},
        {"empty resource, name", {{false, u"*.txt"}}, u"", false},
        {"include then exclude", {{false, u"*.txt"}, {true, u"*secret*"}}, u"\\a\\secret.txt", false},
        {"exclude then include", {{true, u"*secret*"}, {false, u"*.txt"}}, u"\\a\\secret.txt", false},
        {"exclusion does not hit", {{true, u"*secret*"}, {false, u"*.txt"}}, u"\\a\\open.txt", true},
        {"only exclusions reject all", {{true, u"*secret*"}}, u"\\a\\open.txt", false},
        {"no mask hits", {{false, u"*.doc"}, {false, u"*.xls"}}, u"\\a\\open.txt", false},
        {"Cyrillic case folded", {{false, u"документы\\*"}}, u"\\ДОКУМЕНТЫ\\план.doc", true},
    };
    for (const ResourceCase& c : cases) {
        TItemConstraints set;
        for (const MaskRule& m : c.Masks)
            set.AddResource({m.Exclude, QString::fromUtf16(m.Mask)});
        EXPECT_EQ(set.Match(MakeItem(1, kA, kB, TItemAction::Open, QString::fromUtf16(c.Resource))), c.Expected)
            << c.Name;
    }
}

// The condition pages edit masks in place through the record pointers, and delete and add
// records between matches: every change counts at the next match.
TEST(ItemConstraints, MaskChangesCountAtOnce)
{
    TItemConstraints set;
    const TVestrelItem doc = MakeItem(1, kA, kB, TItemAction::Open, u"\\a\\b.doc"_qs);
    set.AddResource({false, u"*.txt"_qs});
    EXPECT_FALSE(set.Match(doc));
    // GetResource returns a pointer to the stored record, so writing through it changes what the
    // next Match tests without any call to tell the set.
    set.GetResource(0)->Mask = u"*.doc"_qs;
    EXPECT_TRUE(set.Match(doc));
    // Changing one character in place turns *.doc into *.xoc, which the .doc item no longer
    // matches.
    set.GetResource(0)->Mask[2] = u'x';
    EXPECT_FALSE(set.Match(doc)) << "*.xoc";
    // Flipping Exclude and then restoring the mask still counts: the record now excludes *.doc and
    // no inclusion is left, so the item fails.
    set.GetResource(0)->Exclude = true;
    set.GetResource(0)->Mask = u"*.doc"_qs;
    EXPECT_FALSE(set.Match(doc));
    // An added inclusion * does not help while the exclusion at index 0 still hits.
    set.AddResource({false, u"*"_qs});
    EXPECT_FALSE(set.Match(doc));
    // Deleting index 0 leaves only the * inclusion, so the item passes again.
    set.DeleteResource(0);
    EXPECT_TRUE(set.Match(doc));
    // After clearing, a\* matches \a\b.doc because the leading backslash is removed before the
    // test.
    set.ClearResources();
    set.AddResource({false, u"a\\*"_qs});
    EXPECT_TRUE(set.Match(doc));
    TItemConstraints other;
    // other gets records of its own, so editing its mask leaves set matching as before.
    other.Assign(set);
    other.GetResource(0)->Mask = u"b\\*"_qs;
    EXPECT_TRUE(set.Match(doc));
    EXPECT_FALSE(other.Match(doc));
}

// Each of the four failing items breaks exactly one test: time 25 lies outside 10 to 20, kC is not
// the source, Delete lacks a bit, and .doc misses *.txt. Five MAC records, alternating inclusion
// and exclusion, are added, yet the first item still passes.
TEST(ItemConstraints, AllTestsMustPassAndMACsAreIgnored)
{
    TItemConstraints set;
    set.AddTime({false, 10, 20});
    set.AddIP({true, kA});
    set.AddResource({false, u"*.txt"_qs});
    set.Actions = ActionBit(TItemAction::Open);
    for (int i = 0; i < 5; ++i)
        set.AddMAC({i % 2 == 0, TMACAddress {1, 2, 3, 4, 5, std::uint8_t(i)}});

    EXPECT_TRUE(set.Match(MakeItem(15, kA, kB, TItemAction::Open, u"\\s\\a.txt"_qs)));
    EXPECT_FALSE(set.Match(MakeItem(25, kA, kB, TItemAction::Open, u"\\s\\a.txt"_qs)));
    EXPECT_FALSE(set.Match(MakeItem(15, kC, kB, TItemAction::Open, u"\\s\\a.txt"_qs)));
    EXPECT_FALSE(set.Match(MakeItem(15, kA, kB, TItemAction::Delete, u"\\s\\a.txt"_qs)));
    EXPECT_FALSE(set.Match(MakeItem(15, kA, kB, TItemAction::Open, u"\\s\\a.doc"_qs)));
}

// Add returns the index of the new record, counting from 0 in call order.
TEST(ItemConstraints, AccessorsKeepOrderAndRaiseOutside)
{
    TItemConstraints set;
    EXPECT_EQ(set.AddTime({false, 1, 2}), 0);
    EXPECT_EQ(set.AddTime({false, 3, 4}), 1);
    EXPECT_EQ(set.AddTime({true, 5, 6}), 2);
    // The pointer taken before the delete still reaches the same record, now at index 1, so a
    // delete shifts indices but never moves records.
    TTimeCondition* third = set.GetTime(2);
    set.DeleteTime(0);
    ASSERT_EQ(set.TimeCount(), 2);
    EXPECT_EQ(set.GetTime(0)->From, 3);
    EXPECT_EQ(set.GetTime(1), third) << "records are not moved in memory";

    // Each call names an index outside its list: 2 and -1 for the two times left, and 0 for the
    // empty address, MAC and resource lists.
    const std::vector<std::pair<const char*, std::function<void()>>> outOfRange = {
        {"GetTime(2)", [&] { set.GetTime(2); }},
        {"GetTime(-1)", [&] { set.GetTime(-1); }},
        {"DeleteTime(2)", [&] { set.DeleteTime(2); }},
        {"GetIP(0)", [&] { set.GetIP(0); }},
        {"DeleteIP(0)", [&] { set.DeleteIP(0); }},
        {"GetMAC(0)", [&] { set.GetMAC(0); }},
        {"DeleteMAC(0)", [&] { set.DeleteMAC(0); }},
        {"GetResource(0)", [&] { set.GetResource(0); }},
        {"DeleteResource(0)", [&] { set.DeleteResource(0); }},
    };
    for (const auto& [name, call] : outOfRange)
        EXPECT_THROW(call(), EListError) << name;
    // The message carries the rejected index in parentheses.
    try {
        set.DeleteTime(7);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (7)");
    }
    EXPECT_EQ(set.TimeCount(), 2) << "a failed delete changes nothing";

    // A resource record keeps its own copy of the mask.
    QString mask = u"*.txt"_qs;
    set.AddResource({false, mask});
    mask[0] = u'?';
    EXPECT_EQ(set.GetResource(0)->Mask, u"*.txt");
    set.ClearTimes();
    EXPECT_EQ(set.TimeCount(), 0);
}

// Assign empties every list of the target first, so its two time records and kC address are gone,
// then copies each record and Actions; the later edits to source show the copies are separate
// objects.
TEST(ItemConstraints, AssignIsADeepReplacingCopy)
{
    TItemConstraints source;
    source.AddTime({false, 1, 2});
    source.AddIP({false, kA});
    source.AddMAC({true, TMACAddress {1, 2, 3, 4, 5, 6}});
    source.AddResource({true, u"*.tmp"_qs});
    source.AddResource({false, u"*"_qs});
    source.Actions = ActionBit(TItemAction::Share);

    TItemConstraints target;
    target.AddTime({true, 7, 8});
    target.AddTime({true, 9, 10});
    target.AddIP({true, kC});
    target.Assign(source);

    ASSERT_EQ(target.TimeCount(), 1);
    EXPECT_EQ(target.GetTime(0)->From, 1);
    ASSERT_EQ(target.IPCount(), 1);
    EXPECT_EQ(target.GetIP(0)->IP, kA);
    EXPECT_FALSE(target.GetIP(0)->IsSource);
    ASSERT_EQ(target.MACCount(), 1);
    EXPECT_EQ(target.GetMAC(0)->MAC[5], 6);
    ASSERT_EQ(target.ResourceCount(), 2);
    EXPECT_EQ(target.GetResource(1)->Mask, u"*");
    EXPECT_EQ(target.Actions, ActionBit(TItemAction::Share));

    source.DeleteTime(0);
    source.GetResource(0)->Mask = u"changed"_qs;
    source.Actions = kAllItemActions;
    EXPECT_EQ(target.TimeCount(), 1);
    EXPECT_EQ(target.GetResource(0)->Mask, u"*.tmp");
    EXPECT_EQ(target.Actions, ActionBit(TItemAction::Share));
}

// Assigning a set to itself keeps its records and Actions instead of emptying them before copying.
TEST(ItemConstraints, AssignToItselfKeepsEverything)
{
    TItemConstraints set;
    set.AddTime({false, 1, 2});
    set.AddResource({false, u"*"_qs});
    set.Actions = 3;
    set.Assign(set);
    EXPECT_EQ(set.TimeCount(), 1);
    EXPECT_EQ(set.ResourceCount(), 1);
    EXPECT_EQ(set.Actions, 3);
}

} // namespace
