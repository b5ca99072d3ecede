#pragma once
// The settings store: keys and values under HKEY_LOCAL_MACHINE, each value keeping its
// registry type (string, expandable string, DWORD, binary) so that a reader can take a
// value only when its type is the one it expects. `TRegistry` is the object the settings
// readers and writers work with: a current key, keys opened relative to it or absolute
// from the root, typed reads and writes.
//
// Key paths given to ISettingsStore are full paths below HKEY_LOCAL_MACHINE, names joined
// by "\" with no leading or trailing separator; "" is HKEY_LOCAL_MACHINE itself. Key and
// value names compare case-insensitively and keep the case they were created with.
// Everything here is for the main thread.
#include "platform/Errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// A failed registry read or write: a missing value, a value of another type than the one
// asked for, data that does not fit, a write through a read-only registry object, or a
// store that could not be saved.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

enum class TRegDataType {
    rdUnknown,       // missing, or a registry type the program does not use
    rdString,        // REG_SZ
    rdExpandString,  // REG_EXPAND_SZ
    rdInteger,       // REG_DWORD
    rdBinary,        // REG_BINARY
};

// The registry's own type numbers, as the export file writes them in "hex(n):".
constexpr std::uint32_t REG_NONE = 0;
constexpr std::uint32_t REG_SZ = 1;
constexpr std::uint32_t REG_EXPAND_SZ = 2;
constexpr std::uint32_t REG_BINARY = 3;
constexpr std::uint32_t REG_DWORD = 4;

struct TRegValue {
    // REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY, or any other number for data the
    // program does not use (kept as raw bytes so that a save does not lose it).
    std::uint32_t Type = REG_NONE;
    QString Text;        // REG_SZ, REG_EXPAND_SZ
    std::uint32_t Number = 0;  // REG_DWORD
    QByteArray Bytes;    // REG_BINARY and the other types

    static TRegValue String(const QString& text);
    static TRegValue ExpandString(const QString& text);
    static TRegValue Dword(std::uint32_t number);
    static TRegValue Binary(const QByteArray& bytes);
    // Data of a type other than the four above, kept as it is.
    static TRegValue Raw(std::uint32_t type, const QByteArray& bytes);

    TRegDataType DataType() const;
    // The size the registry would report: strings as UTF-16 with their terminator.
    int DataSize() const;

    friend bool operator==(const TRegValue& a, const TRegValue& b);
};

// Longest key name and deepest key path the store accepts, as the registry does.
constexpr int kMaxKeyNameLength = 255;
constexpr int kMaxKeyDepth = 512;

// A key name may hold any character but "\" and control characters; a value name any
// character but control characters ("" is the key's default value).
bool IsValidKeyName(const QString& name);
bool IsValidValueName(const QString& name);

class ISettingsStore {
public:
    virtual ~ISettingsStore() = default;

    virtual bool KeyExists(const QString& path) const = 0;
    // Creates the key and its missing parents; true when it exists afterwards. False for
    // a path with an invalid name or beyond the depth limit.
    virtual bool CreateKey(const QString& path) = 0;
    // Deletes the key with all its subkeys and values; false when it does not exist or is
    // the root.
    virtual bool DeleteKey(const QString& path) = 0;
    // Names in creation order; empty when the key does not exist.
    virtual QStringList KeyNames(const QString& path) const = 0;
    virtual QStringList ValueNames(const QString& path) const = 0;

    virtual std::optional<TRegValue> ReadValue(const QString& path, const QString& name) const = 0;
    // False when the key does not exist or the name is not valid.
    virtual bool WriteValue(const QString& path, const QString& name, const TRegValue& value) = 0;
    virtual bool DeleteValue(const QString& path, const QString& name) = 0;
    // Whether the key's stored form held something the store could not take (a line of the
    // settings file skipped, a value given twice): what the key holds is then not all there
    // was. Also true of a key whose own key line was skipped, so that it is missing.
    virtual bool KeyPartlyRead(const QString& path) const = 0;
    // A value or subkey Name of the key that a reader could not take: the store's stored
    // form is then kept as it is beside the new one before a save drops or replaces it, as
    // it is when a line of it could not be read.
    virtual void NoteNotTaken(const QString& path, const QString& name) = 0;

    // Makes every change so far durable. Raises ERegistryException when that fails; the
    // changes then stay pending for the next call.
    virtual void Flush() = 0;
};

enum class TRegAccess {
    KEY_READ,        // reads, opening and creating keys; writes raise
    KEY_ALL_ACCESS,
};

// A cursor over a store, like the platform's registry object: the current key starts at
// HKEY_LOCAL_MACHINE; "\Software\..." is absolute, "Options" is relative to the current
// key. Reads raise ERegistryException for a missing value or one of another type: check
// GetDataType first to take a value only when its type is the expected one.
class TRegistry {
public:
    explicit TRegistry(ISettingsStore& store, TRegAccess access = TRegAccess::KEY_ALL_ACCESS);
    // Flushes like CloseKey but cannot report a failure: call CloseKey where it matters. A
    // save that CloseKey reported failing is not tried again here, and a KEY_READ object
    // saves nothing.
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Makes Key the current key; with CanCreate a missing key is created. False (and the
    // current key unchanged) when the key is missing and not created, or its path is not
    // valid.
    bool OpenKey(const QString& key, bool canCreate);
    // Back to HKEY_LOCAL_MACHINE, flushing the store (which saves only when something
    // changed). Raises ERegistryException when the store cannot be saved.
    void CloseKey();
    // The current key's full path below HKEY_LOCAL_MACHINE, "" for the root.
    QString CurrentPath() const { return FCurrentPath; }
    TRegAccess Access() const { return FAccess; }

    bool KeyExists(const QString& key) const;
    bool CreateKey(const QString& key);
    bool DeleteKey(const QString& key);
    QStringList GetKeyNames() const;
    QStringList GetValueNames() const;

    // See ISettingsStore::KeyPartlyRead.
    bool KeyPartlyRead(const QString& key) const;
    bool ValueExists(const QString& name) const;
    TRegDataType GetDataType(const QString& name) const;
    // -1 when the value does not exist.
    int GetDataSize(const QString& name) const;

    // REG_SZ or REG_EXPAND_SZ.
    QString ReadString(const QString& name) const;
    // REG_DWORD, as a signed number.
    int ReadInteger(const QString& name) const;
    // REG_DWORD; true when not 0.
    bool ReadBool(const QString& name) const;
    // REG_BINARY into buffer: data longer than size raises; shorter data fills the start
    // and leaves the rest untouched. Returns the number of bytes copied.
    int ReadBinaryData(const QString& name, void* buffer, int size) const;
    QByteArray ReadBinary(const QString& name) const;

    void WriteString(const QString& name, const QString& value);
    void WriteExpandString(const QString& name, const QString& value);
    void WriteInteger(const QString& name, int value);
    void WriteBool(const QString& name, bool value);
    void WriteBinaryData(const QString& name, const void* buffer, int size);
    bool DeleteValue(const QString& name);

    // A value that cannot be taken (stored with another type than expected, too long, a
    // text that does not parse): its reader keeps the default and notes it here, so that
    // start-up reports it once and the save at exit replaces it, the store keeping what was
    // stored beside it first (ISettingsStore::NoteNotTaken). Full paths with names.
    void NoteUnreadable(const QString& name);
    const QStringList& Unreadable() const { return FUnreadable; }

private:
    // The full path of key as seen from the current key, or nullopt when not valid.
    std::optional<QString> ResolvePath(const QString& key) const;
    TRegValue ValueOfType(const QString& name, TRegDataType type1, TRegDataType type2) const;
    void Write(const QString& name, const TRegValue& value);

    ISettingsStore& FStore;
    TRegAccess FAccess;
    QString FCurrentPath;
    bool FSaveFailed = false;
    QStringList FUnreadable;
};

// Settings are built-in defaults overwritten from the store: each of these takes the value
// only when it is stored with the type it expects. A value stored with another type (a
// text where a number belongs, say) keeps the default and is noted as unreadable, so that
// start-up reports it with the others and the save at exit replaces it; a missing value
// just keeps the default.
bool StoredAs(TRegistry& reg, const QString& name, TRegDataType type);
void ReadStoredBool(TRegistry& reg, const QString& name, bool& value);
void ReadStoredInteger(TRegistry& reg, const QString& name, int& value);
void ReadStoredInteger(TRegistry& reg, const QString& name, std::uint32_t& value);
void ReadStoredString(TRegistry& reg, const QString& name, QString& value);
// Binary data of at most size bytes into buffer (shorter data fills its start); longer
// data is noted as unreadable and leaves the buffer as it is. True when something was taken.
bool ReadStoredBinary(TRegistry& reg, const QString& name, void* buffer, int size);
