/*
 * Builds typed registry values, checks key and value names, and implements TRegistry as a cursor
 * over an ISettingsStore. Each key argument is resolved against the current path, and the call is
 * then forwarded to the store. Reads go through ValueOfType, which raises ERegistryException for a
 * missing value or one of another type. Writes go through Write, which raises for a KEY_READ
 * object or when the store refuses. The free ReadStored helpers first check the stored type with
 * StoredAs and otherwise keep the caller's default. A value of the wrong type is recorded through
 * NoteUnreadable, both in the store and in FUnreadable.
 */
#include "platform/SettingsStore.h"

#include <algorithm>
#include <cstring>

TRegValue TRegValue::String(const QString& text)
{
    TRegValue v;
    v.Type = REG_SZ;
    v.Text = text;
    return v;
}

TRegValue TRegValue::ExpandString(const QString& text)
{
    TRegValue v;
    v.Type = REG_EXPAND_SZ;
    v.Text = text;
    return v;
}

TRegValue TRegValue::Dword(std::uint32_t number)
{
    TRegValue v;
    v.Type = REG_DWORD;
    v.Number = number;
    return v;
}

TRegValue TRegValue::Binary(const QByteArray& bytes)
{
    TRegValue v;
    v.Type = REG_BINARY;
    v.Bytes = bytes;
    return v;
}

TRegValue TRegValue::Raw(std::uint32_t type, const QByteArray& bytes)
{
    TRegValue v;
    v.Type = type;
    v.Bytes = bytes;
    return v;
}

TRegDataType TRegValue::DataType() const
{
    switch (Type) {
    case REG_SZ:
        return TRegDataType::rdString;
    case REG_EXPAND_SZ:
        return TRegDataType::rdExpandString;
    case REG_DWORD:
        return TRegDataType::rdInteger;
    case REG_BINARY:
        return TRegDataType::rdBinary;
    default:
        return TRegDataType::rdUnknown;
    }
}

// Strings count as UTF-16 code units plus a terminator, two bytes each: "abc" gives (3 + 1) * 2 =
// 8, and an empty string still gives 2. Binary and raw types report their byte count.
int TRegValue::DataSize() const
{
    switch (Type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return static_cast<int>((Text.size() + 1) * 2);
    case REG_DWORD:
        return 4;
    default:
        return static_cast<int>(Bytes.size());
    }
}

// Only the field that the type uses is compared, so two DWORDs with different leftover Text are
// equal. Different Type numbers are never equal, even with the same bytes.
bool operator==(const TRegValue& a, const TRegValue& b)
{
    if (a.Type != b.Type)
        return false;
    switch (a.Type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
        return a.Text == b.Text;
    case REG_DWORD:
        return a.Number == b.Number;
    default:
        return a.Bytes == b.Bytes;
    }
}

static bool HasControlCharacter(const QString& name)
{
    // Control characters are code points below 0x20 and DEL (0x7F), so a tab or line break in a
    // name makes it invalid.
    return std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

// Empty names are rejected, so a doubled separator in a path yields an empty segment and fails.
// Length counts UTF-16 code units, and a lone surrogate fails isValidUtf16.
bool IsValidKeyName(const QString& name)
{
    return !name.isEmpty() && name.size() <= kMaxKeyNameLength && !name.contains(QLatin1Char('\\'))
        && !HasControlCharacter(name) && QStringView(name).isValidUtf16();
}

// Unlike a key name, a value name may be empty (the default value), may contain "\" and has no
// length limit here.
bool IsValidValueName(const QString& name)
{
    return !HasControlCharacter(name) && QStringView(name).isValidUtf16();
}

// --- TRegistry ------------------------------------------------------------------------

TRegistry::TRegistry(ISettingsStore& store, TRegAccess access) : FStore(store), FAccess(access) {}

TRegistry::~TRegistry()
{
    // A reader saves nothing: keys it created are saved by the next writer.
    if (FSaveFailed || FAccess == TRegAccess::KEY_READ)
        return;
    // Flush may raise, and a destructor must not let that escape, so any failure is swallowed
    // here.
    try {
        FStore.Flush();
    } catch (...) {
        // Nowhere to report it from here; CloseKey is the place that reports.
    }
}

// A leading "\" makes the path absolute and is dropped, and one trailing "\" is chopped. A
// relative path is joined to FCurrentPath: with current "Software\App", "Options" gives
// "Software\App\Options" and "" gives the current key. A lone "\" gives "", the root, which skips
// validation. Otherwise every segment must be a valid key name and the depth at most kMaxKeyDepth.
std::optional<QString> TRegistry::ResolvePath(const QString& key) const
{
    QString path = key;
    bool absolute = path.startsWith(QLatin1Char('\\'));
    if (absolute)
        path.remove(0, 1);
    if (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    if (!absolute && !FCurrentPath.isEmpty())
        path = path.isEmpty() ? FCurrentPath : FCurrentPath + QLatin1Char('\\') + path;
    if (path.isEmpty())
        return path;
    const QStringList names = path.split(QLatin1Char('\\'));
    if (names.size() > kMaxKeyDepth)
        return std::nullopt;
    for (const QString& name : names)
        if (!IsValidKeyName(name))
            return std::nullopt;
    return path;
}

// Creation is tried only for a missing key with canCreate set. FCurrentPath changes only once the
// key is known to exist, so a failure leaves the cursor where it was.
bool TRegistry::OpenKey(const QString& key, bool canCreate)
{
    const auto path = ResolvePath(key);
    if (!path)
        return false;
    if (!FStore.KeyExists(*path) && !(canCreate && FStore.CreateKey(*path)))
        return false;
    FCurrentPath = *path;
    return true;
}

// The path is reset before flushing, so even a failing close returns to the root. FSaveFailed
// stays true if Flush raises, which stops the destructor from trying the same save again. It is
// cleared only after a successful flush.
void TRegistry::CloseKey()
{
    FCurrentPath.clear();
    FSaveFailed = true;  // stays so when Flush raises
    FStore.Flush();
    FSaveFailed = false;
}

bool TRegistry::KeyExists(const QString& key) const
{
    const auto path = ResolvePath(key);
    return path && FStore.KeyExists(*path);
}

// Access is not checked, so a KEY_READ object may create keys; the current key does not move.
bool TRegistry::CreateKey(const QString& key)
{
    const auto path = ResolvePath(key);
    return path && FStore.CreateKey(*path);
}

// An empty path is the root, which is never deleted here.
bool TRegistry::DeleteKey(const QString& key)
{
    if (FAccess == TRegAccess::KEY_READ)
        return false;
    const auto path = ResolvePath(key);
    if (!path || path->isEmpty())
        return false;
    // Deleting the current key or one above it leaves nothing to stand on but the root.
    const bool aboveCurrent = FCurrentPath.compare(*path, Qt::CaseInsensitive) == 0
        || FCurrentPath.startsWith(*path + QLatin1Char('\\'), Qt::CaseInsensitive);
    // aboveCurrent is computed before the delete, case-insensitively as names compare. With
    // current "A\B\C", deleting "a\b" matches through the prefix "a\b\", while "A\Bx" does not,
    // because the separator is part of the prefix.
    if (!FStore.DeleteKey(*path))
        return false;
    if (aboveCurrent)
        FCurrentPath.clear();
    return true;
}

QStringList TRegistry::GetKeyNames() const
{
    return FStore.KeyNames(FCurrentPath);
}

QStringList TRegistry::GetValueNames() const
{
    return FStore.ValueNames(FCurrentPath);
}

bool TRegistry::KeyPartlyRead(const QString& key) const
{
    const auto path = ResolvePath(key);
    return path && FStore.KeyPartlyRead(*path);
}

bool TRegistry::ValueExists(const QString& name) const
{
    return FStore.ReadValue(FCurrentPath, name).has_value();
}

TRegDataType TRegistry::GetDataType(const QString& name) const
{
    const auto value = FStore.ReadValue(FCurrentPath, name);
    return value ? value->DataType() : TRegDataType::rdUnknown;
}

int TRegistry::GetDataSize(const QString& name) const
{
    const auto value = FStore.ReadValue(FCurrentPath, name);
    return value ? value->DataSize() : -1;
}

// Two accepted types let ReadString take both REG_SZ and REG_EXPAND_SZ; callers wanting one type
// pass it twice. The stored value is returned by value.
TRegValue TRegistry::ValueOfType(const QString& name, TRegDataType type1, TRegDataType type2) const
{
    const auto value = FStore.ReadValue(FCurrentPath, name);
    if (!value)
        throw ERegistryException("Failed to get data for '" + name.toStdString() + "'");
    if (value->DataType() != type1 && value->DataType() != type2)
        throw ERegistryException("Invalid data type for '" + name.toStdString() + "'");
    return *value;
}

QString TRegistry::ReadString(const QString& name) const
{
    return ValueOfType(name, TRegDataType::rdString, TRegDataType::rdExpandString).Text;
}

// The DWORD becomes a signed int by its bit pattern on the usual two's-complement targets, so
// 0xFFFFFFFF reads as -1.
int TRegistry::ReadInteger(const QString& name) const
{
    return static_cast<int>(ValueOfType(name, TRegDataType::rdInteger, TRegDataType::rdInteger).Number);
}

bool TRegistry::ReadBool(const QString& name) const
{
    return ReadInteger(name) != 0;
}

// Data longer than size raises rather than being truncated. An empty value skips memcpy, leaving
// the buffer untouched and returning 0.
int TRegistry::ReadBinaryData(const QString& name, void* buffer, int size) const
{
    const QByteArray bytes = ReadBinary(name);
    if (bytes.size() > size)
        throw ERegistryException("Invalid data type for '" + name.toStdString() + "'");
    if (!bytes.isEmpty())
        std::memcpy(buffer, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return static_cast<int>(bytes.size());
}

QByteArray TRegistry::ReadBinary(const QString& name) const
{
    return ValueOfType(name, TRegDataType::rdBinary, TRegDataType::rdBinary).Bytes;
}

// A KEY_READ object raises before touching the store. A store refusal, such as a missing current
// key or an invalid value name, raises the same error.
void TRegistry::Write(const QString& name, const TRegValue& value)
{
    if (FAccess == TRegAccess::KEY_READ || !FStore.WriteValue(FCurrentPath, name, value))
        throw ERegistryException("Failed to set data for '" + name.toStdString() + "'");
}

void TRegistry::WriteString(const QString& name, const QString& value)
{
    Write(name, TRegValue::String(value));
}

void TRegistry::WriteExpandString(const QString& name, const QString& value)
{
    Write(name, TRegValue::ExpandString(value));
}

// Negative numbers are stored by bit pattern: -1 becomes 0xFFFFFFFF, which ReadInteger turns back
// into -1.
void TRegistry::WriteInteger(const QString& name, int value)
{
    Write(name, TRegValue::Dword(static_cast<std::uint32_t>(value)));
}

void TRegistry::WriteBool(const QString& name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

void TRegistry::WriteBinaryData(const QString& name, const void* buffer, int size)
{
    // A negative size is refused before the QByteArray is built; size 0 writes an empty binary
    // value.
    if (size < 0)
        throw ERegistryException("Failed to set data for '" + name.toStdString() + "'");
    Write(name, TRegValue::Binary(QByteArray(static_cast<const char*>(buffer), size)));
}

bool TRegistry::DeleteValue(const QString& name)
{
    // For a KEY_READ object this returns false instead of raising as the writes do.
    return FAccess != TRegAccess::KEY_READ && FStore.DeleteValue(FCurrentPath, name);
}

// The store snapshots the value and subkey of this name first. The report entry is the bare name
// at the root, else "Path\Name".
void TRegistry::NoteUnreadable(const QString& name)
{
    FStore.NoteNotTaken(FCurrentPath, name);
    FUnreadable << (FCurrentPath.isEmpty() ? name : FCurrentPath + QLatin1Char('\\') + name);
}

bool StoredAs(TRegistry& reg, const QString& name, TRegDataType type)
{
    // A missing value returns false without noting anything, so absent settings keep their
    // defaults silently. A present value of another type is noted, so a REG_EXPAND_SZ checked as
    // rdString counts as unreadable.
    if (!reg.ValueExists(name))
        return false;
    if (reg.GetDataType(name) == type)
        return true;
    reg.NoteUnreadable(name);
    return false;
}

void ReadStoredBool(TRegistry& reg, const QString& name, bool& value)
{
    if (StoredAs(reg, name, TRegDataType::rdInteger))
        value = reg.ReadBool(name);
}

void ReadStoredInteger(TRegistry& reg, const QString& name, int& value)
{
    if (StoredAs(reg, name, TRegDataType::rdInteger))
        value = reg.ReadInteger(name);
}

void ReadStoredInteger(TRegistry& reg, const QString& name, std::uint32_t& value)
{
    if (StoredAs(reg, name, TRegDataType::rdInteger))
        value = static_cast<std::uint32_t>(reg.ReadInteger(name));
}

void ReadStoredString(TRegistry& reg, const QString& name, QString& value)
{
    if (StoredAs(reg, name, TRegDataType::rdString))
        value = reg.ReadString(name);
}

bool ReadStoredBinary(TRegistry& reg, const QString& name, void* buffer, int size)
{
    if (!StoredAs(reg, name, TRegDataType::rdBinary))
        return false;
    const QByteArray bytes = reg.ReadBinary(name);
    // Longer data is noted and skipped here instead of raising as ReadBinaryData would.
    if (bytes.size() > size) {
        reg.NoteUnreadable(name);
        return false;
    }
    if (!bytes.isEmpty())
        std::memcpy(buffer, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // An empty stored binary copies nothing and returns false like a missing one, but is not
    // noted.
    return !bytes.isEmpty();
}
