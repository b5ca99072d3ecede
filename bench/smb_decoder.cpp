// The decoder runs for every TCP segment of ports 139 and 445: time it per message on a
// mix of the decoded commands, and per segment that carries no SMB header at all.
#include "capture/uSMB.h"
#include "support/SmbMessageBuilder.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// Starts with a backslash and pads to exactly Length characters, with one repeated Cyrillic letter
// or with Latin letters chosen by position; length 4 in Latin gives "\bcd", because the size is 1,
// 2 and 3 as each letter is added.
QString NameOfLength(int length, bool cyrillic)
{
    QString name = "\\";
    while (name.size() < length)
        name += cyrillic ? QChar(u'Ж') : QChar(static_cast<char16_t>(u'a' + name.size() % 26));
    return name;
}

// There are 3 lengths times 2 scripts times 11 messages, so the mix holds 66 messages, including
// two error replies with empty names per pass.
std::vector<std::vector<std::uint8_t>> MessageMix()
{
    std::vector<std::vector<std::uint8_t>> mix;
    for (int length : {8, 24, 64}) {
        for (bool cyrillic : {false, true}) {
            const QString name = NameOfLength(length, cyrillic);
            mix.push_back(smbmsg::CreateDirectory(name).Build());
            mix.push_back(smbmsg::DeleteDirectory(name).Build());
            mix.push_back(smbmsg::Delete(name).Build());
            mix.push_back(smbmsg::OpenAndX(name).Build());
            mix.push_back(smbmsg::OpenAndX(name, true).Build());
            mix.push_back(smbmsg::NtCreateAndX(name).Build());
            mix.push_back(smbmsg::NtCreateAndX(name, false).Build());
            mix.push_back(smbmsg::TreeConnectAndX("\\\\SERVER" + name).Build());
            mix.push_back(smbmsg::SessionSetupWithTreeConnect("\\\\SERVER" + name).Build());
            mix.push_back(smbmsg::CreateDirectory("").Reply().NtStatus(0xC0000035).Build());
            mix.push_back(smbmsg::NtCreateAndX("").Reply().NtStatus(0xC0000034).Build());
        }
    }
    // The decoder is told the size minus 8, so these bytes sit just past the message it sees.
    for (auto& message : mix)
        message.resize(message.size() + 8, 0); // the zero fill
    return mix;
}

void BM_DecodeSmbMessages(benchmark::State& state)
{
    const auto mix = MessageMix();
    // i cycles through the mix, and events counts the decodes that returned VSL_S_OK; it is
    // reported as the "events" counter.
    std::size_t i = 0, events = 0;
    for (auto _ : state) {
        const auto& message = mix[i++ % mix.size()];
        // A fresh record each iteration, so no decoded field carries over into the next message.
        TCaptureEvent record;
        events += DecodeSMB(record, TSmbMessage {message.data(), message.size() - 8}) == VSL_S_OK;
        // Keeps the record's writes from being dropped as unused.
        benchmark::DoNotOptimize(record);
    }
    state.counters["events"] = static_cast<double>(events);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DecodeSmbMessages);

void BM_DecodeNonSmbSegments(benchmark::State& state)
{
    // Continuations of long reads and writes: arbitrary file data where the header would be.
    std::vector<std::vector<std::uint8_t>> segments;
    // 64 segments of 1460 bytes; byte j of segment i is (i*31 + j*7) modulo 256, so byte 2 of
    // segment 1 is 45.
    for (int i = 0; i < 64; ++i) {
        std::vector<std::uint8_t> data(1460);
        for (std::size_t j = 0; j < data.size(); ++j)
            data[j] = static_cast<std::uint8_t>(i * 31 + j * 7);
        // Even-numbered segments start with 0xFE and odd-numbered ones with 0xFF.
        data[0] = i % 2 ? 0xFF : 0xFE; // some even start like a header
        segments.push_back(std::move(data));
    }
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& segment = segments[i++ % segments.size()];
        TCaptureEvent record;
        // Passes the whole segment, with no fill after it, and keeps the result alive so the call
        // is not removed.
        benchmark::DoNotOptimize(DecodeSMB(record, TSmbMessage {segment.data(), segment.size()}));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DecodeNonSmbSegments);

} // namespace

int main(int argc, char** argv)
{
    // The Qt application object exists for the whole benchmark run.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
