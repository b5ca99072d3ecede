#include "capture/uSMB.h"

#include "capture/uSMBTypes.h"
#include "platform/CodePages.h"
#include "platform/TextCompare.h"

#include <cstring>

const char* const OpenPipeNames[4] = {"PIPE\\srvsvc", "PIPE\\wkssvc", "PIPE\\winreg", "PIPE\\spoolss"};
const char* const CreatePipeNames[4] = {"\\srvsvc", "\\wkssvc", "\\winreg", "spoolss"};

namespace {

enum class TNameCodePage { Ansi, Oem };

// A zero-terminated name at Position: 16-bit little-endian units when Unicode (no
// alignment skipped), else 8-bit text in the given code page. The name ends at the
// latest at the end of the data, where the zero fill begins.
QString ReadName(const TSmbMessage& message, std::size_t position, bool unicode, TNameCodePage codePage)
{
    if (position >= message.Size)
        return QString();
    const std::uint8_t* start = message.Data + position;
    const std::size_t available = message.Size - position;
    if (unicode) {
        std::size_t units = 0;
        while (units * 2 + 1 < available && (start[units * 2] | start[units * 2 + 1]) != 0)
            ++units;
        // A last odd byte is a unit whose high byte is the zero fill.
        const bool oddTail = units * 2 + 1 == available && start[units * 2] != 0;
        QString name(static_cast<qsizetype>(units + (oddTail ? 1 : 0)), Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(name.data());
        for (std::size_t i = 0; i < units; ++i)
            out[i] = static_cast<char16_t>(start[i * 2] | start[i * 2 + 1] << 8);
        if (oddTail)
            out[units] = start[units * 2];
        return name;
    }
    const void* terminator = std::memchr(start, 0, available);
    const std::size_t length = terminator ? static_cast<const std::uint8_t*>(terminator) - start : available;
    const char* text = reinterpret_cast<const char*>(start);
    return codePage == TNameCodePage::Oem ? OemToUnicode(text, length) : AnsiToUnicode(text, length);
}

QStringView WithoutLeadingBackslash(QStringView text)
{
    return text.startsWith(u'\\') ? text.mid(1) : text;
}

// Clients name a pipe with or without its leading backslash, so it is compared without.
bool IsPipeName(const QString& name, const char* const (&table)[4])
{
    const QStringView bare = WithoutLeadingBackslash(name);
    for (const char* pipe : table) {
        QLatin1String pipeName(pipe);
        if (pipeName.startsWith(QLatin1Char('\\')))
            pipeName = pipeName.mid(1);
        if (bare.size() == pipeName.size() && bare.compare(pipeName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

TVslStatus FinishName(TCaptureEvent& record, QString name, const char* const (*pipeNames)[4])
{
    record.Resource = std::move(name);
    if (record.Resource.isEmpty() && !record.Failed)
        return VSL_S_SKIP;
    if (pipeNames && IsPipeName(record.Resource, *pipeNames))
        return VSL_S_SKIP;
    return VSL_S_OK;
}

} // namespace

TVslStatus DecodeDirectoryName(TCaptureEvent& record, const TSmbMessage& message, std::size_t block, bool unicode)
{
    return FinishName(record, ReadName(message, block + smb::kDirectoryNameOffset, unicode, TNameCodePage::Ansi), nullptr);
}

TVslStatus DecodeDeleteName(TCaptureEvent& record, const TSmbMessage& message, std::size_t block, bool unicode)
{
    return FinishName(record, ReadName(message, block + smb::kDeleteNameOffset, unicode, TNameCodePage::Ansi), nullptr);
}

TVslStatus DecodeOpenAndX(TCaptureEvent& record, const TSmbMessage& message, std::size_t block, bool unicode)
{
    const std::size_t offset = unicode ? smb::kOpenAndXNameOffset : smb::kOpenAndXOemNameOffset;
    return FinishName(record, ReadName(message, block + offset, unicode, TNameCodePage::Oem), &OpenPipeNames);
}

TVslStatus DecodeTreeConnectAndX(TCaptureEvent& record, const TSmbMessage& message, std::size_t block, bool unicode)
{
    const std::size_t passwordLength = message.Word(block + smb::kTreeConnectPasswordLength);
    std::size_t position = block + smb::kTreeConnectPasswordStart + passwordLength;
    // Clients align a Unicode path to an even offset with a zero pad byte. A path never
    // starts with a zero byte followed by a non-zero one, so that pair marks the pad; a
    // client that sends no pad is still read from the exact position.
    if (unicode && position % 2 == 1 && message.Byte(position) == 0 && message.Byte(position + 1) != 0)
        ++position;
    return FinishName(record, ReadName(message, position, unicode, TNameCodePage::Ansi), nullptr);
}

TVslStatus DecodeNTCreateAndX(TCaptureEvent& record, const TSmbMessage& message, std::size_t block, bool unicode)
{
    const std::size_t offset = unicode ? smb::kNtCreateAndXNameOffset : smb::kNtCreateAndXOemNameOffset;
    return FinishName(record, ReadName(message, block + offset, unicode, TNameCodePage::Oem), &CreatePipeNames);
}

TVslStatus DecodeSessionSetupAndX(TCaptureEvent& record, const TSmbMessage& message, std::size_t block, bool unicode)
{
    if (message.Byte(block + smb::kAndXCommand) != smb::SMB_COM_TREE_CONNECT_ANDX)
        return VSL_S_SKIP;
    return DecodeTreeConnectAndX(record, message, message.Word(block + smb::kAndXOffset), unicode);
}

TVslStatus DecodeSMB(TCaptureEvent& record, const TSmbMessage& message)
{
    if (message.Size < 4 || std::memcmp(message.Data, smb::kSignature, 4) != 0)
        return VSL_S_SKIP;

    const std::uint16_t flags2 = message.Word(smb::kFlags2);
    if (message.Byte(smb::kFlags) & smb::kFlagsReply) {
        const bool failed = (flags2 & smb::kFlags2NtStatus) ? (message.DWord(smb::kNtStatus) & 0x80000000u) != 0
                                                            : message.Word(smb::kDosErrorCode) != 0;
        // A successful reply names nothing: whatever lies at a request's name position
        // (an NT create reply's file size, say) is not a name.
        if (!failed)
            return VSL_S_SKIP;
        record.Failed = true;
    }
    const bool unicode = (flags2 & smb::kFlags2Unicode) != 0;
    const std::size_t block = smb::kParameterBlock;

    switch (message.Byte(smb::kCommand)) {
    case smb::SMB_COM_CREATE_DIRECTORY:
        record.Action = TItemAction::CreateDir;
        return DecodeDirectoryName(record, message, block, unicode);
    case smb::SMB_COM_DELETE_DIRECTORY:
        record.Action = TItemAction::DeleteDir;
        return DecodeDirectoryName(record, message, block, unicode);
    case smb::SMB_COM_DELETE:
        record.Action = TItemAction::Delete;
        return DecodeDeleteName(record, message, block, unicode);
    case smb::SMB_COM_OPEN_ANDX:
        record.Action = TItemAction::Open;
        return DecodeOpenAndX(record, message, block, unicode);
    case smb::SMB_COM_SESSION_SETUP_ANDX:
        record.Action = TItemAction::Share;
        return DecodeSessionSetupAndX(record, message, block, unicode);
    case smb::SMB_COM_TREE_CONNECT_ANDX:
        record.Action = TItemAction::Share;
        return DecodeTreeConnectAndX(record, message, block, unicode);
    case smb::SMB_COM_NT_CREATE_ANDX:
        record.Action = TItemAction::Open;
        return DecodeNTCreateAndX(record, message, block, unicode);
    default:
        return VSL_S_SKIP;
    }
}
