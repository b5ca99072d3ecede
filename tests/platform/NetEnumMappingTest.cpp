/*
 * Checks both mappings between SMB browse listings and TNetResource records. SmbUrlOfContainer
 * gives the smb URL that lists a domain, a server or, when no record is given, the top level.
 * NetResourceOfSmbEntry turns one listed entry into a record, or refuses it, depending on the
 * container it was listed in.
 */
#include "platform/linux_NetEnum.h"

#include <gtest/gtest.h>

namespace {

// Only the display type and remote name are set; every other field keeps its default.
TNetResource Resource(std::uint32_t displayType, std::optional<QString> remoteName)
{
    TNetResource r;
    r.dwDisplayType = displayType;
    r.RemoteName = std::move(remoteName);
    return r;
}

constexpr unsigned Workgroup = 1, Server = 2, FileShare = 3, PrinterShare = 4, CommsShare = 5,
                   IpcShare = 6, Dir = 7, File = 8;

} // namespace

TEST(SmbUrlOfContainer, BuildsOneUrlPerContainerKind)
{
    // No container means the top level, whose URL has no host part.
    EXPECT_EQ(SmbUrlOfContainer(nullptr), QByteArray("smb://"));
    const TNetResource domain = Resource(RESOURCEDISPLAYTYPE_DOMAIN, QString("WORKGROUP"));
    EXPECT_EQ(SmbUrlOfContainer(&domain), QByteArray("smb://WORKGROUP/"));
    // The two leading backslashes of a server name are dropped, so only the name itself becomes
    // the host.
    const TNetResource server = Resource(RESOURCEDISPLAYTYPE_SERVER, QString("\\\\FILES"));
    EXPECT_EQ(SmbUrlOfContainer(&server), QByteArray("smb://FILES/"));
}

TEST(SmbUrlOfContainer, EscapesEverythingThatCouldChangeTheUrl)
{
    // Each reserved character, the backslash inside the name too, is percent-escaped, a space as
    // %20 and a slash as %2F, so the whole name stays one host part before the closing slash.
    const TNetResource server =
        Resource(RESOURCEDISPLAYTYPE_SERVER, QString("\\\\a b/c?d#e%f@g:h;i\\j"));
    EXPECT_EQ(SmbUrlOfContainer(&server),
              QByteArray("smb://a%20b%2Fc%3Fd%23e%25f%40g%3Ah%3Bi%5Cj/"));
    // Non-ASCII letters are escaped byte by byte from their UTF-8 form, two escaped bytes per
    // letter here.
    const TNetResource domain = Resource(RESOURCEDISPLAYTYPE_DOMAIN, QString("РАБОЧАЯ"));
    EXPECT_EQ(SmbUrlOfContainer(&domain),
              QByteArray("smb://%D0%A0%D0%90%D0%91%D0%9E%D0%A7%D0%90%D0%AF/"));
}

TEST(SmbUrlOfContainer, RefusesWhatIsNoContainer)
{
    // No URL for shares or generic records, nor for a domain or server whose name is missing,
    // empty, or nothing but the two backslashes.
    const TNetResource cases[] = {
        Resource(RESOURCEDISPLAYTYPE_SHARE, QString("\\\\S\\x")),
        Resource(RESOURCEDISPLAYTYPE_GENERIC, QString("x")),
        Resource(RESOURCEDISPLAYTYPE_SERVER, std::nullopt),
        Resource(RESOURCEDISPLAYTYPE_SERVER, QString("\\\\")),
        Resource(RESOURCEDISPLAYTYPE_DOMAIN, QString("")),
    };
    for (const TNetResource& r : cases)
        EXPECT_FALSE(SmbUrlOfContainer(&r)) << r.RemoteName.value_or("(null)").toStdString();
}

struct EntryCase {
    unsigned Type;
    const char* Name;
    std::uint32_t ContainerType;  // display type of the listing container; 99 = top level
    bool Kept;
    std::uint32_t DisplayType = 0;
    std::uint32_t ResourceType = 0;
    std::uint32_t Usage = 0;
    const char* RemoteName = "";
};

TEST(NetResourceOfSmbEntry, MapsAsABrowseListShowsIt)
{
    // Workgroups are kept at the top level, servers under a domain, and disk and print shares
    // under a server. Names ending in a dollar sign, IPC and comms shares, directories, files, an
    // empty name, a share outside a server and an unknown kind are refused.
    const EntryCase cases[] = {
        {Workgroup, "WORKGROUP", 99, true, RESOURCEDISPLAYTYPE_DOMAIN, RESOURCETYPE_ANY,
         RESOURCEUSAGE_CONTAINER, "WORKGROUP"},
        {Server, "FILES", RESOURCEDISPLAYTYPE_DOMAIN, true, RESOURCEDISPLAYTYPE_SERVER,
         RESOURCETYPE_ANY, RESOURCEUSAGE_CONTAINER, "\\\\FILES"},
        {FileShare, "docs", RESOURCEDISPLAYTYPE_SERVER, true, RESOURCEDISPLAYTYPE_SHARE,
         RESOURCETYPE_DISK, RESOURCEUSAGE_CONNECTABLE, "\\\\FILES\\docs"},
        {PrinterShare, "laser", RESOURCEDISPLAYTYPE_SERVER, true, RESOURCEDISPLAYTYPE_SHARE,
         RESOURCETYPE_PRINT, RESOURCEUSAGE_CONNECTABLE, "\\\\FILES\\laser"},
        {FileShare, "C$", RESOURCEDISPLAYTYPE_SERVER, false},
        {PrinterShare, "print$", RESOURCEDISPLAYTYPE_SERVER, false},
        {IpcShare, "IPC$", RESOURCEDISPLAYTYPE_SERVER, false},
        {CommsShare, "com1", RESOURCEDISPLAYTYPE_SERVER, false},
        {Dir, "folder", RESOURCEDISPLAYTYPE_SERVER, false},
        {File, "file", RESOURCEDISPLAYTYPE_SERVER, false},
        {FileShare, "", RESOURCEDISPLAYTYPE_SERVER, false},
        {FileShare, "docs", 99, false},  // a share needs its server
        {FileShare, "docs", RESOURCEDISPLAYTYPE_DOMAIN, false},
        {42, "odd", RESOURCEDISPLAYTYPE_SERVER, false},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A server container is named with two backslashes, any other as the workgroup. A share's
        // remote name is the server's name, a backslash and the share name.
        TNetResource container = Resource(c.ContainerType,
                                          c.ContainerType == RESOURCEDISPLAYTYPE_SERVER
                                              ? QString("\\\\FILES")
                                              : QString("WORKGROUP"));
        const auto r = NetResourceOfSmbEntry(c.Type, c.Name, QString("note"),
                                             c.ContainerType == 99 ? nullptr : &container);
        ASSERT_EQ(r.has_value(), c.Kept);
        if (!r)
            continue;
        EXPECT_EQ(r->dwScope, RESOURCE_GLOBALNET);
        EXPECT_EQ(r->dwDisplayType, c.DisplayType);
        EXPECT_EQ(r->dwType, c.ResourceType);
        EXPECT_EQ(r->dwUsage, c.Usage);
        EXPECT_EQ(r->RemoteName, QString(c.RemoteName));
        EXPECT_EQ(r->Comment, QString("note"));
        EXPECT_FALSE(r->LocalName);
        EXPECT_TRUE(r->Provider);
    }
}

TEST(NetResourceOfSmbEntry, KeepsAMissingCommentApartFromAnEmptyOne)
{
    // The comment passes through as given: an absent one stays absent and an empty one stays
    // empty.
    EXPECT_FALSE(NetResourceOfSmbEntry(Workgroup, "W", std::nullopt, nullptr)->Comment);
    EXPECT_EQ(NetResourceOfSmbEntry(Workgroup, "W", QString(""), nullptr)->Comment, QString(""));
}
