#pragma once
// Scripted name service for tests: answers per query, lookups that hang until ended,
// queries that cannot begin, and a record of every query asked.
#include "platform/NameLookup.h"

#include <QStringList>

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

class FakeNameLookup final : public INameLookup {
public:
    std::shared_ptr<INameQuery> Begin(TLookupKind kind, const QString& text) override;

    // Results a query gives, in order; a query without answers finds nothing. Texts are
    // matched case-insensitively, as a name service does.
    void SetAnswer(TLookupKind kind, const QString& text, std::vector<TNameLookupResult> results);
    void ClearAnswer(TLookupKind kind, const QString& text);
    // Fetches of this query block until the lookup is ended.
    void SetHanging(TLookupKind kind, const QString& text, bool hanging = true);
    // Begin of this query fails.
    void SetRefused(TLookupKind kind, const QString& text, bool refused = true);

    // Every query begun (or refused), oldest first, as "reverse:<text>" or "forward:<text>".
    QStringList Queries() const;
    int CountOf(TLookupKind kind, const QString& text) const;
    // Lookups begun and not yet ended.
    int OpenCount() const;
    // Blocks until a fetch of a hanging query is waiting, or the timeout (seconds) passes.
    bool WaitForHangingFetch(double timeoutSeconds) const;

private:
    friend class FakeNameQuery;
    struct TScript {
        std::vector<TNameLookupResult> Results;
        bool Hanging = false;
        bool Refused = false;
    };
    static QString KeyOf(TLookupKind kind, const QString& text);

    mutable std::mutex FMutex;
    mutable std::condition_variable FChanged;
    std::map<QString, TScript> FScripts;
    QStringList FQueries;
    int FOpen = 0;
    int FHangingFetches = 0;
};
