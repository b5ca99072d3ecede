#include "platform/fake_NameLookup.h"
#include "platform/linux_NameLookup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

constexpr std::uint32_t kLoopback = 0x7F000001;

TEST(LinuxNameLookup, ForwardLookupOfLocalhostGivesTheLoopbackAddress)
{
    LinuxNameLookup lookup;
    auto query = lookup.Begin(TLookupKind::NameToAddress, QStringLiteral("localhost"));
    ASSERT_TRUE(query);
    TNameLookupResult result;
    ASSERT_TRUE(query->Next(result));
    EXPECT_FALSE(result.Name.isEmpty());
    EXPECT_NE(std::find(result.IPs.begin(), result.IPs.end(), kLoopback), result.IPs.end());
    EXPECT_FALSE(query->Next(result)) << "one name gives one result";
    query->End();
}

TEST(LinuxNameLookup, ReverseLookupOfLoopbackGivesANameAndTheAddress)
{
    LinuxNameLookup lookup;
    auto query = lookup.Begin(TLookupKind::AddressToName, QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(query);
    TNameLookupResult result;
    ASSERT_TRUE(query->Next(result)) << "the hosts file names 127.0.0.1";
    EXPECT_FALSE(result.Name.isEmpty());
    EXPECT_EQ(result.IPs, std::vector<std::uint32_t>{kLoopback});
}

// Reverse lookups take only a dotted IPv4 address, so a name or five parts fail. Forward lookups
// refuse an empty name, a 300-character name and a name with an embedded NUL.
TEST(LinuxNameLookup, TextsThatAreNoQueryCannotBegin)
{
    LinuxNameLookup lookup;
    EXPECT_FALSE(lookup.Begin(TLookupKind::AddressToName, QStringLiteral("fileserver")));
    EXPECT_FALSE(lookup.Begin(TLookupKind::AddressToName, QStringLiteral("1.2.3.4.5")));
    EXPECT_FALSE(lookup.Begin(TLookupKind::NameToAddress, QString()));
    EXPECT_FALSE(lookup.Begin(TLookupKind::NameToAddress, QString(300, QLatin1Char('a'))));
    EXPECT_FALSE(lookup.Begin(TLookupKind::NameToAddress, QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
}

TEST(LinuxNameLookup, AnEndedLookupFetchesNothing)
{
    LinuxNameLookup lookup;
    auto query = lookup.Begin(TLookupKind::NameToAddress, QStringLiteral("localhost"));
    ASSERT_TRUE(query);
    // End may be called twice, and afterwards Next returns false.
    query->End();
    query->End();
    TNameLookupResult result;
    EXPECT_FALSE(query->Next(result));
}

TEST(FakeNameLookup, AnswersAsScriptedAndHangsUntilEnded)
{
    FakeNameLookup lookup;
    lookup.SetAnswer(TLookupKind::NameToAddress, QStringLiteral("fs01"), {{QStringLiteral("fs01"), {1, 2}}});
    lookup.SetHanging(TLookupKind::AddressToName, QStringLiteral("10.0.0.9"));
    lookup.SetRefused(TLookupKind::NameToAddress, QStringLiteral("bad"));

    TNameLookupResult result;
    // The answer was set for "fs01" but is asked as "FS01", so matching ignores case; Queries
    // still records the text as asked.
    auto forward = lookup.Begin(TLookupKind::NameToAddress, QStringLiteral("FS01"));
    ASSERT_TRUE(forward);
    ASSERT_TRUE(forward->Next(result));
    EXPECT_EQ(result.Name, QStringLiteral("fs01"));
    EXPECT_FALSE(forward->Next(result));
    EXPECT_FALSE(lookup.Begin(TLookupKind::NameToAddress, QStringLiteral("bad")));

    auto hanging = lookup.Begin(TLookupKind::AddressToName, QStringLiteral("10.0.0.9"));
    // Next blocks on another thread. WaitForHangingFetch(5) waits until it is blocked, and End
    // must then release it with false within five seconds.
    auto fetch = std::async(std::launch::async, [&] { return hanging->Next(result); });
    ASSERT_TRUE(lookup.WaitForHangingFetch(5));
    hanging->End();
    ASSERT_EQ(fetch.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(fetch.get());
    forward->End();
    // OpenCount is zero once both begun queries are ended. The refused "bad" never opened a query
    // but still appears in Queries.
    EXPECT_EQ(lookup.OpenCount(), 0);
    EXPECT_EQ(lookup.Queries(), QStringList({"forward:FS01", "forward:bad", "reverse:10.0.0.9"}));
}

} // namespace
