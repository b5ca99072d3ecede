// The registry object over the store: keys opened absolute and relative, typed values kept
// apart, the errors the settings readers rely on, and when the store is flushed.
#include "platform/SettingsStore.h"
#include "platform/fake_SettingsStore.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

const QString kRoot = QStringLiteral("\\Software\\Holmbridge\\Vestrel");

class RegistryTest : public ::testing::Test {
protected:
    FakeSettingsStore Store;
    TRegistry Reg {Store};
};

TEST_F(RegistryTest, OpensKeysAbsoluteAndRelative)
{
    EXPECT_FALSE(Reg.OpenKey(kRoot, false));
    EXPECT_EQ(Reg.CurrentPath(), "");

    ASSERT_TRUE(Reg.OpenKey(kRoot, true));
    EXPECT_EQ(Reg.CurrentPath(), "Software\\Holmbridge\\Vestrel");

    ASSERT_TRUE(Reg.OpenKey("Options", true));
    ASSERT_TRUE(Reg.OpenKey("Adapters\\", true));
    EXPECT_EQ(Reg.CurrentPath(), "Software\\Holmbridge\\Vestrel\\Options\\Adapters");

    // Absolute again, without creating: the root exists now.
    ASSERT_TRUE(Reg.OpenKey(kRoot, false));
    EXPECT_EQ(Reg.CurrentPath(), "Software\\Holmbridge\\Vestrel");
    EXPECT_TRUE(Reg.KeyExists("Options\\Adapters"));
    EXPECT_TRUE(Reg.KeyExists("\\SOFTWARE\\holmbridge"));
    EXPECT_EQ(Reg.GetKeyNames(), QStringList {"Options"});
}

TEST_F(RegistryTest, RefusesInvalidKeyPathsAndKeepsTheCurrentKey)
{
    ASSERT_TRUE(Reg.OpenKey(kRoot, true));
    for (const QString& bad : {QStringLiteral("a\\\\b"), QStringLiteral("\\\\x"), QStringLiteral("tab\there"),
                               QString(256, QLatin1Char('k'))}) {
        EXPECT_FALSE(Reg.OpenKey(bad, true)) << bad.toStdString();
        EXPECT_EQ(Reg.CurrentPath(), "Software\\Holmbridge\\Vestrel");
    }
    // Blanks, slashes and Cyrillic are ordinary names.
    EXPECT_TRUE(Reg.OpenKey(QStringLiteral("Сеть / LAN 2"), true));
    EXPECT_EQ(Reg.CurrentPath(), QStringLiteral("Software\\Holmbridge\\Vestrel\\Сеть / LAN 2"));
}

TEST_F(RegistryTest, KeepsEveryValueTypeApart)
{
    ASSERT_TRUE(Reg.OpenKey(kRoot, true));
    const std::array<std::uint8_t, 3> bytes {1, 2, 255};
    Reg.WriteString("Sz", "C:\\capture.log");
    Reg.WriteExpandString("Expand", "%HOME%/x");
    Reg.WriteInteger("Dword", -2);
    Reg.WriteBool("Flag", true);
    Reg.WriteBinaryData("Bin", bytes.data(), 3);

    struct Case {
        const char* name;
        TRegDataType type;
        int size;
    };
    for (const Case& c : {Case {"Sz", TRegDataType::rdString, 30}, Case {"Expand", TRegDataType::rdExpandString, 18},
                          Case {"Dword", TRegDataType::rdInteger, 4}, Case {"Flag", TRegDataType::rdInteger, 4},
                          Case {"Bin", TRegDataType::rdBinary, 3}, Case {"Missing", TRegDataType::rdUnknown, -1}}) {
        EXPECT_EQ(Reg.GetDataType(c.name), c.type) << c.name;
        EXPECT_EQ(Reg.GetDataSize(c.name), c.size) << c.name;
    }
    EXPECT_EQ(Reg.ReadString("Sz"), "C:\\capture.log");
    EXPECT_EQ(Reg.ReadString("Expand"), "%HOME%/x");
    EXPECT_EQ(Reg.ReadInteger("Dword"), -2);
    EXPECT_TRUE(Reg.ReadBool("Flag"));
    EXPECT_EQ(Reg.ReadBinary("Bin"), QByteArray("\x01\x02\xff", 3));

    // A value of another type, or a missing one, is an error, never a guess.
    EXPECT_THROW(Reg.ReadInteger("Sz"), ERegistryException);
    EXPECT_THROW(Reg.ReadString("Dword"), ERegistryException);
    EXPECT_THROW(Reg.ReadBinary("Dword"), ERegistryException);
    EXPECT_THROW(Reg.ReadInteger("Bin"), ERegistryException);
    EXPECT_THROW(Reg.ReadInteger("Missing"), ERegistryException);
    EXPECT_THROW(Reg.ReadString("Missing"), ERegistryException);

    // Rewriting with another type replaces the type too.
    Reg.WriteInteger("Sz", 7);
    EXPECT_EQ(Reg.GetDataType("Sz"), TRegDataType::rdInteger);
}

TEST_F(RegistryTest, BinaryDataMustFitTheBuffer)
{
    ASSERT_TRUE(Reg.OpenKey(kRoot, true));
    const QByteArray eight("\x01\x00\x00\x00\x02\x00\x00\x00", 8);
    Reg.WriteBinaryData("Short", eight.constData(), 8);
    Reg.WriteBinaryData("Empty", nullptr, 0);
    const QByteArray seventeen(17, '\x05');
    Reg.WriteBinaryData("Long", seventeen.constData(), 17);

    std::array<std::int32_t, 4> rect {-1, -1, -1, -1};
    EXPECT_EQ(Reg.ReadBinaryData("Short", rect.data(), 16), 8);
    EXPECT_EQ(rect, (std::array<std::int32_t, 4> {1, 2, -1, -1}));
    EXPECT_THROW(Reg.ReadBinaryData("Long", rect.data(), 16), ERegistryException);

    std::uint8_t columns = 215;
    EXPECT_EQ(Reg.ReadBinaryData("Empty", &columns, 1), 0);
    EXPECT_EQ(columns, 215);
}

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirCase)
{
    ASSERT_TRUE(Reg.OpenKey(kRoot, true));
    Reg.WriteInteger("OrderColumn", 1);
    Reg.WriteInteger("ORDERCOLUMN", 2);
    Reg.WriteString("", "default value");
    EXPECT_EQ(Reg.GetValueNames(), (QStringList {"OrderColumn", ""}));
    EXPECT_EQ(Reg.ReadInteger("ordercolumn"), 2);
    EXPECT_TRUE(Reg.ValueExists(""));
    EXPECT_TRUE(Reg.DeleteValue("orderCOLUMN"));
    EXPECT_FALSE(Reg.ValueExists("OrderColumn"));
    EXPECT_THROW(Reg.WriteInteger("line\nbreak", 1), ERegistryException);
}

TEST_F(RegistryTest, DeletesKeysWithEverythingBelow)
{
    ASSERT_TRUE(Reg.OpenKey(kRoot + "\\Options\\Adapters", true));
    Reg.WriteString("eth0", "Network Interface");
    ASSERT_TRUE(Reg.OpenKey(kRoot + "\\Options", false));
    EXPECT_TRUE(Reg.DeleteKey("Adapters"));
    EXPECT_FALSE(Reg.KeyExists("Adapters"));
    EXPECT_FALSE(Reg.DeleteKey("Adapters"));
    ASSERT_TRUE(Reg.OpenKey("Adapters", true));
    EXPECT_TRUE(Reg.GetValueNames().isEmpty());

    // Deleting the key one stands in leaves the root as the current key.
    EXPECT_TRUE(Reg.DeleteKey(kRoot));
    EXPECT_EQ(Reg.CurrentPath(), "");
    EXPECT_FALSE(Reg.KeyExists(kRoot));
    EXPECT_FALSE(Reg.DeleteKey("\\"));
}

TEST_F(RegistryTest, ReadAccessRefusesWritesButMayCreateKeys)
{
    TRegistry reader(Store, TRegAccess::KEY_READ);
    EXPECT_TRUE(reader.OpenKey(kRoot, true));
    EXPECT_THROW(reader.WriteInteger("WindowMaximized", 1), ERegistryException);
    EXPECT_FALSE(reader.DeleteKey("\\Software"));
    EXPECT_FALSE(reader.ValueExists("WindowMaximized"));
}

TEST_F(RegistryTest, CloseKeyFlushesOnlyChangesAndReportsAFailedSave)
{
    Reg.CloseKey();
    EXPECT_EQ(Store.FlushCount(), 0);
    ASSERT_TRUE(Reg.OpenKey(kRoot, true));
    Reg.WriteBool("WindowMaximized", false);
    Reg.CloseKey();
    EXPECT_EQ(Store.FlushCount(), 1);
    EXPECT_EQ(Reg.CurrentPath(), "");

    Store.SetFailFlush(true);
    ASSERT_TRUE(Reg.OpenKey(kRoot, false));
    Reg.WriteBool("WindowMaximized", true);
    EXPECT_THROW(Reg.CloseKey(), ERegistryException);
    EXPECT_TRUE(Store.Modified());
    {
        // The destructor's flush fails quietly.
        TRegistry other(Store);
    }
    Store.SetFailFlush(false);
    Store.Flush();
    EXPECT_EQ(Store.FlushCount(), 2);
}

}  // namespace
