#include "capture/VestrelItem.h"

#include "platform/CodePages.h"
#include "platform/Errors.h"
#include "platform/ParallelSlices.h"
#include "platform/TextCompare.h"

#include <QIODevice>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {

bool IsBlankOrControl(QChar ch) { return ch.unicode() <= 32; }

QString TrimBlanksAndControls(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && IsBlankOrControl(text[begin]))
        ++begin;
    while (end > begin && IsBlankOrControl(text[end - 1]))
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

bool IsControl(char16_t ch) { return ch < 0x20 || ch == 0x7F; }

// A control character inside a name would reach every line written for it (a CR LF there
// would split the line), so it shows as "?" on screen and in files alike.
QString WithoutControls(QString text)
{
    const QChar* chars = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (IsControl(chars[i].unicode())) {
            QChar* out = text.data();
            for (; i < text.size(); ++i)
                if (IsControl(out[i].unicode()))
                    out[i] = u'?';
            break;
        }
    }
    return text;
}

// Writes an address text left-aligned in a 15-column field followed by one blank.
void PutAddressColumn(IP4 address, char* out)
{
    const QString text = IPToStr(address);
    std::memset(out, ' ', 16);
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = static_cast<char>(text[i].unicode());
}

bool ParseAddressColumn(const char* column, IP4& address)
{
    char16_t text[15];
    for (int i = 0; i < 15; ++i)
        text[i] = static_cast<unsigned char>(column[i]);
    return TryStrToIP(QStringView(text, 15), address);
}

char AsciiLower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; }

// The action names are ASCII, and no Windows-1251 letter folds to an ASCII one, so a
// byte-wise case-insensitive match is the whole comparison.
int ActionOfColumn(const char* column)
{
    for (int action = 0; action < kItemActionCount; ++action) {
        const char* name = ActionNames[action];
        int i = 0;
        while (i < 10 && AsciiLower(column[i]) == AsciiLower(name[i]))
            ++i;
        if (i == 10)
            return action;
    }
    return -1;
}

} // namespace

std::unique_ptr<TVestrelItem> TVestrelItem::Create(const TCaptureEvent& record)
{
    auto item = std::make_unique<TVestrelItem>();
    item->Time = record.Time;
    if (record.Failed) {
        item->SourceIP = record.DestIP;
        item->SourceMAC = record.DestMAC;
        item->DestIP = record.SourceIP;
        item->DestMAC = record.SourceMAC;
    } else {
        item->SourceIP = record.SourceIP;
        item->SourceMAC = record.SourceMAC;
        item->DestIP = record.DestIP;
        item->DestMAC = record.DestMAC;
    }
    item->SourceName = IPToStr(item->SourceIP);
    item->DestName = IPToStr(item->DestIP);
    item->Action = record.Action;
    item->Resource = WithoutControls(TrimBlanksAndControls(record.Resource));
    item->Failed = record.Failed;
    return item;
}

std::unique_ptr<TVestrelItem> TVestrelItem::CreateCopy(const TVestrelItem& item)
{
    return std::make_unique<TVestrelItem>(item);
}

void TVestrelItem::FormatLine(char (&line)[kEventLineLength]) const
{
    FormatLogDateTime(Time, line);
    line[19] = ' ';
    line[20] = Failed ? 'Y' : 'N';
    line[21] = ' ';
    PutAddressColumn(SourceIP, line + 22);
    PutAddressColumn(DestIP, line + 38);
    const auto action = static_cast<unsigned>(Action);
    std::memcpy(line + 54, ActionNames[action < kItemActionCount ? action : 0], 10);
    char* resource = line + 64;
    std::memset(resource, ' ', kEventLineResourceWidth);
    // Characters, not UTF-16 units: one outside the Basic Multilingual Plane is one "?".
    const QChar* chars = Resource.constData();
    const qsizetype size = Resource.size();
    for (qsizetype i = 0, column = 0; i < size && column < kEventLineResourceWidth; ++i, ++column) {
        const char16_t ch = chars[i].unicode();
        if (QChar::isHighSurrogate(ch) && i + 1 < size && QChar::isLowSurrogate(chars[i + 1].unicode())) {
            resource[column] = '?';
            ++i;
        } else {
            resource[column] = IsControl(ch) ? '?' : static_cast<char>(UnicodeToAnsiChar(ch));
        }
    }
    line[114] = '\r';
    line[115] = '\n';
}

void TVestrelItem::SaveToStream(QIODevice& stream) const
{
    char line[kEventLineLength];
    FormatLine(line);
    if (stream.write(line, kEventLineLength) != kEventLineLength)
        throw EStreamError("Stream write error");
}

bool TVestrelItem::ParseColumns(const char* columns)
{
    if (!TryParseLogDateTime(columns, 19, Time))
        return false;
    Failed = columns[20] == 'Y';
    if (!ParseAddressColumn(columns + 22, SourceIP) || !ParseAddressColumn(columns + 38, DestIP))
        return false;
    const int action = ActionOfColumn(columns + 54);
    if (action < 0)
        return false;
    Action = static_cast<TItemAction>(action);
    int begin = 0, end = kEventLineResourceWidth;
    const auto* resource = reinterpret_cast<const unsigned char*>(columns + 64);
    while (begin < end && resource[begin] <= 32)
        ++begin;
    while (end > begin && resource[end - 1] <= 32)
        --end;
    Resource = WithoutControls(AnsiToUnicode(columns + 64 + begin, end - begin));
    SourceName = IPToStr(SourceIP);
    DestName = IPToStr(DestIP);
    SourceMAC = {};
    DestMAC = {};
    return true;
}

bool CanBeginEventLine(const char* bytes, long size)
{
    // The time and the outcome: "0" a digit, "?" Y or N, the rest as written.
    constexpr char kStart[] = "00.00.0000 00:00:00 ? ";
    constexpr long kActionColumn = 54, kResourceColumn = 64;
    const auto isDigit = [](char ch) { return ch >= '0' && ch <= '9'; };
    for (long i = 0; i < size; ++i) {
        const char ch = bytes[i];
        bool fits = false;
        if (i < long(sizeof kStart) - 1)
            fits = kStart[i] == '0' ? isDigit(ch) : kStart[i] == '?' ? ch == 'Y' || ch == 'N' : ch == kStart[i];
        else if (i < kActionColumn)
            fits = isDigit(ch) || ch == '.' || ch == ' ';
        else if (i < kResourceColumn)
            fits = std::any_of(ActionNames, ActionNames + kItemActionCount, [&](const char* name) {
                return std::memcmp(name, bytes + kActionColumn, std::size_t(std::min(size, kResourceColumn) - kActionColumn)) == 0;
            });
        else if (i < kEventLineColumns)
            fits = !IsControl(static_cast<unsigned char>(ch));
        else
            fits = i == kEventLineColumns && ch == '\r';
        if (!fits)
            return false;
    }
    return true;
}

namespace {

// One line's bytes: the 114 columns and the line end after them, CR LF or, after a trip
// through Unix tools, LF alone. The result is the number of bytes taken, 0 at the end.
qint64 ReadLineBytes(QIODevice& stream, char (&line)[kEventLineLength])
{
    const qint64 read = stream.read(line, kEventLineLength);
    if (read == kEventLineLength && line[kEventLineColumns] == '\n') {
        // The last byte read is the next line's first.
        stream.ungetChar(line[kEventLineLength - 1]);
        return read - 1;
    }
    return read;
}

bool OnlyLineEndsAndBlanks(const char* bytes, qint64 size)
{
    for (qint64 i = 0; i < size; ++i)
        if (bytes[i] != '\r' && bytes[i] != '\n' && bytes[i] != ' ' && bytes[i] != '\t')
            return false;
    return true;
}

} // namespace

std::unique_ptr<TVestrelItem> TVestrelItem::CreateFromStream(QIODevice& stream, bool& OK)
{
    OK = false;
    auto item = std::make_unique<TVestrelItem>();
    // The line end's bytes are not checked, and a last line may end without one.
    char line[kEventLineLength];
    if (ReadLineBytes(stream, line) < kEventLineColumns)
        return item;
    if (!item->ParseColumns(line))
        return item;
    OK = true;
    return item;
}

// Lines are cut sequentially (a line is 116 bytes, or 115 when it ends in LF alone) from
// blocks of the stream, then parsed on a few threads at once; the result is that of reading
// line by line.
TEventFileRead ReadEventLines(QIODevice& stream, std::vector<std::unique_ptr<TVestrelItem>>& items)
{
    constexpr qint64 kBlockBytes = qint64(1) << 23;
    constexpr std::size_t kSliceLines = 8192;
    TEventFileRead result;
    QByteArray buffer;
    bool end = false;
    struct TLine {
        qsizetype At, Length;
    };
    std::vector<TLine> lines;
    while (!end) {
        // A file or buffer is asked for what it holds, not for a whole block: reading a small
        // file then costs no block-sized allocation.
        const qint64 want = stream.isSequential() ? kBlockBytes : std::clamp<qint64>(stream.bytesAvailable(), 0, kBlockBytes);
        const QByteArray more = want > 0 ? stream.read(want) : QByteArray();
        end = more.isEmpty();
        buffer.append(more);
        lines.clear();
        const qsizetype size = buffer.size();
        qsizetype at = 0;
        for (;;) {
            const qsizetype left = size - at;
            if (left == 0 || (!end && left < kEventLineLength))
                break;
            const qsizetype take = std::min<qsizetype>(left, kEventLineLength);
            const qsizetype length = take == kEventLineLength && buffer[at + kEventLineColumns] == '\n' ? take - 1 : take;
            lines.push_back({at, length});
            at += length;
        }
        std::vector<std::unique_ptr<TVestrelItem>> parsed(lines.size());
        auto parse = [&](std::size_t first, std::size_t last) {
            // Items named by one address share one text.
            std::unordered_map<IP4, QString> texts;
            auto share = [&](IP4 address, QString& name) {
                auto [it, added] = texts.try_emplace(address, name);
                if (!added && name == it->second)
                    name = it->second;
            };
            for (std::size_t i = first; i < last; ++i) {
                if (lines[i].Length < kEventLineColumns)
                    return;
                auto item = std::make_unique<TVestrelItem>();
                if (!item->ParseColumns(buffer.constData() + lines[i].At))
                    return;
                share(item->SourceIP, item->SourceName);
                share(item->DestIP, item->DestName);
                parsed[i] = std::move(item);
            }
        };
        RunInSlices(lines.size(), kSliceLines, 8, parse);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!parsed[i]) {
                // Blank lines after the last event end the file as well as its end does.
                const TLine& line = lines[i];
                if (line.Length < kEventLineColumns && line.At + line.Length == size && end
                    && OnlyLineEndsAndBlanks(buffer.constData() + line.At, line.Length))
                    return result;
                result.StopLine = result.Count + 1;
                return result;
            }
            items.push_back(std::move(parsed[i]));
            ++result.Count;
        }
        buffer.remove(0, at);
    }
    return result;
}

bool TVestrelItem::SameAs(const TVestrelItem& other, bool UseTime) const
{
    if (UseTime && !(std::fabs(Time - other.Time) < 1.5 / kSecondsPerDay))
        return false;
    return Failed == other.Failed && SourceIP == other.SourceIP && DestIP == other.DestIP
        && Action == other.Action && SameTextIgnoreCase(Resource, other.Resource);
}
