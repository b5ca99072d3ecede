/*
 * Keeps settings as a tree of TSettingsKey nodes and implements ISettingsStore over it. Each node
 * holds its values and subkeys in vectors in creation order, with a hash from case-folded name to
 * position. Every store call splits its path with SplitKeyPath and walks down from FRoot through
 * Find. CreateKey, DeleteKey, WriteValue and DeleteValue set FModified when they change something.
 * Names a reader could not take are recorded with a serialized snapshot from StoredForm, so
 * NotTakenChanged can tell whether they were altered since.
 */
#include "platform/SettingsTree.h"

#include "platform/SettingsFile.h"

#include <algorithm>

TSettingsKey* TSettingsKey::SubKey(const QString& name)
{
    const auto it = FSubKeyIndex.constFind(Folded(name));
    return it == FSubKeyIndex.cend() ? nullptr : FSubKeys[*it].get();
}

const TSettingsKey* TSettingsKey::SubKey(const QString& name) const
{
    const auto it = FSubKeyIndex.constFind(Folded(name));
    return it == FSubKeyIndex.cend() ? nullptr : FSubKeys[*it].get();
}

// A name present in any case returns the existing key with its first spelling kept. A new key's
// index is its position before push_back.
TSettingsKey& TSettingsKey::AddSubKey(const QString& name)
{
    if (TSettingsKey* existing = SubKey(name))
        return *existing;
    FSubKeyIndex.insert(Folded(name), FSubKeys.size());
    FSubKeys.push_back(std::make_unique<TSettingsKey>(name));
    return *FSubKeys.back();
}

bool TSettingsKey::RemoveSubKey(const QString& name)
{
    const auto it = FSubKeyIndex.constFind(Folded(name));
    if (it == FSubKeyIndex.cend())
        return false;
    // Erasing shifts every later subkey down one place, so the whole index is rebuilt from the
    // vector.
    FSubKeys.erase(FSubKeys.begin() + static_cast<std::ptrdiff_t>(*it));
    FSubKeyIndex.clear();
    for (std::size_t i = 0; i < FSubKeys.size(); ++i)
        FSubKeyIndex.insert(Folded(FSubKeys[i]->Name()), i);
    return true;
}

const TRegValue* TSettingsKey::Value(const QString& name) const
{
    const auto it = FValueIndex.constFind(Folded(name));
    return it == FValueIndex.cend() ? nullptr : &FValues[*it].second;
}

// Replacing in place keeps both the position and the first spelling: setting "count" over "Count"
// leaves the name "Count".
void TSettingsKey::SetValue(const QString& name, const TRegValue& value)
{
    const QString folded = Folded(name);
    const auto it = FValueIndex.constFind(folded);
    if (it != FValueIndex.cend()) {
        FValues[*it].second = value;
        return;
    }
    FValueIndex.insert(folded, FValues.size());
    FValues.emplace_back(name, value);
}

bool TSettingsKey::RemoveValue(const QString& name)
{
    const auto it = FValueIndex.constFind(Folded(name));
    if (it == FValueIndex.cend())
        return false;
    // As with subkeys, the erase shifts later positions, so the index is rebuilt.
    FValues.erase(FValues.begin() + static_cast<std::ptrdiff_t>(*it));
    FValueIndex.clear();
    for (std::size_t i = 0; i < FValues.size(); ++i)
        FValueIndex.insert(Folded(FValues[i].first), i);
    return true;
}

bool TSettingsKey::SameAs(const TSettingsKey& other) const
{
    // Unlike lookups, names compare case-sensitively and order matters, so keys differing only in
    // case or order are not the same.
    if (FName != other.FName || FValues.size() != other.FValues.size() || FSubKeys.size() != other.FSubKeys.size())
        return false;
    for (std::size_t i = 0; i < FValues.size(); ++i)
        if (FValues[i].first != other.FValues[i].first || !(FValues[i].second == other.FValues[i].second))
            return false;
    for (std::size_t i = 0; i < FSubKeys.size(); ++i)
        if (!FSubKeys[i]->SameAs(*other.FSubKeys[i]))
            return false;
    return true;
}

// These are the same checks TRegistry applies, without stripping separators: a leading or trailing
// "\" yields an empty name and fails.
std::optional<QStringList> SplitKeyPath(const QString& path)
{
    if (path.isEmpty())
        return QStringList();
    QStringList names = path.split(QLatin1Char('\\'));
    if (names.size() > kMaxKeyDepth)
        return std::nullopt;
    for (const QString& name : names)
        if (!IsValidKeyName(name))
            return std::nullopt;
    return names;
}

// --- TTreeSettingsStore ---------------------------------------------------------------

const TSettingsKey* TTreeSettingsStore::Find(const QString& path) const
{
    const auto names = SplitKeyPath(path);
    if (!names)
        return nullptr;
    const TSettingsKey* key = FRoot.get();
    for (const QString& name : *names) {
        key = key->SubKey(name);
        if (!key)
            return nullptr;
    }
    return key;
}

TSettingsKey* TTreeSettingsStore::Find(const QString& path)
{
    // The non-const Find reuses the const walk; the cast is sound because the nodes themselves are
    // not const objects.
    return const_cast<TSettingsKey*>(static_cast<const TTreeSettingsStore*>(this)->Find(path));
}

bool TTreeSettingsStore::KeyExists(const QString& path) const
{
    return Find(path) != nullptr;
}

// Each missing name on the way down is added. FModified is set only when a key was added, so
// creating an existing path, or "" for the root, changes nothing and returns true.
bool TTreeSettingsStore::CreateKey(const QString& path)
{
    const auto names = SplitKeyPath(path);
    if (!names)
        return false;
    TSettingsKey* key = FRoot.get();
    for (const QString& name : *names) {
        if (TSettingsKey* sub = key->SubKey(name)) {
            key = sub;
        } else {
            key = &key->AddSubKey(name);
            FModified = true;
        }
    }
    return true;
}

bool TTreeSettingsStore::DeleteKey(const QString& path)
{
    auto names = SplitKeyPath(path);
    if (!names || names->isEmpty())
        return false;
    // The parent is the remaining names joined again: "A\B" looks up "A" and removes "B" from it
    // with everything below.
    const QString last = names->takeLast();
    TSettingsKey* parent = Find(names->join(QLatin1Char('\\')));
    if (!parent || !parent->RemoveSubKey(last))
        return false;
    FModified = true;
    return true;
}

QStringList TTreeSettingsStore::KeyNames(const QString& path) const
{
    QStringList names;
    if (const TSettingsKey* key = Find(path))
        for (const auto& sub : key->SubKeys())
            names << sub->Name();
    return names;
}

QStringList TTreeSettingsStore::ValueNames(const QString& path) const
{
    QStringList names;
    if (const TSettingsKey* key = Find(path))
        for (const auto& [name, value] : key->Values())
            names << name;
    return names;
}

std::optional<TRegValue> TTreeSettingsStore::ReadValue(const QString& path, const QString& name) const
{
    const TSettingsKey* key = Find(path);
    const TRegValue* value = key ? key->Value(name) : nullptr;
    if (!value)
        return std::nullopt;
    return *value;
}

bool TTreeSettingsStore::WriteValue(const QString& path, const QString& name, const TRegValue& value)
{
    TSettingsKey* key = Find(path);
    if (!key || !IsValidValueName(name))
        return false;
    key->SetValue(name, value);
    FModified = true;
    return true;
}

bool TTreeSettingsStore::DeleteValue(const QString& path, const QString& name)
{
    TSettingsKey* key = Find(path);
    if (!key || !key->RemoveValue(name))
        return false;
    FModified = true;
    return true;
}

bool TTreeSettingsStore::KeyPartlyRead(const QString& path) const
{
    // The set holds case-folded full paths, so the lookup folds too.
    return FPartlyReadKeys.contains(path.toCaseFolded());
}

void TTreeSettingsStore::ReplaceRoot(std::unique_ptr<TSettingsKey> root, QSet<QString> partlyReadKeys)
{
    // A null root becomes an empty key so FRoot is never null; FModified is left as it was.
    FRoot = root ? std::move(root) : std::make_unique<TSettingsKey>();
    FPartlyReadKeys = std::move(partlyReadKeys);
}

void TTreeSettingsStore::NoteNotTaken(const QString& path, const QString& name)
{
    // The stored form is captured now, at note time, and noting the same name twice adds two
    // entries.
    FNotTaken.push_back({path, name, StoredForm(path, name)});
}

bool TTreeSettingsStore::NotTakenChanged() const
{
    return std::any_of(FNotTaken.begin(), FNotTaken.end(),
        [this](const TNotTaken& noted) { return StoredForm(noted.Path, noted.Name) != noted.Stored; });
}

QByteArray TTreeSettingsStore::StoredForm(const QString& path, const QString& name) const
{
    // The value and the subkey with all below it, written as the file holds them.
    const TSettingsKey* key = Find(path);
    // A missing key gives an empty form.
    if (!key)
        return QByteArray();
    // The value is placed alone in a nameless temporary key so that FormatSettingsFile writes just
    // it.
    TSettingsKey value;
    if (const TRegValue* stored = key->Value(name))
        value.SetValue(name, *stored);
    QByteArray form = FormatSettingsFile(value);
    // The subkey of the same name is appended after a marker line, so a change to the value or
    // anything below the subkey changes the form.
    if (const TSettingsKey* sub = key->SubKey(name))
        form += "\nsubkey " + sub->Name().toUtf8() + "\n" + FormatSettingsFile(*sub);
    return form;
}
