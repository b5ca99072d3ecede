#include "ui/lists/uItemsView.h"

#include "capture/ItemAction.h"
#include "net/Addresses.h"
#include "platform/LargeBlocks.h"
#include "platform/ParallelSlices.h"
#include "platform/TextCompare.h"
#include "ui/BusyCursor.h"
#include "ui/lists/CellText.h"
#include "ui/lists/SteadyScrollBar.h"
#include "ui/lists/TimestampFormat.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QtEndian>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <span>
#include <limits>
#include <atomic>
#include <mutex>
#include <thread>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

const char* const kColumnCaptions[kColumnIdCount] = {
    "Timestamp", "Timestamp", "Source", "Source MAC", "Dest", "Dest MAC", "Action", "Resource"};

// Alignment weights by column id; slot 0 is unused, slot 1 is the timestamp column.
const int kColumnWeights[kColumnIdCount] = {0, 13, 10, 10, 10, 10, 15, 25};

bool ShowsColumn(TColumnSet columns, int id) { return (columns >> id) & 1u; }

template <typename T>
int Order(const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); }

} // namespace

int DisplayColumnCount(TColumnSet columns)
{
    int count = 1;
    for (int id = 2; id < kColumnIdCount; ++id)
        count += ShowsColumn(columns, id);
    return count;
}

// Times in the same millisecond are equal: "less than a millisecond apart" would not be
// transitive, and a sort needs a strict weak ordering.
int CompareItemsByTime(const TVestrelItem& a, const TVestrelItem& b)
{
    constexpr double kMillisecondsPerDay = 86400000.0;
    return Order(std::floor(a.Time * kMillisecondsPerDay), std::floor(b.Time * kMillisecondsPerDay));
}

int CompareItemsBySource(const TVestrelItem& a, const TVestrelItem& b) { return CompareIP(a.SourceIP, b.SourceIP); }

int CompareItemsByDest(const TVestrelItem& a, const TVestrelItem& b) { return CompareIP(a.DestIP, b.DestIP); }

int CompareItemsByAction(const TVestrelItem& a, const TVestrelItem& b)
{
    return Order(static_cast<int>(a.Action), static_cast<int>(b.Action));
}

// Case folded, code unit by code unit: the order the full sort gets from folded copies.
// Plain ASCII folds by table, the rest through Unicode's simple folding.
int CompareItemsByResource(const TVestrelItem& a, const TVestrelItem& b)
{
    const QChar* p = a.Resource.constData();
    const QChar* q = b.Resource.constData();
    const qsizetype n = a.Resource.size(), m = b.Resource.size();
    const qsizetype common = std::min(n, m);
    for (qsizetype i = 0; i < common; ++i) {
        char16_t c = p[i].unicode(), d = q[i].unicode();
        if (c == d)
            continue;
        if (c < 128 && d < 128) {
            if (c >= 'A' && c <= 'Z')
                c += 32;
            if (d >= 'A' && d <= 'Z')
                d += 32;
            if (c != d)
                return c < d ? -1 : 1;
            continue;
        }
        if (QChar::isSurrogate(c) || QChar::isSurrogate(d)) {
            const int r = QStringView(a.Resource).mid(i).toString().toCaseFolded().compare(
                QStringView(b.Resource).mid(i).toString().toCaseFolded(), Qt::CaseSensitive);
            return r < 0 ? -1 : (r > 0 ? 1 : 0);
        }
        c = QChar::toCaseFolded(c);
        d = QChar::toCaseFolded(d);
        if (c != d)
            return c < d ? -1 : 1;
    }
    return n == m ? 0 : (n < m ? -1 : 1);
}

TItemComparer ComparerOfColumn(TColumnSet columns, int displayColumn)
{
    if (displayColumn == 0)
        return CompareItemsByTime;
    switch (ColumnIdOfDisplay(columns, displayColumn)) {
    case 2: return CompareItemsBySource;
    case 4: return CompareItemsByDest;
    case 6: return CompareItemsByAction;
    case 7: return CompareItemsByResource;
    default: return nullptr;
    }
}

namespace {

// The key of a numeric comparer as one unsigned number, ordered as the comparer orders.
using TNumericKey = std::uint64_t (*)(const TVestrelItem&);

TNumericKey NumericKeyOf(TItemComparer comparer)
{
    if (comparer == CompareItemsByTime)
        return [](const TVestrelItem& i) {
            return std::uint64_t(std::int64_t(std::floor(i.Time * 86400000.0))) ^ (std::uint64_t(1) << 63);
        };
    if (comparer == CompareItemsBySource)
        return [](const TVestrelItem& i) { return std::uint64_t(i.SourceIP); };
    if (comparer == CompareItemsByDest)
        return [](const TVestrelItem& i) { return std::uint64_t(i.DestIP); };
    if (comparer == CompareItemsByAction)
        return [](const TVestrelItem& i) { return std::uint64_t(i.Action); };
    return nullptr;
}

// Appends the start of text folded as QString::toCaseFolded folds it, ASCII by table, until
// out holds at least limit code units (or all of it).
void AppendFoldedPrefix(std::u16string& out, const QString& text, std::size_t limit)
{
    const QChar* p = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n && out.size() < limit; ++i) {
        const char16_t c = p[i].unicode();
        if (c < 128) {
            out.push_back(c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1].unicode())) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, p[i + 1].unicode()));
            out.push_back(QChar::highSurrogate(folded));
            out.push_back(QChar::lowSurrogate(folded));
            ++i;
        } else {
            out.push_back(QChar::toCaseFolded(c));
        }
    }
}

void AppendFolded(std::u16string& out, const QString& text)
{
    AppendFoldedPrefix(out, text, std::numeric_limits<std::size_t>::max());
}

// The first bytes of a folded text as big-endian words, zero padded. Each code unit takes
// as few bytes as keep the order of code units (one for ASCII, two below 0x800, three
// above, as UTF-8 lays them out), so keys order as the texts do wherever they differ.
void EncodeResourceKey(std::u16string_view folded, std::uint64_t* words)
{
    constexpr int kBytes = TSortKeys::kResourceWords * 8;
    unsigned char bytes[kBytes] = {};
    int at = 0;
    auto put = [&](unsigned v) {
        if (at < kBytes)
            bytes[at++] = static_cast<unsigned char>(v);
    };
    for (std::size_t i = 0; i < folded.size() && at < kBytes; ++i) {
        const unsigned c = folded[i];
        if (c < 0x80) {
            put(c);
        } else if (c < 0x800) {
            put(0xC0 | (c >> 6));
            put(0x80 | (c & 0x3F));
        } else {
            put(0xE0 | (c >> 12));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        }
    }
    for (int w = 0; w < TSortKeys::kResourceWords; ++w) {
        std::uint64_t v = 0;
        for (int b = 0; b < 8; ++b)
            v = (v << 8) | bytes[w * 8 + b];
        words[w] = v;
    }
}

std::size_t CommonPrefix(std::u16string_view a, std::u16string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t k = 0;
    while (k < n && a[k] == b[k])
        ++k;
    return k;
}

} // namespace

void TSortKeys::Clear()
{
    // Given back, not kept: a million keys are megabytes an unsorted list has no use for.
    FKeys = decltype(FKeys)();
    FBatch = {};
    FEntries = {};
    FSpare = {};
    FAt = {};
    FLeft = {};
    FProbe = {};
    FFenceKeys = {};
    FFenceFirst = {};
    FFenceItems = {};
    FFencePos = {};
    FFenceValid = false;
    FPrefix = std::u16string();
    FHavePrefix = false;
}

bool TSortKeys::KeyLess(int a, int b) const
{
    const std::uint64_t* p = FKeys.data() + std::size_t(a) * std::size_t(FWords);
    const std::uint64_t* q = FKeys.data() + std::size_t(b) * std::size_t(FWords);
    for (int w = 0; w < FWords; ++w)
        if (p[w] != q[w])
            return p[w] < q[w];
    return false;
}

bool TSortKeys::KeyEqual(int a, int b) const
{
    const std::uint64_t* p = FKeys.data() + std::size_t(a) * std::size_t(FWords);
    const std::uint64_t* q = FKeys.data() + std::size_t(b) * std::size_t(FWords);
    return std::equal(p, p + FWords, q);
}

namespace {
template <typename Work>
void InBatchSlices(std::size_t count, bool worth, Work work);
} // namespace

void TSortKeys::KeyItems(const IItemSource& source, const std::vector<int>& items)
{
    int top = -1;
    for (int i : items)
        top = std::max(top, i);
    if (FKeys.size() < std::size_t(top + 1) * std::size_t(FWords))
        FKeys.resize(std::size_t(top + 1) * std::size_t(FWords));
    if (FWords == 1) {
        const TNumericKey key = NumericKeyOf(FComparer);
        for (int i : items)
            FKeys[std::size_t(i)] = key(source.GetItem(i));
        return;
    }
    if (FHavePrefix) {
        // The usual case, every text with the shared prefix: keyed in slices. A text
        // without it leaves the work to the pass below, which shortens the prefix.
        const std::size_t need = FPrefix.size() + std::size_t(kResourceWords) * 8;
        std::atomic<bool> shorter {false};
        InBatchSlices(items.size(), true, [&](std::size_t first, std::size_t last) {
            std::u16string folded;
            for (std::size_t n = first; n < last && !shorter; ++n) {
                const int i = items[n];
                folded.clear();
                AppendFoldedPrefix(folded, source.GetItem(i).Resource, need);
                if (CommonPrefix(FPrefix, folded) < FPrefix.size()) {
                    shorter = true;
                    return;
                }
                EncodeResourceKey(std::u16string_view(folded).substr(FPrefix.size()), &FKeys[std::size_t(i) * std::size_t(FWords)]);
            }
        });
        if (!shorter)
            return;
    }
    std::u16string folded;
    bool shortened = false;
    for (int i : items) {
        folded.clear();
        // Only as much as the prefix and a key take.
        if (FHavePrefix)
            AppendFoldedPrefix(folded, source.GetItem(i).Resource, FPrefix.size() + std::size_t(kResourceWords) * 8);
        else
            AppendFolded(folded, source.GetItem(i).Resource);
        if (!FHavePrefix) {
            FPrefix = folded;
            FHavePrefix = true;
        } else if (const std::size_t common = CommonPrefix(FPrefix, folded); common < FPrefix.size()) {
            FPrefix.resize(common);
            shortened = true;
        }
        EncodeResourceKey(std::u16string_view(folded).substr(FPrefix.size()), &FKeys[std::size_t(i) * std::size_t(FWords)]);
    }
    // A text without the shared prefix: the keys made before skipped too much, so every
    // keyed item is keyed afresh (rare: the prefix only ever gets shorter).
    if (shortened) {
        const std::size_t keyed = FKeys.size() / std::size_t(FWords);
        for (std::size_t i = 0; i < keyed; ++i) {
            folded.clear();
            AppendFolded(folded, source.GetItem(int(i)).Resource);
            EncodeResourceKey(std::u16string_view(folded).substr(FPrefix.size()), &FKeys[i * std::size_t(FWords)]);
        }
    }
}

namespace {

// Runs work(first, last) over [0, count) in a few slices on threads of their own (the
// caller's among them); small counts stay on the caller's thread.
template <typename Work>
void InSlices(std::size_t count, Work work)
{
    RunInSlices(count, 65536, 8, work);
}

using TRadixEntry = TSortKeys::TEntry;

// Orders entries by Key, keeping the order of equal keys: byte by byte from the lowest,
// skipping bytes every key shares.
void RadixSort(std::vector<TRadixEntry>& entries, std::vector<TRadixEntry>& spare)
{
    spare.resize(entries.size());
    std::size_t counts[8][256] = {};
    for (const TRadixEntry& e : entries)
        for (int b = 0; b < 8; ++b)
            ++counts[b][(e.Key >> (8 * b)) & 0xFF];
    for (int b = 0; b < 8; ++b) {
        std::size_t* count = counts[b];
        if (std::any_of(count, count + 256, [&](std::size_t c) { return c == entries.size(); }))
            continue;
        std::size_t at = 0;
        for (int d = 0; d < 256; ++d) {
            const std::size_t c = count[d];
            count[d] = at;
            at += c;
        }
        for (const TRadixEntry& e : entries)
            spare[count[(e.Key >> (8 * b)) & 0xFF]++] = e;
        entries.swap(spare);
    }
}

} // namespace

bool TSortKeys::RunLess(int a, int b, const IItemSource& source) const
{
    if (FWords > 1) {
        const std::uint64_t* p = &FKeys[std::size_t(a) * std::size_t(FWords)];
        const std::uint64_t* q = &FKeys[std::size_t(b) * std::size_t(FWords)];
        for (int w = 1; w < FWords; ++w)
            if (p[w] != q[w])
                return p[w] < q[w];
        const int r = FComparer(source.GetItem(a), source.GetItem(b));
        if (r != 0)
            return r < 0;
    }
    return a < b;
}

void TSortKeys::SortAll(int* rows, std::size_t count, const IItemSource& source, TItemComparer comparer)
{
    const std::span<int> list(rows, count);
    Clear();
    FComparer = comparer;
    FWords = !comparer ? 0 : NumericKeyOf(comparer) ? 1 : kResourceWords;
    if (!comparer || list.empty())
        return;
    int top = 0;
    for (int i : list)
        top = std::max(top, i);
    // Room for a quarter more items, so the batches that follow a sort do not copy every
    // key (pages not written to cost nothing).
    const std::size_t keyWords = std::size_t(top + 1) * std::size_t(FWords);
    FKeys.reserve(keyWords + keyWords / 4);
    FKeys.assign(keyWords, 0);
    const std::size_t n = list.size();
    std::vector<TRadixEntry> entries(n);
    if (FWords == 1) {
        const TNumericKey key = NumericKeyOf(FComparer);
        InSlices(n, [&](std::size_t first, std::size_t last) {
            for (std::size_t i = first; i < last; ++i) {
                const int index = list[i];
                const std::uint64_t k = key(source.GetItem(index));
                FKeys[std::size_t(index)] = k;
                entries[i] = {k, index};
            }
        });
    } else {
        // Resource: the folded prefix every text shares, found slice by slice; then each
        // key from the folded bytes after it. Only as much of a text is folded as a key needs.
        std::vector<std::u16string> prefixes(std::min<std::size_t>(n, 8));
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
        std::mutex rangesLock;
        InSlices(n, [&](std::size_t first, std::size_t last) {
            std::u16string prefix, folded;
            AppendFolded(prefix, source.GetItem(list[first]).Resource);
            for (std::size_t i = first + 1; i < last && !prefix.empty(); ++i) {
                folded.clear();
                AppendFoldedPrefix(folded, source.GetItem(list[i]).Resource, prefix.size());
                prefix.resize(CommonPrefix(prefix, folded));
            }
            std::lock_guard guard(rangesLock);
            ranges.emplace_back(first, last);
            prefixes[ranges.size() - 1] = std::move(prefix);
        });
        FPrefix = prefixes[0];
        for (std::size_t t = 1; t < ranges.size(); ++t)
            FPrefix.resize(CommonPrefix(FPrefix, prefixes[t]));
        FHavePrefix = true;
        const std::size_t need = FPrefix.size() + std::size_t(kResourceWords) * 8;
        InSlices(n, [&](std::size_t first, std::size_t last) {
            std::u16string folded;
            for (std::size_t i = first; i < last; ++i) {
                const int index = list[i];
                folded.clear();
                AppendFoldedPrefix(folded, source.GetItem(index).Resource, need);
                std::uint64_t* key = &FKeys[std::size_t(index) * std::size_t(FWords)];
                EncodeResourceKey(std::u16string_view(folded).substr(FPrefix.size()), key);
                entries[i] = {key[0], index};
            }
        });
    }
    std::vector<TRadixEntry> spare;
    RadixSort(entries, spare);
    // Runs of one first key word: the other words, then the texts themselves, then the
    // index. Each slice starts at the first run that begins in it.
    InSlices(n, [&](std::size_t first, std::size_t last) {
        std::size_t i = first;
        while (i > 0 && i < n && entries[i].Key == entries[i - 1].Key)
            ++i;
        while (i < last) {
            std::size_t j = i + 1;
            while (j < n && entries[j].Key == entries[i].Key)
                ++j;
            if (j - i > 1)
                std::sort(entries.begin() + std::ptrdiff_t(i), entries.begin() + std::ptrdiff_t(j),
                    [&](const TRadixEntry& a, const TRadixEntry& b) { return RunLess(a.Index, b.Index, source); });
            i = j;
        }
    });
    for (std::size_t i = 0; i < n; ++i)
        list[i] = entries[i].Index;
}

namespace {

// Rows apart of the coarse pass of a merge.
constexpr std::size_t kCoarseStep = 64;

// Runs work(first, last) over a batch of count items, in up to four slices of at least
// 1,024 items on threads of their own (the caller's among them) when worth it.
template <typename Work>
void InBatchSlices(std::size_t count, bool worth, Work work)
{
    RunInSlices(count, 1024, worth ? 4 : 1, work);
}

} // namespace

void TKeyWords::Grow(std::size_t capacity)
{
    auto* data = static_cast<std::uint64_t*>(AllocateLargeBlock(capacity * sizeof(std::uint64_t)));
    if (FSize > 0)
        std::memcpy(data, FData, FSize * sizeof(std::uint64_t));
    Free();
    FData = data;
    FCapacity = capacity;
}

void TKeyWords::Free()
{
    FreeLargeBlock(FData, FCapacity * sizeof(std::uint64_t));
    FData = nullptr;
    FCapacity = 0;
}

void TKeyWords::Take(TKeyWords& other)
{
    FData = std::exchange(other.FData, nullptr);
    FSize = std::exchange(other.FSize, 0);
    FCapacity = std::exchange(other.FCapacity, 0);
}

void TKeyWords::reserve(std::size_t n)
{
    if (n > FCapacity) {
        const std::size_t size = FSize;
        Grow(n);
        FSize = size;
    }
}

void TKeyWords::resize(std::size_t n)
{
    if (n > FCapacity)
        reserve(std::max(n, FCapacity + FCapacity / 2));
    if (n > FSize)
        std::memset(FData + FSize, 0, (n - FSize) * sizeof(std::uint64_t));
    FSize = n;
}

void TKeyWords::assign(std::size_t n, std::uint64_t value)
{
    FSize = 0;
    reserve(n);
    std::fill(FData, FData + n, value);
    FSize = n;
}

namespace {

// The folded code units of a text one at a time, as AppendFolded gives them.
class TFoldedUnits {
public:
    TFoldedUnits(const QChar* text, qsizetype size) : FText(text), FSize(size) {}
    bool Next(char16_t& c)
    {
        if (FLow != 0) {
            c = FLow;
            FLow = 0;
            return true;
        }
        if (FAt >= FSize)
            return false;
        const char16_t u = FText[FAt++].unicode();
        if (u < 128) {
            c = u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u;
        } else if (QChar::isHighSurrogate(u) && FAt < FSize && QChar::isLowSurrogate(FText[FAt].unicode())) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(u, FText[FAt++].unicode()));
            c = QChar::highSurrogate(folded);
            FLow = QChar::lowSurrogate(folded);
        } else {
            c = QChar::toCaseFolded(u);
        }
        return true;
    }

private:
    const QChar* FText;
    qsizetype FSize;
    qsizetype FAt = 0;
    char16_t FLow = 0;
};

constexpr int kResourceKeyBytes = TSortKeys::kResourceWords * 8;

// Puts a folded code unit's key bytes (see EncodeResourceKey) at bytes[at]; the buffer has
// room for two bytes past the key, which are dropped.
inline int PutKeyBytes(unsigned char* bytes, int at, unsigned c)
{
    if (c < 0x80) {
        bytes[at] = static_cast<unsigned char>(c);
        return at + 1;
    }
    if (c < 0x800) {
        bytes[at] = static_cast<unsigned char>(0xC0 | (c >> 6));
        bytes[at + 1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return at + 2;
    }
    bytes[at] = static_cast<unsigned char>(0xE0 | (c >> 12));
    bytes[at + 1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    bytes[at + 2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return at + 3;
}

// Any text, a code unit at a time.
bool ResourceKeyPastSlowly(const QChar* text, qsizetype size, std::u16string_view prefix, unsigned char* bytes)
{
    TFoldedUnits units(text, size);
    char16_t c = 0;
    for (const char16_t p : prefix)
        if (!units.Next(c) || c != p)
            return false;
    for (int at = 0; at < kResourceKeyBytes && units.Next(c);)
        at = PutKeyBytes(bytes, at, c);
    return true;
}

// Folds code units below 0x800 (ASCII, Latin, Greek, Cyrillic, ...) by table, as
// QChar::toCaseFolded folds them.
const char16_t* SmallFoldTable()
{
    static const auto table = [] {
        std::array<char16_t, 0x800> t {};
        for (char32_t u = 0; u < 0x800; ++u)
            t[u] = char16_t(QChar::toCaseFolded(u));
        return t;
    }();
    return table.data();
}

#if defined(__SSE2__)
// Eight code units lowered as ASCII into eight bytes; returns how many of them, from the
// first, are ASCII (the bytes past those are of no use).
inline int LowerAscii8(const QChar* p, __m128i& bytes)
{
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned ascii =
        unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xFF80))), _mm_setzero_si128())));
    const __m128i upper = _mm_and_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16('A' - 1)), _mm_cmplt_epi16(units, _mm_set1_epi16('Z' + 1)));
    bytes = _mm_packus_epi16(_mm_add_epi16(units, _mm_and_si128(upper, _mm_set1_epi16(32))), _mm_setzero_si128());
    return __builtin_ctz(~ascii | 0x10000u) / 2;
}
#endif

// EncodeResourceKey of the folded text past prefix, folded and encoded in one pass without
// a copy; false when the folded text does not start with prefix.
bool ResourceKeyPast(const QString& text, std::u16string_view prefix, std::uint64_t* words)
{
    // Eight bytes past the key, so eight ASCII units go in at once.
    unsigned char bytes[kResourceKeyBytes + 8] = {};
    const QChar* p = text.constData();
    const qsizetype n = text.size();
    const qsizetype skip = qsizetype(prefix.size());
    const char16_t* fold = SmallFoldTable();
    auto slowly = [&] {
        std::memset(bytes, 0, sizeof bytes);
        return ResourceKeyPastSlowly(p, n, prefix, bytes);
    };
    bool ok = true;
    qsizetype i = 0;
    if (n < skip)
        return false;
    // The prefix: a letter past the table's range or a surrogate takes the slow way.
    for (; i < skip; ++i) {
        const char16_t u = p[i].unicode();
        if (u >= 0x800)
            break;
        if (fold[u] != prefix[std::size_t(i)]) {
            if (u < 128)
                return false;
            break;
        }
    }
    if (i < skip) {
        ok = slowly();
    } else {
        int at = 0;
        while (at < kResourceKeyBytes && i < n) {
#if defined(__SSE2__)
            if (i + 8 <= n) {
                __m128i eight;
                const int ascii = LowerAscii8(p + i, eight);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + at), eight);
                at += ascii;
                i += ascii;
                if (ascii == 8 || at >= kResourceKeyBytes)
                    continue;
            }
#endif
            const char16_t u = p[i++].unicode();
            if (u < 0x800) {
                at = PutKeyBytes(bytes, at, fold[u]);
            } else if (QChar::isSurrogate(u)) {
                ok = slowly();
                break;
            } else {
                at = PutKeyBytes(bytes, at, char16_t(QChar::toCaseFolded(u)));
            }
        }
    }
    if (!ok)
        return false;
    for (int w = 0; w < TSortKeys::kResourceWords; ++w)
        words[w] = qFromBigEndian<quint64>(bytes + 8 * w);
    return true;
}

// Sorted rows apart in a merge's fence.
constexpr std::size_t kFenceStep = 16;
// New items per thread of a merge's keying and search, at least: fewer take less time
// than starting a thread.
constexpr std::size_t kKeySlice = 1024;
constexpr std::size_t kPlaceSlice = 1024;

// The order of a row's key words to a new item's: negative when the row goes before it,
// positive after, zero when the comparer must tell (never for one word: the number is all
// of the key, and a new item goes after every row it ties with, having the greater index).
template <int Words>
inline int KeyOrder(const std::uint64_t* rowKey, const std::uint64_t* newKey)
{
    for (int w = 0; w < Words; ++w)
        if (rowKey[w] != newKey[w])
            return rowKey[w] < newKey[w] ? -1 : 1;
    return Words == 1 ? -1 : 0;
}

// Row a (among the sorted rows) goes before new item b: by the key words, then the
// comparer; a new item goes after every row it ties with, having the greater index.
template <int Words>
inline bool RowBefore(const std::uint64_t* rowKey, int a, const std::uint64_t* newKey, int b, const IItemSource& source,
    TItemComparer comparer)
{
    for (int w = 0; w < Words; ++w)
        if (rowKey[w] != newKey[w])
            return rowKey[w] < newKey[w];
    return Words == 1 || comparer(source.GetItem(a), source.GetItem(b)) <= 0;
}

} // namespace

bool TSortKeys::KeyNewItems(const IItemSource& source, const int* items, std::size_t count)
{
    if (FWords == 1) {
        const TNumericKey key = NumericKeyOf(FComparer);
        for (std::size_t n = 0; n < count; ++n)
            FKeys[std::size_t(items[n])] = key(source.GetItem(items[n]));
        return true;
    }
    if (!FHavePrefix)
        return false;
    std::atomic<bool> shorter {false};
    RunInSlices(count, kKeySlice, 4, [&](std::size_t first, std::size_t last) {
        for (std::size_t n = first; n < last; ++n) {
            const int i = items[n];
            if (!ResourceKeyPast(source.GetItem(i).Resource, FPrefix, &FKeys[std::size_t(i) * std::size_t(FWords)])) {
                shorter = true;
                return;
            }
        }
    });
    return !shorter;
}

template <int Words>
void TSortKeys::BuildFence(const int* rows, std::size_t count)
{
    const std::size_t fences = (count + kFenceStep - 1) / kFenceStep;
    FFenceKeys.resize(fences * Words);
    FFenceFirst.resize(fences);
    FFenceItems.resize(fences);
    FFencePos.resize(fences);
    const std::uint64_t* keys = FKeys.data();
    // The key reads do not wait on each other: read ahead.
    constexpr std::size_t kAhead = 16;
    for (std::size_t c = 0; c < fences; ++c) {
        if (c + kAhead < fences)
            __builtin_prefetch(keys + std::size_t(rows[(c + kAhead) * kFenceStep]) * Words);
        const int item = rows[c * kFenceStep];
        std::memcpy(&FFenceKeys[c * Words], keys + std::size_t(item) * Words, Words * sizeof(std::uint64_t));
        FFenceFirst[c] = FFenceKeys[c * Words];
        FFenceItems[c] = item;
        FFencePos[c] = c * kFenceStep;
    }
    FFenceRows = count;
    FFenceValid = true;
}

template <int Words>
void TSortKeys::MergeKeyed(TRowList& list, std::size_t sorted, const IItemSource& source)
{
    std::vector<int>& batch = FBatch;
    const std::size_t k = batch.size();
    const std::uint64_t* keys = FKeys.data();
    const TItemComparer comparer = FComparer;
    auto keyOf = [keys](int item) { return keys + std::size_t(item) * Words; };
    {
        // By the first key word in a radix pass, then runs of one first word by the rest.
        std::vector<TRadixEntry>& entries = FEntries;
        entries.resize(k);
        for (std::size_t j = 0; j < k; ++j)
            entries[j] = {keyOf(batch[j])[0], batch[j]};
        RadixSort(entries, FSpare);
        if (Words > 1) {
            auto less = [&](const TRadixEntry& x, const TRadixEntry& y) {
                const std::uint64_t* p = keyOf(x.Index);
                const std::uint64_t* q = keyOf(y.Index);
                for (int w = 1; w < Words; ++w)
                    if (p[w] != q[w])
                        return p[w] < q[w];
                const int r = comparer(source.GetItem(x.Index), source.GetItem(y.Index));
                return r != 0 ? r < 0 : x.Index < y.Index;
            };
            for (std::size_t i = 0; i < k;) {
                std::size_t e = i + 1;
                while (e < k && entries[e].Key == entries[i].Key)
                    ++e;
                if (e - i > 1)
                    std::sort(entries.begin() + std::ptrdiff_t(i), entries.begin() + std::ptrdiff_t(e), less);
                i = e;
            }
        }
        for (std::size_t j = 0; j < k; ++j)
            batch[j] = entries[j].Index;
    }
    const int* rows = list.data();
    std::vector<std::size_t>& at = FAt;
    at.resize(k);
    auto before = [&](const std::uint64_t* rowKey, int row, int item) {
        return RowBefore<Words>(rowKey, row, keyOf(item), item, source, comparer);
    };
    if (sorted == 0 || before(keyOf(rows[sorted - 1]), rows[sorted - 1], batch[0])) {
        // New items past every row (the usual case when sorted by time) need no search.
        std::fill(at.begin(), at.end(), sorted);
    } else {
        // The fence is kept from merge to merge; built afresh after any other change of
        // the rows and when its stretches have grown to twice their length on average.
        if (!FFenceValid || FFenceRows != sorted || sorted > 2 * kFenceStep * FFenceItems.size())
            BuildFence<Words>(rows, sorted);
        const std::size_t fences = FFenceItems.size();
        const std::uint64_t* fence = FFenceKeys.data();
        const std::uint64_t* fenceFirst = FFenceFirst.data();
        const int* fenceItems = FFenceItems.data();
        const std::size_t* fencePos = FFencePos.data();
        std::vector<std::size_t>& left = FLeft;
        std::vector<int>& probe = FProbe;
        left.resize(k);
        probe.resize(k);
        auto place = [&](std::size_t j0, std::size_t j1) {
            // The new items are sorted too, so one walk along the fence finds each one's
            // stretch of rows: fence rows before c go before it, fence row c does not.
            std::size_t c = 0;
            for (std::size_t n = fences; n > 0;) {
                const std::size_t half = n / 2;
                if (before(fence + (c + half) * Words, fenceItems[c + half], batch[j0])) {
                    c += half + 1;
                    n -= half + 1;
                } else {
                    n = half;
                }
            }
            for (std::size_t j = j0; j < j1; ++j) {
                const int item = batch[j];
                const std::uint64_t first = keyOf(item)[0];
                while (c < fences && (fenceFirst[c] < first || (fenceFirst[c] == first && before(fence + c * Words, fenceItems[c], item))))
                    ++c;
                at[j] = c == 0 ? 0 : fencePos[c - 1] + 1;
                left[j] = (c == fences ? sorted : fencePos[c]) - at[j];
            }
            // Inside the stretches the searches step together, a level at a time, so the
            // reads of one level overlap instead of waiting on each other.
            bool more = true;
            auto step = [&](std::size_t j, bool rowBefore) {
                const std::size_t half = left[j] / 2;
                if (rowBefore) {
                    at[j] += half + 1;
                    left[j] -= half + 1;
                } else {
                    left[j] = half;
                }
                more = more || left[j] > 0;
            };
            std::vector<std::size_t> ties;
            std::vector<const TVestrelItem*> tieRows;
            while (more) {
                more = false;
                for (std::size_t j = j0; j < j1; ++j)
                    if (left[j] > 0)
                        __builtin_prefetch(rows + at[j] + left[j] / 2);
                for (std::size_t j = j0; j < j1; ++j)
                    if (left[j] > 0) {
                        probe[j] = rows[at[j] + left[j] / 2];
                        __builtin_prefetch(keyOf(probe[j]));
                    }
                for (std::size_t j = j0; j < j1; ++j) {
                    if (left[j] == 0)
                        continue;
                    const int order = KeyOrder<Words>(keyOf(probe[j]), keyOf(batch[j]));
                    if (order == 0)
                        ties.push_back(j);
                    else
                        step(j, order < 0);
                }
                if (ties.empty())
                    continue;
                // Rows whose key words tie are told apart by the comparer. Their items lie
                // all over memory, so each item and then its text is read ahead for all of
                // them before any is compared.
                tieRows.clear();
                for (const std::size_t j : ties) {
                    tieRows.push_back(&source.GetItem(probe[j]));
                    __builtin_prefetch(tieRows.back());
                }
                for (const TVestrelItem* row : tieRows)
                    __builtin_prefetch(row->Resource.constData());
                for (std::size_t n = 0; n < ties.size(); ++n)
                    step(ties[n], comparer(*tieRows[n], source.GetItem(batch[ties[n]])) <= 0);
                ties.clear();
            }
        };
        // Searches of a few thousand items go faster on a few threads.
        RunInSlices(k, kPlaceSlice, 4, place);
        // The fence rows move down by the new items that go before them.
        std::size_t* pos = FFencePos.data();
        for (std::size_t c = 0, j = 0; c < fences; ++c) {
            while (j < k && at[j] <= pos[c])
                ++j;
            pos[c] += j;
        }
    }
    FFenceRows = sorted + k;
    // One pass from the end: each run of old rows moves once, by the number of new items
    // that go before it.
    std::size_t end = sorted;
    int* out = list.data();
    for (std::size_t j = k; j-- > 0;) {
        const std::size_t p = at[j];
        std::memmove(out + p + j + 1, out + p, (end - p) * sizeof(int));
        out[p + j] = batch[j];
        end = p;
    }
}

void TSortKeys::Merge(TRowList& list, std::size_t sorted, const IItemSource& source)
{
    if (!FComparer || sorted >= list.size())
        return;
    std::vector<int>& batch = FBatch;
    batch.assign(list.begin() + std::ptrdiff_t(sorted), list.end());
    const std::size_t words = std::size_t(FWords);
    int top = -1;
    for (int i : batch)
        top = std::max(top, i);
    if (FKeys.size() < std::size_t(top + 1) * words)
        FKeys.resize(std::size_t(top + 1) * words);
    if (!KeyNewItems(source, batch.data(), batch.size())) {
        // Keying afresh may change every key, the fence's among them.
        KeyItems(source, batch);
        FFenceValid = false;
    }
    if (FWords == 1)
        MergeKeyed<1>(list, sorted, source);
    else
        MergeKeyed<kResourceWords>(list, sorted, source);
}

void TSortKeys::MergeBySearch(TRowList& list, std::size_t sorted, const IItemSource& source)
{
    FFenceValid = false;
    if (!FComparer || sorted >= list.size())
        return;
    std::vector<int>& batch = FBatch;
    batch.assign(list.begin() + std::ptrdiff_t(sorted), list.end());
    KeyItems(source, batch);
    {
        // By the first key word in a radix pass, then runs of one first word by the rest.
        std::vector<TRadixEntry>& entries = FEntries;
        entries.resize(batch.size());
        for (std::size_t j = 0; j < batch.size(); ++j)
            entries[j] = {FKeys[std::size_t(batch[j]) * std::size_t(FWords)], batch[j]};
        RadixSort(entries, FSpare);
        for (std::size_t i = 0; i < entries.size();) {
            std::size_t e = i + 1;
            while (e < entries.size() && entries[e].Key == entries[i].Key)
                ++e;
            if (e - i > 1)
                std::sort(entries.begin() + std::ptrdiff_t(i), entries.begin() + std::ptrdiff_t(e),
                    [&](const TRadixEntry& x, const TRadixEntry& y) { return RunLess(x.Index, y.Index, source); });
            i = e;
        }
        for (std::size_t j = 0; j < batch.size(); ++j)
            batch[j] = entries[j].Index;
    }

    // Each new item's place among the sorted rows: the first row whose key is greater.
    // All searches of a slice of the batch step together, a level at a time, so the memory
    // reads of one level overlap instead of waiting on each other; a large batch is cut
    // into slices searched on threads of their own.
    const int* rows = list.data();
    const std::size_t k = batch.size();
    std::vector<std::size_t>& at = FAt;
    at.assign(k, 0);
    std::vector<int>& probe = FProbe;
    probe.resize(k);
    std::vector<std::size_t>& left = FLeft;
    left.resize(k);
    // New items past every row (the usual case when sorted by time) need no search.
    const bool pastAll = sorted == 0 || KeyLess(rows[sorted - 1], batch[0]);
    const std::size_t coarse = (sorted + kCoarseStep - 1) / kCoarseStep;
    auto search = [&](std::size_t j0, std::size_t j1) {
        std::size_t len = sorted;
        if (len >= kCoarseStep * 16) {
            // Every kCoarseStep-th row, walked once in step with the sorted batch, narrows
            // each search to one stretch of rows; the rest is a few steps inside it, so
            // the key reads no longer wander the whole table level after level. A slice
            // starts its walk where its first item goes.
            constexpr std::size_t kAhead = 8;
            std::size_t c = 0;
            for (std::size_t n = coarse; n > 0;) {
                const std::size_t half = n / 2;
                if (!KeyLess(batch[j0], rows[(c + half) * kCoarseStep])) {
                    c += half + 1;
                    n -= half + 1;
                } else {
                    n = half;
                }
            }
            for (std::size_t j = j0; j < j1; ++j) {
                while (c < coarse && !KeyLess(batch[j], rows[c * kCoarseStep])) {
                    if (c + 2 * kAhead < coarse)
                        __builtin_prefetch(rows + (c + 2 * kAhead) * kCoarseStep);
                    if (c + kAhead < coarse)
                        __builtin_prefetch(FKeys.data() + std::size_t(rows[(c + kAhead) * kCoarseStep]) * std::size_t(FWords));
                    ++c;
                }
                // Rows before coarse row c are not greater; coarse row c (if any) is.
                at[j] = c == 0 ? 0 : (c - 1) * kCoarseStep + 1;
                left[j] = c == 0 ? 0 : std::min(c * kCoarseStep, sorted) - at[j];
            }
            for (bool more = true; more;) {
                more = false;
                for (std::size_t j = j0; j < j1; ++j)
                    if (left[j] > 0)
                        __builtin_prefetch(rows + at[j] + left[j] / 2);
                for (std::size_t j = j0; j < j1; ++j)
                    if (left[j] > 0) {
                        probe[j] = rows[at[j] + left[j] / 2];
                        __builtin_prefetch(FKeys.data() + std::size_t(probe[j]) * std::size_t(FWords));
                    }
                for (std::size_t j = j0; j < j1; ++j) {
                    if (left[j] == 0)
                        continue;
                    const std::size_t half = left[j] / 2;
                    if (!KeyLess(batch[j], probe[j])) {
                        at[j] += half + 1;
                        left[j] -= half + 1;
                    } else {
                        left[j] = half;
                    }
                    more = more || left[j] > 0;
                }
            }
            return;
        }
        while (len > 1) {
            const std::size_t half = len / 2;
            for (std::size_t j = j0; j < j1; ++j)
                __builtin_prefetch(rows + at[j] + half - 1);
            for (std::size_t j = j0; j < j1; ++j) {
                probe[j] = rows[at[j] + half - 1];
                __builtin_prefetch(FKeys.data() + std::size_t(probe[j]) * std::size_t(FWords));
            }
            for (std::size_t j = j0; j < j1; ++j)
                if (!KeyLess(batch[j], probe[j]))
                    at[j] += half;
            len -= half;
        }
        if (len == 1)
            for (std::size_t j = j0; j < j1; ++j)
                if (!KeyLess(batch[j], rows[at[j]]))
                    ++at[j];
    };
    // Rows whose key bytes equal a new item's are told apart by the comparer; a new item
    // goes after rows it ties with, having the greater index.
    auto ties = [&](std::size_t j0, std::size_t j1) {
        if (FWords == 1)
            return;
        for (std::size_t j = j0; j < j1; ++j) {
            if (at[j] == 0 || !KeyEqual(rows[at[j] - 1], batch[j]))
                continue;
            // The rows of equal key end at the place found; they are few, so step back to
            // their start by doubling strides.
            std::size_t step = 1, low = at[j] - 1;
            while (low > 0 && KeyEqual(rows[low - 1], batch[j])) {
                low = low > step ? low - step : 0;
                step *= 2;
            }
            const auto first = std::partition_point(list.begin() + std::ptrdiff_t(low), list.begin() + std::ptrdiff_t(at[j]),
                [&](int row) { return KeyLess(row, batch[j]); });
            const TVestrelItem& item = source.GetItem(batch[j]);
            const auto place = std::partition_point(first, list.begin() + std::ptrdiff_t(at[j]),
                [&](int row) { return FComparer(source.GetItem(row), item) <= 0; });
            at[j] = std::size_t(place - list.begin());
        }
    };
    if (pastAll) {
        std::fill(at.begin(), at.end(), sorted);
    } else {
        InBatchSlices(k, sorted >= kCoarseStep * 16, [&](std::size_t j0, std::size_t j1) {
            search(j0, j1);
            ties(j0, j1);
        });
    }
    // One pass from the end: each run of old rows moves once, by the number of new items
    // that go before it.
    std::size_t end = sorted;
    int* out = list.data();
    for (std::size_t j = k; j-- > 0;) {
        const std::size_t p = at[j];
        std::memmove(out + p + j + 1, out + p, (end - p) * sizeof(int));
        out[p + j] = batch[j];
        end = p;
    }
}

void SortIndexList(std::vector<int>& list, const IItemSource& source, TItemComparer comparer,
    bool ascending, std::size_t sortedPrefix)
{
    if (!comparer)
        return;
    auto before = [&](int i1, int i2) {
        int r = comparer(source.GetItem(i1), source.GetItem(i2));
        if (r == 0)
            r = Order(i1, i2);
        return ascending ? r < 0 : r > 0;
    };
    sortedPrefix = std::min(sortedPrefix, list.size());
    const bool keyed = comparer == CompareItemsByTime || comparer == CompareItemsBySource
        || comparer == CompareItemsByDest || comparer == CompareItemsByAction || comparer == CompareItemsByResource;
    if (sortedPrefix == 0) {
        if (keyed) {
            TSortKeys keys;
            keys.SortAll(list.data(), list.size(), source, comparer);
            if (!ascending)
                std::reverse(list.begin(), list.end());
        } else {
            std::sort(list.begin(), list.end(), before);
        }
        return;
    }
    // New indices after a sorted run: sort them, then place each by binary search, so a
    // batch costs a few comparisons per new item and one pass of copying.
    std::sort(list.begin() + std::ptrdiff_t(sortedPrefix), list.end(), before);
    std::vector<int> merged;
    merged.reserve(list.size());
    auto from = list.begin();
    const auto sortedEnd = list.begin() + std::ptrdiff_t(sortedPrefix);
    for (auto added = sortedEnd; added != list.end(); ++added) {
        auto at = std::upper_bound(from, sortedEnd, *added, before);
        merged.insert(merged.end(), from, at);
        merged.push_back(*added);
        from = at;
    }
    merged.insert(merged.end(), from, sortedEnd);
    list.swap(merged);
}

const TTimestampFormat& UserTimestampFormat()
{
    static const TTimestampFormat format = TTimestampFormat::OfLocale(QLocale::system());
    return format;
}

QString TimestampText(TDateTime time, TColumnSet columns) { return UserTimestampFormat().Text(time, columns); }

// ---------------------------------------------------------------------------------------

TItemsModel::TItemsModel(const IItemSource& source, TItemsViewSettings& settings, QObject* parent)
    : QAbstractTableModel(parent), FSource(source), FSettings(settings)
{
    FColumnCount = DisplayColumnCount(FSettings.Columns);
    FRowCount = FSource.Count();
    if (Sorted())
        SortAll();
}

int TItemsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FRowCount; }

int TItemsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FColumnCount; }

int TItemsModel::RowToItemIndex(int row) const
{
    if (row < 0 || row >= FRowCount)
        return -1;
    if (Sorted()) {
        MergePending();
        const std::size_t n = FSortList.size();
        if (std::size_t(row) >= n)
            return -1;
        return FSortList[FReversed ? n - 1 - std::size_t(row) : std::size_t(row)];
    }
    return FRowCount - 1 - row;
}

namespace {

// The failure mark: a red disc with a white cross in a white ring, so that it shows on
// every row colour, the red of the filter's highlight included.
QIcon MakeFailedIcon()
{
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 16.0, size / 16.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x40, 0x00, 0x00));
        painter.drawEllipse(QRectF(0, 0, 16, 16));
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(1, 1, 14, 14));
        painter.setBrush(QColor(0xD0, 0x10, 0x10));
        painter.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        painter.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

const QIcon& FailedIcon()
{
    static const QIcon failed = MakeFailedIcon();
    return failed;
}

// Cell text starts this far in; the timestamp column keeps a slot for the failure mark
// on every row, as a report list with an image list does, so marked and unmarked rows
// cut their times alike.
constexpr int kCellMargin = 3;
constexpr int kMarkSize = 16;

} // namespace

int FittingColumnWidth(int id, TColumnSet columns, const QFontMetrics& metrics)
{
    // The widest digit in every place, so that no time or address of the font is wider.
    QChar widest = QLatin1Char('0');
    for (char d = '1'; d <= '9'; ++d)
        if (metrics.horizontalAdvance(QLatin1Char(d)) > metrics.horizontalAdvance(widest))
            widest = QLatin1Char(d);
    auto digits = [&](QString text) {
        for (QChar& c : text)
            if (c.isDigit())
                c = widest;
        return metrics.horizontalAdvance(text);
    };
    const int cell = 2 * kCellMargin + 2;
    // The caption with room for the sort arrow.
    const int caption = metrics.horizontalAdvance(QString::fromLatin1(kColumnCaptions[id])) + 2 * kCellMargin + 24;
    int text = 0;
    switch (id) {
    case 1: {
        const TDateTime sample = EncodeDateTime(TDateTimeParts {2026, 12, 28, 23, 58, 58, 0});
        // The locale's own form, and never less than the full Russian one.
        const bool both = ShowsColumn(columns, 0) && ShowsColumn(columns, 1);
        text = std::max(digits(TimestampText(sample, columns)), both ? digits(QStringLiteral("00.00.0000 00:00:00")) : 0)
            + kMarkSize + kCellMargin;
        break;
    }
    case 2:
    case 4: text = digits(QStringLiteral("000.000.000.000")); break;
    case 3:
    case 5: text = std::max(digits(QStringLiteral("00-00-00-00-00-00")), metrics.horizontalAdvance(QStringLiteral("DD-DD-DD-DD-DD-DD"))); break;
    case 6:
        for (int a = 0; a < kItemActionCount; ++a)
            text = std::max(text, metrics.horizontalAdvance(ActionDisplayName(static_cast<TItemAction>(a))));
        break;
    default: return 0;
    }
    return std::max(text + cell, caption);
}

QString TItemsModel::DisplayText(const TVestrelItem& it, int column) const
{
    if (column == 0)
        return TimestampText(it.Time, FSettings.Columns);
    switch (ColumnIdOfDisplay(FSettings.Columns, column)) {
    case 2: return it.SourceName;
    case 3: return MACToStr(it.SourceMAC);
    case 4: return it.DestName;
    case 5: return MACToStr(it.DestMAC);
    case 6: return ActionDisplayName(it.Action);
    case 7: return it.Resource;
    default: return {};
    }
}

QVariant TItemsModel::data(const QModelIndex& index, int role) const
{
    const int item = RowToItemIndex(index.row());
    if (item < 0 || item >= FSource.Count())
        return {};
    const TVestrelItem& it = FSource.GetItem(item);
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: {
        if (column != 0 && (ColumnIdOfDisplay(FSettings.Columns, column) < 2 || ColumnIdOfDisplay(FSettings.Columns, column) >= kColumnIdCount))
            return {};
        return DisplayText(it, column);
    }
    case Qt::DecorationRole:
        if (column == 0 && it.Failed)
            return FailedIcon();
        return {};
    default:
        return RowStyle ? RowStyle(index.row(), item, role) : QVariant();
    }
}

QVariant TItemsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    const int id = section == 0 ? 1 : ColumnIdOfDisplay(FSettings.Columns, section);
    return QString::fromLatin1(kColumnCaptions[id]);
}

std::vector<int> TItemsModel::DisplayRows() const
{
    std::vector<int> rows(static_cast<std::size_t>(FRowCount));
    if (Sorted()) {
        MergePending();
        rows.assign(FSortList.begin(), FSortList.end());
        if (FReversed)
            std::reverse(rows.begin(), rows.end());
    } else {
        for (int i = 0; i < FRowCount; ++i)
            rows[std::size_t(i)] = FRowCount - 1 - i;
    }
    return rows;
}

void TItemsModel::SortAll()
{
    std::vector<int> rows(static_cast<std::size_t>(FRowCount));
    for (int i = 0; i < FRowCount; ++i)
        rows[std::size_t(i)] = FRowCount - 1 - i;
    SortRows(std::move(rows));
}

void TItemsModel::SortRows(std::vector<int> rowOrder)
{
    const TItemComparer comparer = ComparerOfColumn(FSettings.Columns, FSettings.OrderColumn);
    // Room for new rows, as the keys keep it.
    FSortList.clear();
    FSortList.reserve(rowOrder.size() + rowOrder.size() / 4);
    FSortList.assign(rowOrder.begin(), rowOrder.end());
    FKeys.SortAll(FSortList.data(), FSortList.size(), FSource, comparer);
    FReversed = comparer && !FSettings.OrderAsc;
    FSortedCount = FSortList.size();
}

void TItemsModel::MergePending() const
{
    if (FSortedCount >= FSortList.size() || FFollowPending)
        return;
    // Without a comparer new rows simply follow the others. Rows that all arrived at once
    // (a file opened while sorted) are sorted in one go, not merged into nothing.
    if (FSortedCount == 0 && FKeys.Comparer()) {
        FKeys.SortAll(FSortList.data(), FSortList.size(), FSource, FKeys.Comparer());
        FSortList.reserve(FSortList.size() + FSortList.size() / 4);
    }
    else if (MergeBySearch)
        FKeys.MergeBySearch(FSortList, FSortedCount, FSource);
    else
        FKeys.Merge(FSortList, FSortedCount, FSource);
    FSortedCount = FSortList.size();
}

void TItemsModel::ItemsAdded(int /*First*/, int /*Last*/)
{
    const int count = FSource.Count();
    if (count <= FRowCount)
        return;
    const int old = FRowCount;
    if (!Sorted()) {
        // Newest first: the new rows go in above the others, so the selection and the
        // current row move down with their events while the scroll position stays put.
        beginInsertRows(QModelIndex(), 0, count - old - 1);
        FRowCount = count;
        endInsertRows();
        return;
    }
    // Rows kept on their items (selection, current row) are moved once the new items are
    // merged in, after the notifications of this pass; the merge waits for it.
    const bool follow = !FFollowPending && FollowsSelection();
    if (follow)
        MergePending();
    // Until merged, the new rows show at the end of the ascending list: at the top when the
    // rows read it backwards.
    const int at = FReversed ? 0 : old;
    beginInsertRows(QModelIndex(), at, at + count - old - 1);
    // Every index the source holds past the shown rows, First..Last among them; listed only
    // now, so rows read while the insertion is announced still show the old order.
    for (int i = FRowCount; i < count; ++i)
        FSortList.push_back(i);
    FRowCount = count;
    endInsertRows();
    if (old > 0)
        emit dataChanged(index(0, 0), index(old - 1, FColumnCount - 1));
    if (follow) {
        FFollowPending = true;
        QTimer::singleShot(0, this, &TItemsModel::Settle);
    }
}

bool TItemsModel::FollowsSelection() const
{
    // A selection of very many rows would cost a search per row at every arrival; such a
    // selection keeps its row positions instead.
    constexpr int kMostFollowedRows = 20000;
    if (persistentIndexList().isEmpty())
        return false;
    if (!FSelection)
        return true;
    int rows = 0;
    for (const QItemSelectionRange& range : FSelection->selection())
        rows += range.height();
    return rows <= kMostFollowedRows;
}

int TItemsModel::RowOfItem(int item) const
{
    const std::size_t n = FSortList.size();
    std::size_t pos = n;
    if (const TItemComparer comparer = FKeys.Comparer()) {
        const TVestrelItem& it = FSource.GetItem(item);
        const auto at = std::lower_bound(FSortList.begin(), FSortList.end(), item, [&](int row, int) {
            const int c = comparer(FSource.GetItem(row), it);
            return c < 0 || (c == 0 && row < item);
        });
        if (at != FSortList.end() && *at == item)
            pos = std::size_t(at - FSortList.begin());
    }
    if (pos == n)
        pos = std::size_t(std::find(FSortList.begin(), FSortList.end(), item) - FSortList.begin());
    if (pos == n)
        return -1;
    return int(FReversed ? n - 1 - pos : pos);
}

void TItemsModel::Settle()
{
    if (!FFollowPending)
        return;
    // Persistent rows that stand alone (the current row, selected rows one range each) just
    // move with their items. A range of several rows needs the layout change, which the
    // selection takes apart and puts together again, and which costs the row header a pass
    // over every row, twice.
    const bool alone = !FollowThroughLayout && SingleRowRanges();
    if (!alone)
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The items the persistent rows show now, the new ones still unmerged.
    const QModelIndexList from = persistentIndexList();
    std::vector<int> items;
    items.reserve(std::size_t(from.size()));
    for (const QModelIndex& index : from)
        items.push_back(RowToItemIndex(index.row()));
    FFollowPending = false;
    MergePending();
    QModelIndexList to;
    to.reserve(from.size());
    for (qsizetype i = 0; i < from.size(); ++i) {
        const int row = items[std::size_t(i)] < 0 ? -1 : RowOfItem(items[std::size_t(i)]);
        to.append(row < 0 ? QModelIndex() : index(row, from[i].column()));
    }
    changePersistentIndexList(from, to);
    if (!alone)
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    else if (FRowCount > 0)
        emit dataChanged(index(0, 0), index(FRowCount - 1, FColumnCount - 1));
}

bool TItemsModel::SingleRowRanges() const
{
    if (!FSelection)
        return false;
    const QItemSelection selection = FSelection->selection();
    return std::all_of(selection.begin(), selection.end(), [](const QItemSelectionRange& range) { return range.height() == 1; });
}

void TItemsModel::ItemsCleared()
{
    beginResetModel();
    FFollowPending = false;
    FSortList.clear();
    FSortedCount = 0;
    FKeys.Clear();
    FRowCount = 0;
    endResetModel();
}

void TItemsModel::Reload()
{
    Settle();
    beginResetModel();
    FColumnCount = DisplayColumnCount(FSettings.Columns);
    FRowCount = FSource.Count();
    FSortList.clear();
    FSortedCount = 0;
    FKeys.Clear();
    if (Sorted())
        SortAll();
    endResetModel();
}

void TItemsModel::SetSortOrder(int Column, bool Ascending)
{
    Settle();
    emit layoutAboutToBeChanged();
    std::vector<int> rows = DisplayRows();
    const bool sameKeys = Sorted() && Column != -1 && FKeys.Comparer()
        && ComparerOfColumn(FSettings.Columns, Column) == FKeys.Comparer();
    FSettings.OrderColumn = Column;
    FSettings.OrderAsc = Ascending;
    if (Column == -1) {
        FSortList.clear();
        FSortedCount = 0;
        FKeys.SortAll(FSortList.data(), FSortList.size(), FSource, nullptr);
        FReversed = false;
    } else if (sameKeys) {
        // The same keys the other way round: descending is the exact reverse.
        FReversed = !Ascending;
    } else {
        SortRows(std::move(rows));
    }
    emit layoutChanged();
}

void TItemsModel::ColumnsChanged(TColumnSet oldColumns)
{
    Settle();
    beginResetModel();
    if (FSettings.OrderColumn > 0) {
        const TItemComparer before = ComparerOfColumn(oldColumns, FSettings.OrderColumn);
        std::vector<int> rows = DisplayRows();
        FSettings.OrderColumn =
            DisplayOfColumnId(FSettings.Columns, ColumnIdOfDisplay(oldColumns, FSettings.OrderColumn));
        if (FSettings.OrderColumn == -1) {
            FSortList.clear();
            FSortedCount = 0;
            FKeys.SortAll(FSortList.data(), FSortList.size(), FSource, nullptr);
            FReversed = false;
        } else if (ComparerOfColumn(FSettings.Columns, FSettings.OrderColumn) != before) {
            // A stored sort column that named no column lands on the timestamp column: the
            // rows must then really be in its order before new ones are merged in.
            SortRows(std::move(rows));
        }
    }
    FColumnCount = DisplayColumnCount(FSettings.Columns);
    endResetModel();
}

// ---------------------------------------------------------------------------------------

// Draws a cell as a report list does: background, optional mark, one line of text cut
// with an ellipsis. Much lighter than the generic item painting: the texts come straight
// from the row's item, and the row's colours are asked for once per row, not per cell
// and role.
class TItemsDelegate : public QStyledItemDelegate {
public:
    TItemsDelegate(TItemsModel& model, QObject* parent) : QStyledItemDelegate(parent), FModel(model) {}

    // Between these the row colours may be kept from cell to cell: nothing changes them
    // while the list paints.
    void BeginPaint() { FPainting = true; FColoursRow = -1; }
    void EndPaint() { FPainting = false; FColoursRow = -1; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row();
        const int item = FModel.RowToItemIndex(row);
        const TVestrelItem* it = item >= 0 && item < FModel.Source().Count() ? &FModel.Source().GetItem(item) : nullptr;
        const TRowColours& colours = RowColours(row, item, it != nullptr);
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
            : (option.state & QStyle::State_Active)                                 ? QPalette::Active
                                                                                    : QPalette::Inactive;
        if (selected)
            painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
        else if (colours.Background.style() != Qt::NoBrush)
            painter->fillRect(option.rect, colours.Background);
        QRect text = option.rect.adjusted(kCellMargin, 0, -kCellMargin, 0);
        if (index.column() == 0) {
            const int size = std::min(kMarkSize, text.height());
            if (it && it->Failed)
                FailedIcon().paint(painter, QRect(text.left(), text.top() + (text.height() - size) / 2, size, size));
            text.setLeft(text.left() + kMarkSize + kCellMargin);
        }
        painter->setPen(selected ? option.palette.color(group, QPalette::HighlightedText)
                : colours.HasForeground ? colours.Foreground
                                        : option.palette.color(group, QPalette::Text));
        painter->setFont(option.font);
        const QString shown = it ? FModel.DisplayText(*it, index.column()) : QString();
        if (shown.isEmpty())
            return;
        FText.Draw(painter, QPointF(text.left(), text.top() + (text.height() - option.fontMetrics.height()) / 2), shown,
            text.width(), option.font, option.fontMetrics);
    }

    TCellTextPainter& CellText() { return FText; }

private:
    struct TRowColours {
        QBrush Background;
        QColor Foreground;
        bool HasForeground = false;
    };

    const TRowColours& RowColours(int row, int item, bool valid) const
    {
        if (FPainting && row == FColoursRow && item == FColoursItem)
            return FColours;
        FColours = TRowColours();
        if (valid && FModel.RowStyle) {
            FColours.Background = qvariant_cast<QBrush>(FModel.RowStyle(row, item, Qt::BackgroundRole));
            const QVariant foreground = FModel.RowStyle(row, item, Qt::ForegroundRole);
            FColours.HasForeground = foreground.isValid();
            if (FColours.HasForeground)
                FColours.Foreground = foreground.value<QBrush>().color();
        }
        FColoursRow = FPainting ? row : -1;
        FColoursItem = item;
        return FColours;
    }

    TItemsModel& FModel;
    // Keeps the laid-out texts and shaped characters between repaints.
    mutable TCellTextPainter FText;
    bool FPainting = false;
    mutable int FColoursRow = -1;
    mutable int FColoursItem = -1;
    mutable TRowColours FColours;
};

void TItemsListView::SetCellTextWay(TCellTextWay way) { FDelegate->CellText().Way = way; }

void TItemsListView::paintEvent(QPaintEvent* event)
{
    FDelegate->BeginPaint();
    if (PaintsEvenRows())
        PaintEvenRows(event);
    else
        QTableView::paintEvent(event);
    FDelegate->EndPaint();
}

namespace {

// Qt draws the down arrow for ascending; the lists' users know the Windows header, where
// an ascending column shows the up arrow.
class TItemsHeader : public QHeaderView {
public:
    using QHeaderView::QHeaderView;

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override
    {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        if (option->sortIndicator != QStyleOptionHeader::None)
            option->sortIndicator = sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortUp
                                                                                : QStyleOptionHeader::SortDown;
    }
};

} // namespace

TItemsListView::TItemsListView(TItemsModel& model, QWidget* parent)
    : QTableView(parent), FModel(model)
{
    setHorizontalHeader(new TItemsHeader(Qt::Horizontal, this));
    setVerticalScrollBar(new TSteadyScrollBar(Qt::Vertical, this));
    setModel(&FModel);
    FModel.FollowSelection(selectionModel());
    FDelegate = new TItemsDelegate(FModel, this);
    setItemDelegate(FDelegate);
    setObjectName(QStringLiteral("ListLog"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setMinimumWidth(220);
    verticalHeader()->hide();
    // Every row has one height, so a million rows cost nothing to lay out.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    connect(verticalHeader(), &QHeaderView::sectionResized, this, [this](int, int, int newSize) {
        if (newSize != verticalHeader()->defaultSectionSize())
            FUnevenRows = true;
    });
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);

    FListContext = new QMenu(this);
    FListContext->setObjectName(QStringLiteral("ListContext"));
    lcColumns = FListContext->addAction(QStringLiteral("Columns"), this, &TItemsListView::EditColumns);
    lcAlignColumns = FListContext->addAction(QStringLiteral("Align Columns"), this, &TItemsListView::AlignColumns);

    FListHeaderContext = new QMenu(this);
    FListHeaderContext->setObjectName(QStringLiteral("ListHeaderContext"));
    lhcColumns = FListHeaderContext->addAction(QStringLiteral("Columns"), this, &TItemsListView::EditColumns);
    lhcAlignColumns = FListHeaderContext->addAction(QStringLiteral("Align Columns"), this, &TItemsListView::AlignColumns);
    lhcSortDelim = FListHeaderContext->addSeparator();
    lhcSortAscending = FListHeaderContext->addAction(QStringLiteral("Sort Ascending"), this, &TItemsListView::HeaderSortAsc);
    lhcSortDescending = FListHeaderContext->addAction(QStringLiteral("Sort Descending"), this, &TItemsListView::HeaderSortDesc);
    lhcSortAscending->setCheckable(true);
    lhcSortDescending->setCheckable(true);

    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &TItemsListView::ListLogColumnClick);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &TItemsListView::HeaderSectionResized);
    connect(horizontalHeader(), &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        QPoint global;
        const QPoint viewportPoint = viewport()->mapFrom(this, horizontalHeader()->mapTo(this, p));
        if (QMenu* menu = PrepareContextMenu(viewportPoint, false, global))
            menu->popup(global);
    });
    connect(&FModel, &QAbstractItemModel::modelReset, this, &TItemsListView::BuildColumns);
}

void TItemsListView::ShowArrow()
{
    QHeaderView* header = horizontalHeader();
    const int column = FModel.Settings().OrderColumn;
    if (column >= 0 && column < FModel.columnCount()) {
        header->setSortIndicatorShown(true);
        header->setSortIndicator(column, FModel.Settings().OrderAsc ? Qt::AscendingOrder : Qt::DescendingOrder);
    } else {
        header->setSortIndicatorShown(false);
    }
}

void TItemsListView::BuildColumns()
{
    FBuilding = true;
    TItemsViewSettings& s = FModel.Settings();
    const int count = FModel.columnCount();
    for (int n = 0; n < count; ++n) {
        const int id = n == 0 ? 1 : ColumnIdOfDisplay(s.Columns, n);
        // A width nobody chose fits the column's usual text in this list's font, and is
        // kept so, to be stored at exit.
        if (!(s.ChosenWidths & (1u << id)))
            s.ColumnWidths[id] = std::max(s.ColumnWidths[id], FittingColumnWidth(id, s.Columns, fontMetrics()));
        setColumnWidth(n, s.ColumnWidths[id]);
    }
    FBuilding = false;
    ShowArrow();
}

void TItemsListView::AlignColumns()
{
    TItemsViewSettings& s = FModel.Settings();
    int total = kColumnWeights[1];
    for (int id = 2; id < kColumnIdCount; ++id)
        if (ShowsColumn(s.Columns, id))
            total += kColumnWeights[id];
    const double scale = double(viewport()->width()) / total;
    FBuilding = true;
    setColumnWidth(0, int(kColumnWeights[1] * scale));
    s.ColumnWidths[1] = columnWidth(0);
    s.ChosenWidths |= 1u << 1;
    for (int n = 1; n < FModel.columnCount(); ++n) {
        const int id = ColumnIdOfDisplay(s.Columns, n);
        setColumnWidth(n, int(kColumnWeights[id] * scale));
        s.ColumnWidths[id] = columnWidth(n);
        s.ChosenWidths |= 1u << id;
    }
    FBuilding = false;
    ShowArrow();
}

void TItemsListView::SetSortOrder(int Column, bool Ascending)
{
    const TBusyScope busy(this, Column >= 0 && Column < FModel.columnCount()
            ? QStringLiteral("Сортировка по столбцу «%1»...")
                  .arg(FModel.headerData(Column, Qt::Horizontal, Qt::DisplayRole).toString())
            : QStringLiteral("Возврат к порядку поступления событий..."));
    FModel.SetSortOrder(Column, Ascending);
    ShowArrow();
    viewport()->update();
}

int TItemsListView::HeaderHitTest(const QPoint& point) const
{
    const QHeaderView* header = horizontalHeader();
    if (!header->rect().contains(point))
        return -1;
    const int section = header->logicalIndexAt(point);
    return section < 0 ? -2 : section;
}

void TItemsListView::EditColumns()
{
    if (!ColumnsDialog)
        return;
    TItemsViewSettings& s = FModel.Settings();
    TColumnSet columns = s.Columns;
    const TColumnSet old = s.Columns;
    if (!ColumnsDialog(columns) || columns == old)
        return;
    s.Columns = columns;
    const TBusyScope busy(this, QStringLiteral("Перестроение столбцов..."));
    FModel.ColumnsChanged(old);  // the reset rebuilds the columns
}

void TItemsListView::ListLogColumnClick(int column)
{
    const TItemsViewSettings& s = FModel.Settings();
    SetSortOrder(column, column == s.OrderColumn ? !s.OrderAsc : false);
}

// A divider drag stores the column's new width at once; widths set by the view itself
// are stored by the code that sets them.
void TItemsListView::HeaderSectionResized(int section, int, int newSize)
{
    if (FBuilding)
        return;
    TItemsViewSettings& s = FModel.Settings();
    const int id = section == 0 ? 1 : ColumnIdOfDisplay(s.Columns, section);
    if (id > 0) {
        s.ColumnWidths[id] = newSize;
        s.ChosenWidths |= 1u << id;
    }
}

void TItemsListView::HeaderSortAsc()
{
    if (lhcSortAscending->property("marked").toBool())
        SetSortOrder(-1, false);
    else
        SetSortOrder(lhcSortAscending->data().toInt(), true);
}

void TItemsListView::HeaderSortDesc()
{
    if (lhcSortDescending->property("marked").toBool())
        SetSortOrder(-1, false);
    else
        SetSortOrder(lhcSortDescending->data().toInt(), false);
}

QMenu* TItemsListView::PrepareContextMenu(const QPoint& viewportPoint, bool fromKeyboard, QPoint& globalPoint)
{
    QPoint point = viewportPoint;
    if (!fromKeyboard) {
        QHeaderView* header = horizontalHeader();
        const QPoint headerPoint = header->mapFrom(this, viewport()->mapTo(this, point));
        const int c = HeaderHitTest(headerPoint);
        if (c != -1) {
            const TItemsViewSettings& s = FModel.Settings();
            lhcSortDelim->setVisible(c >= 0);
            lhcSortAscending->setVisible(c >= 0);
            lhcSortDescending->setVisible(c >= 0);
            const bool asc = c == s.OrderColumn && s.OrderAsc;
            const bool desc = c == s.OrderColumn && !s.OrderAsc;
            lhcSortAscending->setChecked(asc);
            lhcSortAscending->setProperty("marked", asc);
            lhcSortDescending->setChecked(desc);
            lhcSortDescending->setProperty("marked", desc);
            lhcSortAscending->setData(c);
            lhcSortDescending->setData(c);
            globalPoint = header->mapToGlobal(headerPoint);
            return FListHeaderContext;
        }
    } else {
        const QRect client = viewport()->rect();
        point = visualRect(currentIndex()).center();
        if (!currentIndex().isValid() || !client.contains(point)) {
            if (FModel.rowCount() > 0)
                point = visualRect(FModel.index(rowAt(0) < 0 ? 0 : rowAt(0), 0)).topLeft() + QPoint(2, 2);
            if (!client.contains(point))
                point = QPoint(2, 2);
        }
    }
    const int row = rowAt(point.y());
    const int item = row < 0 ? -1 : FModel.RowToItemIndex(row);
    if (BeforeListMenu)
        BeforeListMenu(item);
    globalPoint = viewport()->mapToGlobal(point);
    return FListContext;
}

void TItemsListView::contextMenuEvent(QContextMenuEvent* event)
{
    QPoint global;
    const bool keyboard = event->reason() == QContextMenuEvent::Keyboard;
    if (QMenu* menu = PrepareContextMenu(keyboard ? QPoint() : event->pos(), keyboard, global))
        menu->popup(global);
    event->accept();
}
