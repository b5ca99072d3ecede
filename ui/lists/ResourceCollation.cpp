#include "ui/lists/ResourceCollation.h"

#include <QLocale>

#include <unicode/ucol.h>

#include <memory>
#include <new>
#include <stdexcept>

namespace {

struct TCollatorClose {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};
using TCollator = std::unique_ptr<UCollator, TCollatorClose>;

// The collation of the user's locale at secondary strength: letters and their accents
// count, case does not. Opened once for the run, so every key made compares with every
// other; an unknown locale falls back to the root collation.
const UCollator& UserCollator()
{
    static const TCollator collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        TCollator opened(ucol_open(QLocale::system().name().toUtf8().constData(), &status));
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            opened.reset(ucol_open("", &status));
        }
        if (U_FAILURE(status))
            throw std::runtime_error(std::string("The text collation cannot be opened: ") + u_errorName(status));
        ucol_setStrength(opened.get(), UCOL_SECONDARY);
        return opened;
    }();
    return *collator;
}

// Each thread compares and keys with a copy of its own: the sorts and merges work on
// several threads at once, and a copy shares the collation's tables.
const UCollator* ThreadCollator()
{
    thread_local const TCollator copy = [] {
        UErrorCode status = U_ZERO_ERROR;
        TCollator cloned(ucol_clone(&UserCollator(), &status));
        if (U_FAILURE(status)) {
            if (status == U_MEMORY_ALLOCATION_ERROR)
                throw std::bad_alloc();
            throw std::runtime_error(std::string("The text collation cannot be copied: ") + u_errorName(status));
        }
        return cloned;
    }();
    return copy.get();
}

const UChar* Units(QStringView text) { return reinterpret_cast<const UChar*>(text.utf16()); }

} // namespace

namespace ResourceCollation {

int Compare(QStringView a, QStringView b)
{
    const UCollationResult order =
        ucol_strcoll(ThreadCollator(), Units(a), int32_t(a.size()), Units(b), int32_t(b.size()));
    return order == UCOL_LESS ? -1 : order == UCOL_GREATER ? 1 : 0;
}

std::string_view SortKey(QStringView text, std::string& buffer)
{
    if (buffer.size() < 64)
        buffer.resize(64);
    const UCollator* collator = ThreadCollator();
    for (;;) {
        const int32_t length = ucol_getSortKey(collator, Units(text), int32_t(text.size()),
            reinterpret_cast<uint8_t*>(buffer.data()), int32_t(buffer.size()));
        if (length <= 0)
            throw std::bad_alloc();
        if (std::size_t(length) <= buffer.size())
            return std::string_view(buffer.data(), std::size_t(length));
        buffer.resize(std::size_t(length) + std::size_t(length) / 2);
    }
}

} // namespace ResourceCollation
