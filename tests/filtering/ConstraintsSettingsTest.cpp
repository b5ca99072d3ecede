/*
 * Round-trips a TItemConstraints set through SaveStoredConstraints and LoadStoredConstraints over
 * a FakeSettingsStore, under the Constraints subkey of the group key kGroup. The fixture opens a
 * fresh TRegistry at the group for each save or load. Each helper then checks that the registry is
 * left at that group, so callers can keep using it. Load returns false when a value is unreadable
 * or when the file behind the store could not give every condition. Unreadable values are listed
 * by full path in TRegistry::Unreadable and left out, and the rest of the set is still read.
 */
#include "filtering/ConstraintsSettings.h"
#include "platform/SettingsStore.h"
#include "platform/fake_SettingsStore.h"

#include <gtest/gtest.h>

namespace {

const QString kGroup = QStringLiteral("\\Software\\Holmbridge\\Vestrel\\FilterSettings");

// Every list with more than one entry, texts that need care, the actions narrowed.
void FillSample(TItemConstraints& set)
{
    // Only two actions, so Actions differs from kAllItemActions; the test below expects the save
    // to write it as 0x09.
    set.Actions = ActionBit(TItemAction::Open) | ActionBit(TItemAction::Delete);
    set.AddTime({false, 46000.5, 46000.75});
    // This From has no short decimal form, so the exact equality in ExpectSame shows that times
    // are written with enough digits to come back unchanged.
    set.AddTime({true, 45999.0 + 1.0 / 3.0, 46001.125});
    set.AddIP({true, 0x0A000001});
    set.AddIP({false, 0xC0A80164});
    set.AddMAC({false, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}});
    set.AddResource({false, QStringLiteral("*.doc;*.xls")});
    // A mask with backslashes, a quote, wildcards and non-ASCII letters; the mask above holds the
    // semicolon that separates fields. Both must come back whole.
    set.AddResource({true, QStringLiteral("\\\\srv\\Отчёты\\?\"*")});
}

// The ASSERT on each count stops the loop from indexing past the shorter list.
void ExpectSame(const TItemConstraints& a, const TItemConstraints& b)
{
    EXPECT_EQ(a.Actions, b.Actions);
    ASSERT_EQ(a.TimeCount(), b.TimeCount());
    for (int i = 0; i < a.TimeCount(); ++i) {
        EXPECT_EQ(a.GetTime(i)->Exclude, b.GetTime(i)->Exclude);
        EXPECT_EQ(a.GetTime(i)->From, b.GetTime(i)->From);
        EXPECT_EQ(a.GetTime(i)->To, b.GetTime(i)->To);
    }
    ASSERT_EQ(a.IPCount(), b.IPCount());
    for (int i = 0; i < a.IPCount(); ++i) {
        EXPECT_EQ(a.GetIP(i)->IsSource, b.GetIP(i)->IsSource);
        EXPECT_EQ(a.GetIP(i)->IP, b.GetIP(i)->IP);
    }
    ASSERT_EQ(a.MACCount(), b.MACCount());
    for (int i = 0; i < a.MACCount(); ++i) {
        EXPECT_EQ(a.GetMAC(i)->IsSource, b.GetMAC(i)->IsSource);
        EXPECT_EQ(a.GetMAC(i)->MAC, b.GetMAC(i)->MAC);
    }
    ASSERT_EQ(a.ResourceCount(), b.ResourceCount());
    for (int i = 0; i < a.ResourceCount(); ++i) {
        EXPECT_EQ(a.GetResource(i)->Exclude, b.GetResource(i)->Exclude);
        EXPECT_EQ(a.GetResource(i)->Mask, b.GetResource(i)->Mask);
    }
}

class StoredConstraintsTest : public ::testing::Test {
protected:
    // Fresh for each test; holds keys and values between the Save, Load and Write calls of one
    // test.
    FakeSettingsStore Store;

    void Save(const TItemConstraints& set)
    {
        // Write access, creating the group if it is missing.
        TRegistry reg(Store);
        ASSERT_TRUE(reg.OpenKey(kGroup, true));
        SaveStoredConstraints(reg, set);
        // CurrentPath has no leading backslash, hence mid(1). The save must step back out of the
        // Constraints subkey it wrote into.
        EXPECT_EQ(reg.CurrentPath(), kGroup.mid(1)) << "back at the group";
    }
    bool Load(TItemConstraints& set, QStringList* unreadable = nullptr)
    {
        // Read-only. The OpenKey result is not checked because a test may load from an empty
        // store.
        TRegistry reg(Store, TRegAccess::KEY_READ);
        reg.OpenKey(kGroup, true);
        const bool read = LoadStoredConstraints(reg, set);
        EXPECT_EQ(reg.CurrentPath(), kGroup.mid(1)) << "back at the group";
        if (unreadable)
            *unreadable = reg.Unreadable();
        return read;
    }
    void Write(const QString& name, const TRegValue& value)
    {
        TRegistry reg(Store);
        // Writes one raw value straight into the Constraints subkey, bypassing the save, to plant
        // a value for the loader to judge.
        reg.OpenKey(kGroup + QStringLiteral("\\Constraints"), true);
        Store.WriteValue(reg.CurrentPath(), name, value);
    }
};

TEST_F(StoredConstraintsTest, EveryConditionComesBackAsItWas)
{
    TItemConstraints set;
    FillSample(set);
    Save(set);
    TItemConstraints read;
    // A stale entry: the load must replace each list, not append to it.
    read.AddIP({true, 1}); // replaced, not added to
    EXPECT_TRUE(Load(read));
    ExpectSame(read, set);

    TRegistry reg(Store, TRegAccess::KEY_READ);
    reg.OpenKey(kGroup + QStringLiteral("\\Constraints"), false);
    // The raw values show the stored form: flag, semicolon, fields. IsSource false is written as D
    // and Exclude false as 0, and a resource mask keeps its own semicolons.
    EXPECT_EQ(reg.ReadInteger("Actions"), 0x09);
    EXPECT_EQ(reg.ReadString("IP1"), "D;192.168.1.100");
    EXPECT_EQ(reg.ReadString("MAC0"), "D;00-1A-2B-3C-4D-5E");
    EXPECT_EQ(reg.ReadString("Resource0"), "0;*.doc;*.xls");
    EXPECT_EQ(reg.ReadString("Time0"), "0;46000.5;46000.75");
}

// The store is empty, so there is no Constraints subkey. The load still succeeds and leaves the
// given resource and the default actions.
TEST_F(StoredConstraintsTest, AGroupFromBeforeLeavesTheSetAsItIs)
{
    TItemConstraints set;
    set.AddResource({false, QStringLiteral("*.txt")});
    EXPECT_TRUE(Load(set));
    EXPECT_EQ(set.ResourceCount(), 1);
    EXPECT_EQ(set.Actions, kAllItemActions);
}

TEST_F(StoredConstraintsTest, ADeletedConditionLeavesNoValueBehind)
{
    TItemConstraints set;
    FillSample(set);
    Save(set);
    // Deleting an address and every resource, then saving again, must remove the values the first
    // save wrote, or the reload would bring them back.
    set.DeleteIP(1);
    set.ClearResources();
    Save(set);
    TItemConstraints read;
    EXPECT_TRUE(Load(read));
    ExpectSame(read, set);
}

TEST_F(StoredConstraintsTest, AValueThatCannotBeReadIsNotedAndLeftOut)
{
    struct TCase {
        const char* Name;
        const char* Value;
        TRegValue Data;
    };
    // Each case writes one bad value over a group that otherwise holds a single good resource.
    const TCase cases[] = {
        {"time without its end", "Time0", TRegValue::String("0;46000.5")},
        {"time not a number", "Time0", TRegValue::String("0;noon;46000.7")},
        {"time beyond any date", "Time0", TRegValue::String("0;1e300;46000.7")},
        {"time flag", "Time0", TRegValue::String("yes;46000.5;46000.7")},
        {"address", "IP0", TRegValue::String("S;300.1.1.1")},
        {"address padded", "IP0", TRegValue::String("S; 10.0.0.1")},
        {"address side", "IP0", TRegValue::String("X;10.0.0.1")},
        {"mac", "MAC0", TRegValue::String("S;00:1A:2B:3C:4D:5E")},
        {"resource without flag", "Resource0", TRegValue::String("*.doc")},
        {"a number where text belongs", "IP0", TRegValue::Dword(1)},
        {"actions beyond the five", "Actions", TRegValue::Dword(0x20)},
        {"actions as text", "Actions", TRegValue::String("31")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Starts each case from an empty group, so no earlier case's value survives.
        Store.DeleteKey(kGroup.mid(1));
        TItemConstraints good;
        good.AddResource({false, QStringLiteral("*.log")});
        Save(good);
        Write(QString::fromLatin1(c.Value), c.Data);
        TItemConstraints read;
        QStringList unreadable;
        EXPECT_FALSE(Load(read, &unreadable));
        // Only the bad value is named, by its full path without the leading backslash.
        EXPECT_EQ(unreadable, QStringList {kGroup.mid(1) + "\\Constraints\\" + c.Value});
        // The good set had no times, addresses or MACs, and the bad value is left out, so this sum
        // stays zero.
        EXPECT_EQ(read.TimeCount() + read.IPCount() + read.MACCount(), 0);
        // In the Resource0 case the bad value replaced the only good resource.
        ASSERT_EQ(read.ResourceCount(), QString::fromLatin1(c.Value) == "Resource0" ? 0 : 1) << "the rest is read";
    }
}

// A list whose numbering has gaps (written by hand, or by another build) is read whole, in
// the order of the numbers; anything else in the subkey, which the save would not keep,
// is noted.
TEST_F(StoredConstraintsTest, NumberedConditionsAreReadWhateverTheGapsAndStrayValuesAreNoted)
{
    // Names match without regard to case, and entries sort by number, so Time2 comes before Time12
    // although it sorts after it as text.
    Write("ip3", TRegValue::String("D;10.0.0.3"));
    Write("IP1", TRegValue::String("S;10.0.0.1"));
    Write("Resource7", TRegValue::String("0;*.doc"));
    Write("Time12", TRegValue::String("1;46000.5;46000.75"));
    Write("Time2", TRegValue::String("0;46001;46002"));
    TItemConstraints read;
    QStringList unreadable;
    EXPECT_TRUE(Load(read, &unreadable));
    EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join(", ").toStdString();
    ASSERT_EQ(read.IPCount(), 2);
    EXPECT_EQ(IPConditionText(*read.GetIP(0)), "S;10.0.0.1");
    EXPECT_EQ(IPConditionText(*read.GetIP(1)), "D;10.0.0.3");
    ASSERT_EQ(read.TimeCount(), 2);
    EXPECT_EQ(read.GetTime(0)->From, 46001) << "2 before 12";
    ASSERT_EQ(read.ResourceCount(), 1);

    // Saving renumbers from zero without gaps, and the reload must equal what was read.
    Save(read);
    TItemConstraints again;
    EXPECT_TRUE(Load(again));
    ExpectSame(again, read);

    const QString key = kGroup.mid(1) + "\\Constraints\\";
    // A leading zero, no number, a sign, a number too large, an unknown name and a non-digit
    // suffix. Each is noted and skipped while IP0 is still read.
    for (const char* stray : {"IP01", "IP", "IP-1", "Resource99999999999999999999", "Colour", "IPx"}) {
        SCOPED_TRACE(stray);
        Store.DeleteKey(kGroup.mid(1));
        Write("IP0", TRegValue::String("S;10.0.0.1"));
        Write(QString::fromLatin1(stray), TRegValue::String("S;10.0.0.2"));
        // read still holds the previous load, but Load replaces its lists, so IPCount is 1.
        EXPECT_FALSE(Load(read, &unreadable));
        EXPECT_EQ(unreadable, QStringList {key + stray});
        EXPECT_EQ(read.IPCount(), 1);
    }
    Store.DeleteKey(kGroup.mid(1));
    Write("IP0", TRegValue::String("S;10.0.0.1"));
    // A subkey under Constraints is noted just like a stray value.
    Store.CreateKey(kGroup.mid(1) + "\\Constraints\\More");
    EXPECT_FALSE(Load(read, &unreadable));
    EXPECT_EQ(unreadable, QStringList {key + "More"});
}

// Conditions the settings file gave twice, or in lines that could not be read: the set
// read is not the user's, whatever was taken.
TEST_F(StoredConstraintsTest, ConditionsTheFileCouldNotAllGiveAreNotAllRead)
{
    // The file header and the group's own key; each case appends lines for the Constraints subkey.
    const QByteArray head = "Windows Registry Editor Version 5.00\r\n"
                            "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\FilterSettings]\r\n"
                            "\"Active\"=dword:00000001\r\n";
    const QByteArray key = "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\FilterSettings\\Constraints]\r\n";
    struct TCase {
        const char* Name;
        QByteArray Lines;
        int IPs;  // as taken
    };
    // Same number in two cases keeps one; IP1 twice leaves two; an unreadable line leaves IP0; a
    // key line without its closing bracket gives no address.
    const TCase cases[] = {
        {"a number in two cases", key + "\"ip1\"=\"S;10.0.0.1\"\r\n\"IP1\"=\"D;10.0.0.2\"\r\n", 1},
        {"a number twice", key + "\"IP1\"=\"S;10.0.0.1\"\r\n\"IP0\"=\"S;10.0.0.3\"\r\n\"IP1\"=\"D;10.0.0.2\"\r\n", 2},
        {"a line skipped", key + "\"IP0\"=\"S;10.0.0.1\"\r\n\"IP1\"=dword:zz\r\n", 1},
        {"the key line skipped", "[HKEY_LOCAL_MACHINE\\Software\\Holmbridge\\Vestrel\\FilterSettings\\Constraints\r\n"
                                 "\"IP0\"=\"S;10.0.0.1\"\r\n", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh store per case, filled by parsing the file text.
        FakeSettingsStore store;
        store.ReadFile(head + c.Lines);
        TRegistry reg(store, TRegAccess::KEY_READ);
        ASSERT_TRUE(reg.OpenKey(kGroup, false));
        TItemConstraints read;
        // Load fails in every case, though no single value in the subkey is unreadable.
        EXPECT_FALSE(LoadStoredConstraints(reg, read));
        EXPECT_EQ(read.IPCount(), c.IPs);
        EXPECT_TRUE(reg.Unreadable().isEmpty()) << "reported when the file was read";
    }
    FakeSettingsStore whole;
    // The same lines without any fault, so the load succeeds.
    whole.ReadFile(head + key + "\"IP0\"=\"S;10.0.0.1\"\r\n\"IP1\"=\"D;10.0.0.2\"\r\n");
    TRegistry reg(whole, TRegAccess::KEY_READ);
    ASSERT_TRUE(reg.OpenKey(kGroup, false));
    TItemConstraints read;
    EXPECT_TRUE(LoadStoredConstraints(reg, read));
    EXPECT_EQ(read.IPCount(), 2);
}

} // namespace
