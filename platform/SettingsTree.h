#pragma once
// The key tree both settings stores keep in memory, and the store implementation over it
// that the file-backed store and the test double share.
#include "platform/SettingsStore.h"

#include <QHash>
#include <QSet>

#include <memory>
#include <vector>

class TSettingsKey {
public:
    explicit TSettingsKey(const QString& name = QString()) : FName(name) {}

    const QString& Name() const { return FName; }

    TSettingsKey* SubKey(const QString& name);
    const TSettingsKey* SubKey(const QString& name) const;
    // The existing subkey or a new one at the end.
    TSettingsKey& AddSubKey(const QString& name);
    bool RemoveSubKey(const QString& name);
    const std::vector<std::unique_ptr<TSettingsKey>>& SubKeys() const { return FSubKeys; }

    const TRegValue* Value(const QString& name) const;
    // Replaces a value of the same name in place, else appends.
    void SetValue(const QString& name, const TRegValue& value);
    bool RemoveValue(const QString& name);
    const std::vector<std::pair<QString, TRegValue>>& Values() const { return FValues; }

    // Same names (case included), values and order, all the way down.
    bool SameAs(const TSettingsKey& other) const;

private:
    static QString Folded(const QString& name) { return name.toCaseFolded(); }

    QString FName;
    std::vector<std::pair<QString, TRegValue>> FValues;
    QHash<QString, std::size_t> FValueIndex;  // folded name -> position in FValues
    std::vector<std::unique_ptr<TSettingsKey>> FSubKeys;
    QHash<QString, std::size_t> FSubKeyIndex;
};

// Splits a full key path into names; nullopt when a name is not valid or the path is
// too deep. "" gives no names (the root).
std::optional<QStringList> SplitKeyPath(const QString& path);

class TTreeSettingsStore : public ISettingsStore {
public:
    bool KeyExists(const QString& path) const override;
    bool CreateKey(const QString& path) override;
    bool DeleteKey(const QString& path) override;
    QStringList KeyNames(const QString& path) const override;
    QStringList ValueNames(const QString& path) const override;
    std::optional<TRegValue> ReadValue(const QString& path, const QString& name) const override;
    bool WriteValue(const QString& path, const QString& name, const TRegValue& value) override;
    bool DeleteValue(const QString& path, const QString& name) override;
    bool KeyPartlyRead(const QString& path) const override;
    void NoteNotTaken(const QString& path, const QString& name) override;

    const TSettingsKey& Root() const { return *FRoot; }
    // Whether something noted as not taken is no longer as it was read: a save would lose it.
    bool NotTakenChanged() const;
    // Once what was read is kept elsewhere.
    void ForgetNotTaken() { FNotTaken.clear(); }
    // True while changes wait for a Flush.
    bool Modified() const { return FModified; }

protected:
    // The keys as read, with the case-folded paths of those whose stored form was not all taken.
    void ReplaceRoot(std::unique_ptr<TSettingsKey> root, QSet<QString> partlyReadKeys = {});
    void SetModified(bool modified) { FModified = modified; }

private:
    const TSettingsKey* Find(const QString& path) const;
    TSettingsKey* Find(const QString& path);

    // A value and a subkey of one name as they stand, to tell whether they changed since.
    struct TNotTaken {
        QString Path;
        QString Name;
        QByteArray Stored;
    };
    QByteArray StoredForm(const QString& path, const QString& name) const;

    std::unique_ptr<TSettingsKey> FRoot = std::make_unique<TSettingsKey>();
    bool FModified = false;
    QSet<QString> FPartlyReadKeys;
    std::vector<TNotTaken> FNotTaken;
};
