/*
 * Scripts name lookups for tests: answers, hanging and refusal are kept per lookup kind and
 * case-folded text. Begin records each query verbatim and hands out a FakeNameQuery over a copy of
 * the scripted results. Queries hold a reference to their owner and share its mutex and condition
 * variable, so the owner must outlive them. FOpen counts queries not yet ended. FHangingFetches
 * counts fetches blocked in Next, which WaitForHangingFetch lets a test wait for.
 */
#include "platform/fake_NameLookup.h"

#include <chrono>

class FakeNameQuery final : public INameQuery {
public:
    FakeNameQuery(FakeNameLookup& owner, std::vector<TNameLookupResult> results, bool hanging)
        : FOwner(owner), FResults(std::move(results)), FHanging(hanging)
    {
    }
    ~FakeNameQuery() override { End(); }

    bool Next(TNameLookupResult& result) override
    {
        std::unique_lock lock(FOwner.FMutex);
        // The notify wakes WaitForHangingFetch. The wait lasts until End runs, from another thread
        // or the destructor.
        if (FHanging && !FEnded) {
            ++FOwner.FHangingFetches;
            FOwner.FChanged.notify_all();
            FOwner.FChanged.wait(lock, [this] { return FEnded; });
            --FOwner.FHangingFetches;
        }
        // An ended query yields nothing more, even with results left.
        if (FEnded || FNext >= FResults.size())
            return false;
        result = FResults[FNext++];
        return true;
    }

    void End() override
    {
        std::lock_guard guard(FOwner.FMutex);
        // A second End, or the destructor after End, changes nothing, so FOpen drops once per
        // query.
        if (FEnded)
            return;
        FEnded = true;
        --FOwner.FOpen;
        FOwner.FChanged.notify_all();
    }

private:
    FakeNameLookup& FOwner;
    std::vector<TNameLookupResult> FResults;
    const bool FHanging;
    bool FEnded = false;
    std::size_t FNext = 0;
};

QString FakeNameLookup::KeyOf(TLookupKind kind, const QString& text)
{
    return (kind == TLookupKind::AddressToName ? QStringLiteral("reverse:") : QStringLiteral("forward:"))
        + text;
}

std::shared_ptr<INameQuery> FakeNameLookup::Begin(TLookupKind kind, const QString& text)
{
    std::lock_guard guard(FMutex);
    FQueries.append(KeyOf(kind, text));
    // The script is looked up case-folded, but the query is recorded as given, so CountOf needs
    // the exact text.
    const auto found = FScripts.find(KeyOf(kind, text.toCaseFolded()));
    // Without a script, the query is empty and not hanging, and Next returns false at once.
    TScript script = found == FScripts.end() ? TScript {} : found->second;
    // A refused lookup gives nullptr and is not counted as open.
    if (script.Refused)
        return nullptr;
    ++FOpen;
    return std::make_shared<FakeNameQuery>(*this, std::move(script.Results), script.Hanging);
}

void FakeNameLookup::SetAnswer(TLookupKind kind, const QString& text, std::vector<TNameLookupResult> results)
{
    std::lock_guard guard(FMutex);
    // Only Results changes; the same key's Hanging and Refused flags stay.
    FScripts[KeyOf(kind, text.toCaseFolded())].Results = std::move(results);
}

void FakeNameLookup::ClearAnswer(TLookupKind kind, const QString& text)
{
    // The script is emptied, not erased, so its flags survive.
    SetAnswer(kind, text, {});
}

void FakeNameLookup::SetHanging(TLookupKind kind, const QString& text, bool hanging)
{
    std::lock_guard guard(FMutex);
    FScripts[KeyOf(kind, text.toCaseFolded())].Hanging = hanging;
}

void FakeNameLookup::SetRefused(TLookupKind kind, const QString& text, bool refused)
{
    std::lock_guard guard(FMutex);
    FScripts[KeyOf(kind, text.toCaseFolded())].Refused = refused;
}

QStringList FakeNameLookup::Queries() const
{
    std::lock_guard guard(FMutex);
    return FQueries;
}

int FakeNameLookup::CountOf(TLookupKind kind, const QString& text) const
{
    std::lock_guard guard(FMutex);
    return static_cast<int>(FQueries.count(KeyOf(kind, text)));
}

int FakeNameLookup::OpenCount() const
{
    std::lock_guard guard(FMutex);
    return FOpen;
}

bool FakeNameLookup::WaitForHangingFetch(double timeoutSeconds) const
{
    std::unique_lock lock(FMutex);
    // False when no fetch is hanging within the timeout.
    return FChanged.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                             [this] { return FHangingFetches > 0; });
}
