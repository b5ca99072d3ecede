/*
 * Covers three steps that work in sequence: ParseMountInfo turns mountinfo-style text into
 * TMountInfoRow records, SharePathOf maps a local folder to its path on an SMB share from those
 * rows and a GVfs folder, and LinuxShareMounts reads the live table of the running process. Rows
 * from the parser are the same type that SharePathOf takes, so the tests build rows by hand to
 * reach cases that real text cannot easily give. Share paths come back relative to the share root,
 * with backslash separators, or as no value when the folder is not on a share.
 */
#include "platform/ShareMounts.h"
#include "platform/linux_ShareMounts.h"

#include <gtest/gtest.h>

namespace {

TEST(ShareMounts, MountInfoRowsWithEscapesAndOddLines)
{
    // Of these ten lines only five become rows: the blank line, the garbage line, the row with no
    // source after the type (43), the row without the " - " separator (44) and the one with a
    // relative mount point (45) are dropped. \040, \134 and \011 are octal escapes for space,
    // backslash and tab.
    const std::string text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
        "\n"
        "garbage line\n"
        "40 22 0:44 / /mnt/my\\040share rw,relatime shared:9 master:2 - cifs //fs01/my\\040share rw,vers=3.1.1\n"
        "41 22 0:45 /docs /mnt/back\\134slash\\011tab rw - smb3 //fs01/share rw\n"
        "42 22 0:46 / /mnt/bad\\08x\\ rw - tmpfs tmpfs rw\n"
        "43 22 0:47 / /mnt/nosource rw - tmpfs\n"
        "44 22 0:48 / /mnt/noseparator rw shared:3 tmpfs tmpfs rw\n"
        "45 22 0:49 / relative rw - tmpfs tmpfs rw\n"
        "46 22 0:50 / /mnt/last rw - nfs srv:/export rw";
    const std::vector<TMountInfoRow> rows = ParseMountInfo(text);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].MountPoint, "/");
    EXPECT_EQ(rows[0].FsType, "ext4");
    EXPECT_EQ(rows[1].MountPoint, "/mnt/my share");
    EXPECT_EQ(rows[1].Source, "//fs01/my share");
    EXPECT_EQ(rows[1].FsType, "cifs");
    EXPECT_EQ(rows[2].Root, "/docs");
    EXPECT_EQ(rows[2].MountPoint, "/mnt/back\\slash\ttab");
    EXPECT_EQ(rows[3].MountPoint, "/mnt/bad\\08x\\") << "what is no octal escape stays as written";
    EXPECT_EQ(rows[4].MountPoint, "/mnt/last") << "the last line needs no newline";
    EXPECT_EQ(rows[4].Source, "srv:/export");

    EXPECT_TRUE(ParseMountInfo("").empty());
    EXPECT_TRUE(ParseMountInfo("1 2 3 4 5 6 - 7").empty());
    // Each octal escape gives one byte, and the bytes are then read as UTF-8, so the pair \303\251
    // becomes one é.
    EXPECT_EQ(ParseMountInfo("1 2 3:4 / /\\303\\251t\\303\\251 rw - cifs //s/x rw")[0].MountPoint,
              QStringLiteral("/été")) << "names are UTF-8 bytes";
}

TEST(ShareMounts, FoldersOnSmbMountsAreNamedAsOnTheShare)
{
    // Fields are root, mount point, type and source. Where two rows share a mount point, the later
    // one is the mount on top.
    const std::vector<TMountInfoRow> mounts = {
        {"/", "/", "ext4", "/dev/sda1"},
        {"/", "/mnt/office", "cifs", "//server/share"},
        {"/", "/mnt/usb-in-share", "cifs", "//server/share"},
        {"/", "/mnt/usb-in-share/stick", "vfat", "/dev/sdb1"},
        {"/", "/mnt/prefixed", "cifs", "//server/share/projects/2024"},
        {"/projects/2024", "/mnt/prefixed-new", "smb3", "//server/share/projects/2024"},
        {"/docs", "/mnt/bound", "cifs", "//server/share"},
        {"/", "/mnt/backslashes", "cifs", "\\\\server\\share\\sub"},
        {"/", "/mnt/stacked", "cifs", "//server/share"},
        {"/", "/mnt/stacked", "tmpfs", "tmpfs"},
        {"/", "/mnt/restacked", "tmpfs", "tmpfs"},
        {"/", "/mnt/restacked", "cifs", "//server/other"},
        {"/", "/mnt/noshare", "cifs", "//server"},
        {"/", "/mnt/my share", "cifs", "//server/my share"},
    };
    const QString gvfs = QStringLiteral("/run/user/1000/gvfs");
    // The path on the share joins the source's path after //server/share, the row's root and the
    // rest of the folder. For example, /mnt/prefixed/a gives projects\2024 from the source plus a.
    // /mnt/bound/x gives docs from the root plus x. The smb3 type counts as SMB just as cifs does,
    // a backslashed source is read like a slashed one, and in /mnt/restacked the cifs mount on top
    // wins. GVfs names take server= and share= in any order and ignore other options.
    const std::pair<const char*, const char*> onShare[] = {
        {"/mnt/office/docs", "docs"},
        {"/mnt/office", ""},
        {"/mnt/office/docs/2024/q1", "docs\\2024\\q1"},
        {"/mnt/usb-in-share/data", "data"},
        {"/mnt/prefixed/a", "projects\\2024\\a"},
        {"/mnt/prefixed-new/a", "projects\\2024\\a"},
        {"/mnt/bound/x", "docs\\x"},
        {"/mnt/backslashes/x", "sub\\x"},
        {"/mnt/restacked/y", "y"},
        {"/mnt/my share/docs", "docs"},
        {"/run/user/1000/gvfs/smb-share:server=fs01,share=public/reports/2024", "reports\\2024"},
        {"/run/user/1000/gvfs/smb-share:domain=corp,server=fs01,share=public,user=bob", ""},
    };
    for (const auto& [folder, path] : onShare) {
        const std::optional<QString> found = SharePathOf(QString::fromUtf8(folder), mounts, gvfs);
        ASSERT_TRUE(found) << folder;
        EXPECT_EQ(*found, QString::fromUtf8(path)) << folder;
    }
    // None of these is on a share. /mnt/usb-in-share/stick lies under a deeper vfat mount, and in
    // /mnt/stacked the top mount is tmpfs. /mnt/officex only shares a text prefix with
    // /mnt/office. //server has no share part. The rest are relative, empty, the GVfs folder
    // itself, a non-SMB GVfs entry, or a GVfs name missing share= or with an empty server.
    for (const char* folder : {"/home/user/docs", "/mnt/usb-in-share/stick/photos", "/mnt/stacked/y", "/mnt/officex/docs",
                               "/mnt/noshare/z", "mnt/office/docs", "", "/run/user/1000/gvfs",
                               "/run/user/1000/gvfs/sftp:host=fs01/home", "/run/user/1000/gvfs/smb-server:server=fs01",
                               "/run/user/1000/gvfs/smb-share:server=fs01/docs", "/run/user/1000/gvfs/smb-share:server=,share=x"})
        EXPECT_FALSE(SharePathOf(QString::fromUtf8(folder), mounts, gvfs)) << folder;
    // Passing an empty GVfs folder turns off the GVfs naming entirely.
    EXPECT_FALSE(SharePathOf("/run/user/1000/gvfs/smb-share:server=fs01,share=public/x", {}, {}))
        << "without a GVfs folder only the mount table counts";
}

TEST(LinuxShareMounts, ReadsTheProcessMountTable)
{
    // This test reads the real mount table of the test process, so it only checks what every Linux
    // system has: a mount at /.
    LinuxShareMounts mounts;
    const std::vector<TMountInfoRow> rows = mounts.Mounts();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const TMountInfoRow& row) { return row.MountPoint == "/"; }));
    EXPECT_TRUE(mounts.GvfsRoot().endsWith("/gvfs"));
}

} // namespace
