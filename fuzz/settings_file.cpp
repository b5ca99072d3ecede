// The settings file reader on any bytes: it must never crash, what it skips is listed in
// the order of the lines, and whatever it takes must survive a write and a second read
// unchanged, with nothing skipped then.
#include "platform/SettingsFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TSettingsFileResult first = ParseSettingsFile(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (first.Problems.size() > kMaxListedSettingsProblems)
        std::abort();
    int line = 1;
    for (const TSettingsFileProblem& problem : first.Problems) {
        if (problem.Line < line || problem.LastLine < problem.Line || problem.What.isEmpty())
            std::abort();
        line = problem.Line;
    }
    if (!first.Error.isEmpty()) {
        if (!first.Problems.empty() || !first.Root->SubKeys().empty() || !first.Root->Values().empty())
            std::abort();
        return 0;
    }
    const QByteArray written = FormatSettingsFile(*first.Root);
    const TSettingsFileResult second = ParseSettingsFile(written);
    if (!second.ReadWhole() || !second.Root->SameAs(*first.Root) || FormatSettingsFile(*second.Root) != written)
        std::abort();
    return 0;
}
