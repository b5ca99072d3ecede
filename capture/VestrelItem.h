#pragma once
// One journal event, and the fixed-width text line that every log and saved event file
// is made of.
#include "capture/CaptureEvent.h"
#include "capture/ItemAction.h"
#include "net/Addresses.h"
#include "platform/DateTime.h"

#include <QString>

#include <memory>
#include <vector>

class QIODevice;

// 114 columns and CR LF.
constexpr int kEventLineColumns = 114;
constexpr int kEventLineLength = 116;
constexpr int kEventLineResourceWidth = 50;

class TVestrelItem {
public:
    TDateTime Time = 0;
    QString SourceName;
    IP4 SourceIP = 0;
    TMACAddress SourceMAC {};
    QString DestName;
    IP4 DestIP = 0;
    TMACAddress DestMAC {};
    TItemAction Action = TItemAction::Open;
    QString Resource;
    bool Failed = false;

    // Builds the event of a capture record; a failed reply is turned round so that
    // Source is the side that made the request.
    static std::unique_ptr<TVestrelItem> Create(const TCaptureEvent& record);
    static std::unique_ptr<TVestrelItem> CreateCopy(const TVestrelItem& item);
    // Reads one event line at the stream's position and leaves the stream at the next
    // line. Never raises: OK tells whether the whole line was read and understood. The
    // item returned with OK false is incomplete and is to be discarded.
    static std::unique_ptr<TVestrelItem> CreateFromStream(QIODevice& stream, bool& OK);

    // Appends the event's line in one write of 116 bytes; raises EStreamError when the
    // stream takes fewer.
    void SaveToStream(QIODevice& stream) const;
    // The line as written, without touching a stream.
    void FormatLine(char (&line)[kEventLineLength]) const;
    // Fills the item from a line's 114 columns; false when they are not an event.
    bool ParseColumns(const char* columns);

    // Duplicate test: same outcome, ends, action and resource (case ignored), and, when
    // UseTime, less than 1.5 s apart. Names and MAC addresses are not compared.
    bool SameAs(const TVestrelItem& other, bool UseTime) const;
};

// Whether Size bytes (fewer than a line's) can be the start of an event line as FormatLine
// writes it: what a write cut short by a full disk or a crash leaves.
bool CanBeginEventLine(const char* bytes, long size);

// How far reading an event file got: Count events, and StopLine, the 1-based number of the
// line that could not be read, or 0 when every line was read to the end of the file.
struct TEventFileRead {
    int Count = 0;
    int StopLine = 0;
    bool Complete() const { return StopLine == 0; }
};

// Appends the stream's events to Items up to the end or the first line that is not an
// event. Lines may end in CR LF or LF alone.
TEventFileRead ReadEventLines(QIODevice& stream, std::vector<std::unique_ptr<TVestrelItem>>& items);
