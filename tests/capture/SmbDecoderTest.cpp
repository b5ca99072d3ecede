/*
 * Checks the SMB decoder end to end: each case builds a message with SmbMessageBuilder, passes it
 * to DecodeSMB through the Decode helper and compares the returned status and the capture record's
 * action, resource and failure flag. Two parameterised tables cover which commands yield events
 * and how reply and error fields decide Failed. Standalone tests cover the signature check,
 * several messages in one segment, odd path offsets and names that run into or past the end of the
 * packet. Record fields are checked only when the decoder returns VSL_S_OK.
 */
#include "capture/uSMB.h"
#include "support/SmbMessageBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Decoded {
    TVslStatus Status;
    TCaptureEvent Record;
};

// Lays the message out as the capture thread does: the packet, then zero bytes.
Decoded Decode(const std::vector<std::uint8_t>& message)
{
    // The copy gets eight zero bytes past the message, but the length passed in is still
    // message.size(), so the decoder must stop at the packet end rather than rely on the fill.
    std::vector<std::uint8_t> buffer(message);
    buffer.resize(message.size() + 8, 0);
    // Status is overwritten at once; the initial value only gives the aggregate a defined state.
    Decoded result {0, {}};
    result.Status = DecodeSMB(result.Record, TSmbMessage {buffer.data(), message.size()});
    return result;
}

// Overload so that table rows can hold an unbuilt builder; Build() runs only when the case
// executes.
Decoded Decode(const SmbMessageBuilder& builder) { return Decode(builder.Build()); }

// One row per message. Action, Resource and Failed matter only when Status is VSL_S_OK; skipped
// rows leave them empty.
struct EventCase {
    const char* Name;
    SmbMessageBuilder Message;
    TVslStatus Status;
    TItemAction Action;
    QString Resource;
    bool Failed;
    // Makes gtest print the case name instead of dumping the builder's bytes.
    friend void PrintTo(const EventCase& c, std::ostream* os) { *os << c.Name; }
};

class DecodedEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(DecodedEvents, GiveActionResourceAndOutcome)
{
    const EventCase& c = GetParam();
    const Decoded d = Decode(c.Message);
    EXPECT_EQ(d.Status, c.Status);
    // On VSL_S_SKIP the record's contents are not specified, so only status is compared.
    if (c.Status == VSL_S_OK) {
        EXPECT_EQ(d.Record.Action, c.Action);
        EXPECT_EQ(d.Record.Resource, c.Resource);
        EXPECT_EQ(d.Record.Failed, c.Failed);
    }
}

// Short aliases keep the long table rows within reach of one line each.
const auto kOpen = TItemAction::Open;
const auto kShare = TItemAction::Share;

// The rows show that pipe names such as srvsvc, wkssvc, winreg and spoolss are skipped whatever
// their case, with or without a leading backslash, in 8-bit or Unicode form. A pipe name below a
// folder is a file, and so is "\srvsvc" under OpenAndX. A successful reply has no name and is
// skipped. A failed reply is an event with an empty name. IPC$ is reported like any other share.
INSTANTIATE_TEST_SUITE_P(Commands, DecodedEvents, ::testing::Values(
    EventCase {"CreateDirRequest", smbmsg::CreateDirectory("\\docs"), VSL_S_OK, TItemAction::CreateDir, "\\docs", false},
    EventCase {"CreateDirOkReplyHasNoName", smbmsg::CreateDirectory("").Reply(), VSL_S_SKIP, {}, {}, false},
    EventCase {"CreateDirFailedReplyIsEventWithoutName",
               smbmsg::CreateDirectory("").Reply().NtStatus(0xC0000035), VSL_S_OK, TItemAction::CreateDir, "", true},
    EventCase {"DeleteDirRequest", smbmsg::DeleteDirectory("\\old"), VSL_S_OK, TItemAction::DeleteDir, "\\old", false},
    EventCase {"DeleteRequest", smbmsg::Delete("\\a\\b.txt"), VSL_S_OK, TItemAction::Delete, "\\a\\b.txt", false},
    EventCase {"DeleteNameInAnsi", smbmsg::Delete("\\Отчёт.txt"), VSL_S_OK, TItemAction::Delete, "\\Отчёт.txt", false},
    EventCase {"OpenAndXOemName", smbmsg::OpenAndX("\\Отчёт.doc"), VSL_S_OK, kOpen, "\\Отчёт.doc", false},
    EventCase {"OpenAndXUnicodeName", smbmsg::OpenAndX("\\Ёлка.doc", true), VSL_S_OK, kOpen, "\\Ёлка.doc", false},
    EventCase {"OpenAndXPipeIgnoresCase", smbmsg::OpenAndX("pipe\\SRVSVC"), VSL_S_SKIP, {}, {}, false},
    EventCase {"OpenAndXPipeWithBackslash", smbmsg::OpenAndX("\\PIPE\\wkssvc"), VSL_S_SKIP, {}, {}, false},
    EventCase {"OpenAndXUnicodePipe", smbmsg::OpenAndX("\\PIPE\\winreg", true), VSL_S_SKIP, {}, {}, false},
    EventCase {"OpenAndXOemNameKeepsItsFirstCharacter", smbmsg::OpenAndX("\\readme.txt"), VSL_S_OK, kOpen,
               "\\readme.txt", false},
    EventCase {"OpenAndXSpoolssPipe", smbmsg::OpenAndX("PIPE\\spoolss"), VSL_S_SKIP, {}, {}, false},
    EventCase {"OpenAndXCreatePipeNameIsAFile", smbmsg::OpenAndX("\\srvsvc"), VSL_S_OK, kOpen, "\\srvsvc", false},
    EventCase {"NtCreateFile", smbmsg::NtCreateAndX("\\share\\f.txt"), VSL_S_OK, kOpen, "\\share\\f.txt", false},
    EventCase {"NtCreateOemName", smbmsg::NtCreateAndX("\\Привет", false), VSL_S_OK, kOpen, "\\Привет", false},
    EventCase {"NtCreateWinregPipe", smbmsg::NtCreateAndX("\\winreg"), VSL_S_SKIP, {}, {}, false},
    EventCase {"NtCreateSpoolssWithBackslash", smbmsg::NtCreateAndX("\\spoolss"), VSL_S_SKIP, {}, {}, false},
    EventCase {"NtCreateOemPipe", smbmsg::NtCreateAndX("\\srvsvc", false), VSL_S_SKIP, {}, {}, false},
    EventCase {"NtCreatePipeNameInAFolderIsAFile", smbmsg::NtCreateAndX("\\dir\\srvsvc"), VSL_S_OK, kOpen,
               "\\dir\\srvsvc", false},
    EventCase {"NtCreateSpoolssPipe", smbmsg::NtCreateAndX("spoolss"), VSL_S_SKIP, {}, {}, false},
    EventCase {"NtCreateOkReplyWithoutName", smbmsg::NtCreateAndX("").Reply(), VSL_S_SKIP, {}, {}, false},
    EventCase {"TreeConnect", smbmsg::TreeConnectAndX("\\\\SERVER\\docs"), VSL_S_OK, kShare, "\\\\SERVER\\docs", false},
    EventCase {"TreeConnectIpcIsAShareLikeAnyOther", smbmsg::TreeConnectAndX("\\\\SERVER\\IPC$"), VSL_S_OK, kShare,
               "\\\\SERVER\\IPC$", false},
    EventCase {"TreeConnectLongPassword", smbmsg::TreeConnectAndX("\\\\S\\x", 24), VSL_S_OK, kShare, "\\\\S\\x", false},
    EventCase {"TreeConnectAnsiPath", smbmsg::TreeConnectAndX("\\\\S\\p", 1, false), VSL_S_OK, kShare, "\\\\S\\p", false},
    EventCase {"SessionSetupChainedTreeConnect", smbmsg::SessionSetupWithTreeConnect("\\\\SRV\\pub"), VSL_S_OK, kShare,
               "\\\\SRV\\pub", false},
    EventCase {"SessionSetupWithoutTreeConnect", smbmsg::SessionSetupWithTreeConnect("\\\\SRV\\pub", 0xFF), VSL_S_SKIP,
               {}, {}, false},
    EventCase {"ReadAndXIsNoEvent", SmbMessageBuilder(0x2E).NameAt(4, "x"), VSL_S_SKIP, {}, {}, false},
    EventCase {"CloseIsNoEvent", SmbMessageBuilder(0x04).NameAt(4, "x"), VSL_S_SKIP, {}, {}, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// Like EventCase but only the status and the failure flag are checked, since these rows vary the
// header's error fields and not the name.
struct StatusCase {
    const char* Name;
    SmbMessageBuilder Message;
    TVslStatus Status;
    bool Failed;
    friend void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.Name; }
};

class StatusTest : public ::testing::TestWithParam<StatusCase> {};

// A request with error fields set is still an event but never Failed; only replies can be Failed.
TEST_P(StatusTest, FailedRepliesAndRequestsAreEventsSuccessfulRepliesNot)
{
    const Decoded d = Decode(GetParam().Message);
    EXPECT_EQ(d.Status, GetParam().Status);
    if (d.Status == VSL_S_OK) {
        EXPECT_EQ(d.Record.Failed, GetParam().Failed);
    }
}

// A create-directory reply with a non-empty name, so a skip in the rows below comes from the
// status rule and not from a missing name.
SmbMessageBuilder DirReply() { return smbmsg::CreateDirectory("\\d").Reply(); }

// 64-bit because 5 GiB does not fit in 32 bits and must reach the upper bytes of the size field.
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;

// In the rows, an NT status counts as failure when it is an error or a warning; success and
// informational codes are skipped. A DOS error counts only when its code is non-zero: class 1 with
// code 0 is skipped. The NT create reply rows put non-zero bytes where a request's name would lie,
// yet the reply is still skipped.
INSTANTIATE_TEST_SUITE_P(Statuses, StatusTest, ::testing::Values(
    StatusCase {"NtAccessDenied", DirReply().NtStatus(0xC0000022), VSL_S_OK, true},
    StatusCase {"NtSuccess", DirReply().NtStatus(0), VSL_S_SKIP, false},
    StatusCase {"NtWarningCounts", DirReply().NtStatus(0x80000005), VSL_S_OK, true},
    StatusCase {"NtInformational", DirReply().NtStatus(0x40000000), VSL_S_SKIP, false},
    StatusCase {"DosErrorCode", DirReply().DosError(0, 5), VSL_S_OK, true},
    StatusCase {"DosClassWithoutCode", DirReply().DosError(1, 0), VSL_S_SKIP, false},
    StatusCase {"RequestWithNtError", smbmsg::CreateDirectory("\\d").NtStatus(0xC0000022), VSL_S_OK, false},
    StatusCase {"RequestWithDosError", smbmsg::CreateDirectory("\\d").DosError(1, 5), VSL_S_OK, false},
    // A reply's bytes at a request's name position are whatever the reply holds there:
    // an NT create reply's allocation size (8-bit name at 51) or file size (Unicode at 52).
    StatusCase {"NtCreateReply20MiBOem", smbmsg::NtCreateAndXReply(20 * kMiB, false), VSL_S_SKIP, false},
    StatusCase {"NtCreateReply5GiBUnicode", smbmsg::NtCreateAndXReply(5 * kGiB, true), VSL_S_SKIP, false},
    StatusCase {"NtCreateReply5GiBOem", smbmsg::NtCreateAndXReply(5 * kGiB, false), VSL_S_SKIP, false},
    StatusCase {"TreeConnectReplyWithService", smbmsg::TreeConnectAndX("IPC", 0).Reply().NtStatus(0), VSL_S_SKIP, false},
    StatusCase {"NtCreateFailedReply", SmbMessageBuilder(0xA2).Reply().NtStatus(0xC0000034), VSL_S_OK, true},
    StatusCase {"NtCreateFailedDosReply", SmbMessageBuilder(0xA2).Unicode().Reply().DosError(1, 2), VSL_S_OK, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// Guards the fixture behind the NtCreateReply rows: if those bytes were zero, the skips above
// would prove nothing.
TEST(SmbDecoder, NtCreateReplyFixtureHoldsBytesWhereTheNamesAreLookedFor)
{
    // Without the reply flag the same bytes would read as a name: the cases above test
    // the reply rule, not an empty name position.
    auto oem = smbmsg::NtCreateAndXReply(20 * kMiB, false).Build();
    auto unicode = smbmsg::NtCreateAndXReply(5 * kGiB, true).Build();
    // 32 is the SMB header length; 51 and 52 are the positions of the 8-bit and Unicode names
    // counted from its end.
    EXPECT_NE(oem[32 + 51], 0);
    EXPECT_NE(unicode[32 + 52] | unicode[32 + 53], 0);
    // Byte 9 is the header flags byte. Clearing it drops the reply flag, so the same bytes decode
    // as requests and yield a name.
    oem[9] = unicode[9] = 0;
    EXPECT_EQ(Decode(oem).Status, VSL_S_OK);
    EXPECT_EQ(Decode(unicode).Status, VSL_S_OK);
}

TEST(SmbDecoder, RejectsSegmentsWithoutTheSignature)
{
    auto message = smbmsg::CreateDirectory("\\docs").Build();
    // XOR with 0x20 turns 0xFF into 0xDF and flips the case of 'S', 'M' and 'B', so each of the
    // four signature bytes is broken in turn.
    for (std::size_t i = 0; i < 4; ++i) {
        auto broken = message;
        broken[i] ^= 0x20;
        EXPECT_EQ(Decode(broken).Status, VSL_S_SKIP) << "byte " << i;
    }
    // SMB2 carries 0xFE 'S' 'M' 'B'.
    message[0] = 0xFE;
    EXPECT_EQ(Decode(message).Status, VSL_S_SKIP);
    // Three bytes are shorter than the signature, and an empty vector has none at all; both must
    // be skipped without reading past the data.
    EXPECT_EQ(Decode(std::vector<std::uint8_t> {0xFF, 'S', 'M'}).Status, VSL_S_SKIP);
    EXPECT_EQ(Decode(std::vector<std::uint8_t> {}).Status, VSL_S_SKIP);
}

TEST(SmbDecoder, TwoMessagesInOneSegmentYieldTheFirst)
{
    auto first = smbmsg::CreateDirectory("\\one").Build();
    const auto second = smbmsg::Delete("\\two").Build();
    // The second message is appended directly after the first in one buffer.
    first.insert(first.end(), second.begin(), second.end());
    // Only the first message is decoded: the result is its CreateDir on "\one", and the appended
    // Delete is ignored.
    const Decoded d = Decode(first);
    EXPECT_EQ(d.Status, VSL_S_OK);
    EXPECT_EQ(d.Record.Action, TItemAction::CreateDir);
    EXPECT_EQ(d.Record.Resource, "\\one");
}

TEST(SmbDecoder, TreeConnectPathAtAnOddOffsetWithAndWithoutThePad)
{
    // PasswordLength 0 or 24 puts the path at an odd offset from the header: clients send
    // a zero pad byte first; a message without it is still read from the exact position.
    for (const std::uint16_t passwordLength : {0, 24}) {
        const Decoded padded = Decode(smbmsg::TreeConnectAndX("\\\\ODD\\share", passwordLength));
        EXPECT_EQ(padded.Status, VSL_S_OK);
        EXPECT_EQ(padded.Record.Resource, "\\\\ODD\\share") << passwordLength;
        // The fourth argument false leaves out the pad byte, so the path starts at the odd offset
        // itself.
        const Decoded bare = Decode(smbmsg::TreeConnectAndX("\\\\ODD\\share", passwordLength, true, false));
        EXPECT_EQ(bare.Record.Resource, "\\\\ODD\\share") << passwordLength;
    }
    // An empty path after the pad, and one without it, followed by the service name.
    for (const bool padded : {true, false}) {
        // A failed reply is still an event, so the empty path can be checked in the resource.
        auto message = smbmsg::TreeConnectAndX("", 0, true, padded).Reply().NtStatus(0xC00000CC).Build();
        message.insert(message.end(), {'?', '?', '?', '?', '?', 0});
        const Decoded d = Decode(message);
        EXPECT_EQ(d.Status, VSL_S_OK);
        EXPECT_EQ(d.Record.Resource, "") << padded;
    }
}

TEST(SmbDecoder, NamesEndAtTheEndOfThePacket)
{
    // The name runs into the end of the data without its terminator: the zero fill ends it.
    auto ansi = smbmsg::CreateDirectory("\\cut").Build();
    // Removes the single-byte terminator of the 8-bit name.
    ansi.pop_back();
    EXPECT_EQ(Decode(ansi).Record.Resource, "\\cut");

    auto unicode = smbmsg::NtCreateAndX("\\ab").Build();
    unicode.resize(unicode.size() - 3); // drops the terminator and the high byte of 'b'
    EXPECT_EQ(Decode(unicode).Record.Resource, "\\ab");

    // Bytes after the end of the packet are never read, even when they are not zero.
    auto request = smbmsg::Delete("\\abc").Build();
    // Dropping the last two bytes of "\abc" and its terminator leaves "\ab" as the final bytes
    // inside the length.
    std::vector<std::uint8_t> buffer(request.begin(), request.end() - 2);
    // The non-zero bytes past the packet end would extend the name to "\abXYZ" if the decoder read
    // them.
    buffer.insert(buffer.end(), {'X', 'Y', 'Z', 0});
    TCaptureEvent record;
    // DecodeSMB is called directly so that Decode's zero fill does not hide an over-read.
    EXPECT_EQ(DecodeSMB(record, TSmbMessage {buffer.data(), request.size() - 2}), VSL_S_OK);
    EXPECT_EQ(record.Resource, "\\ab");
}

TEST(SmbDecoder, PositionsBeyondThePacketGiveEmptyNames)
{
    // A bare 32-byte header with command 0x00 carries no name and is skipped.
    const Decoded header = Decode(SmbMessageBuilder(0x00).Build());
    EXPECT_EQ(header.Status, VSL_S_SKIP);

    // Truncate(9) keeps bytes 0 to 8 only, so the flags byte at 9 is outside the length.
    const Decoded failed = Decode(SmbMessageBuilder(0xA2).Reply().NtStatus(0xC0000034).Truncate(9));
    EXPECT_EQ(failed.Status, VSL_S_SKIP) << "the reply flag lies beyond the data and reads as zero";

    // Setting word 7 to 0xFFFF pushes the path far beyond the packet: the failed reply is still an
    // event, and its resource is empty.
    const Decoded farPassword = Decode(smbmsg::TreeConnectAndX("\\\\S\\x", 0).WordAt(7, 0xFFFF).Reply().NtStatus(0xC0000022));
    EXPECT_EQ(farPassword.Status, VSL_S_OK);
    EXPECT_TRUE(farPassword.Record.Failed);
    EXPECT_EQ(farPassword.Record.Resource, "");

    // Setting word 3 to 0xFFFF points the chained tree connect outside the packet, so no share is
    // found and the message is skipped.
    const Decoded farChain = Decode(smbmsg::SessionSetupWithTreeConnect("\\\\S\\x").WordAt(3, 0xFFFF));
    EXPECT_EQ(farChain.Status, VSL_S_SKIP);
}

} // namespace
