// The floors the build keeps: a library's headers are reachable from the libraries above it
// and from no other. Each case compiles a probe with the very command the build uses for a
// source file of one floor; the headers that floor may use must be found, and the first
// header of a floor above it (or of a sibling window family) must not be.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct TFloorCase {
    const char* Name;
    const char* Folder; // the probe is compiled as a source file of this folder
    std::vector<const char*> Sees; // its own floor's header and one of the floor below
    const char* Above; // a header it must not find
};

struct TCompileCommand {
    QString Program;
    QStringList Arguments;
    QString Directory;
};

// The build's command for the first source file found directly in folder, changed to check
// the syntax of probe instead.
TCompileCommand CommandFor(const QString& folder, const QString& probe)
{
    QFile file(QStringLiteral(VESTREL_BINARY_DIR "/compile_commands.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString folderPath = QDir(QStringLiteral(VESTREL_SOURCE_DIR)).filePath(folder);
    for (const QJsonValue& entry : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject object = entry.toObject();
        const QString source = object.value(QStringLiteral("file")).toString();
        if (QFileInfo(source).absolutePath() != folderPath)
            continue;
        QStringList words = QProcess::splitCommand(object.value(QStringLiteral("command")).toString());
        TCompileCommand command;
        command.Program = words.takeFirst();
        command.Directory = object.value(QStringLiteral("directory")).toString();
        for (qsizetype i = 0; i < words.size(); ++i) {
            if (words[i] == QStringLiteral("-o") || words[i] == QStringLiteral("-c")) {
                ++i;
                continue;
            }
            command.Arguments << words[i];
        }
        command.Arguments << QStringLiteral("-fsyntax-only") << probe;
        return command;
    }
    return {};
}

void PrintTo(const TFloorCase& floor, std::ostream* out) { *out << floor.Name; }

class IncludeFloors : public ::testing::TestWithParam<TFloorCase> { };

TEST_P(IncludeFloors, HeadersBelowAreFoundAndTheOneAboveIsNot)
{
    const TFloorCase& floor = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString probe = dir.filePath(QStringLiteral("probe.cpp"));
    QByteArray text;
    for (const char* header : floor.Sees)
        text += QByteArray("#include \"") + header + "\"\n";
    text += QByteArray("#include \"") + floor.Above + "\"\n";
    QFile probeFile(probe);
    ASSERT_TRUE(probeFile.open(QIODevice::WriteOnly));
    probeFile.write(text);
    probeFile.close();

    const TCompileCommand command = CommandFor(QString::fromLatin1(floor.Folder), probe);
    ASSERT_FALSE(command.Program.isEmpty()) << "no compile command for a source file in " << floor.Folder
                                            << " in " VESTREL_BINARY_DIR "/compile_commands.json";
    QProcess compiler;
    compiler.setWorkingDirectory(command.Directory);
    compiler.setProcessChannelMode(QProcess::MergedChannels);
    compiler.start(command.Program, command.Arguments);
    ASSERT_TRUE(compiler.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(compiler.readAll());

    EXPECT_NE(compiler.exitCode(), 0) << output.toStdString();
    // The only error is the header from above: everything the floor may use was found.
    const QStringList errors = output.split(QLatin1Char('\n')).filter(QStringLiteral("error:"));
    ASSERT_EQ(errors.size(), 1) << output.toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("%1: No such file or directory").arg(floor.Above)))
        << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Floors, IncludeFloors,
    ::testing::Values(
        TFloorCase {"PlatformSeesNoNet", "platform", {"platform/DateTime.h"}, "net/Addresses.h"},
        TFloorCase {"NetSeesNoResolution", "net", {"net/Addresses.h", "platform/DateTime.h"},
            "resolution/ComputersResolution.h"},
        TFloorCase {"ResolutionSeesNoCapture", "resolution", {"resolution/ComputersResolution.h", "net/Addresses.h"},
            "capture/VestrelItem.h"},
        TFloorCase {"CaptureSeesNoFiltering", "capture", {"capture/VestrelItem.h", "resolution/ComputersResolution.h"},
            "filtering/FilteringSvc.h"},
        TFloorCase {"FilteringSeesNoUi", "filtering", {"filtering/FilteringSvc.h", "capture/VestrelItem.h"},
            "ui/OptionSettings.h"},
        TFloorCase {"SharedUiSeesNoLists", "ui", {"ui/OptionSettings.h", "filtering/FilteringSvc.h"},
            "ui/lists/CellText.h"},
        TFloorCase {"ListsSeeNoConstraints", "ui/lists", {"ui/lists/CellText.h", "ui/OptionSettings.h"},
            "ui/constraints/ConditionPage.h"},
        TFloorCase {"ListsSeeNoDialogs", "ui/lists", {"ui/lists/CellText.h"}, "ui/dialogs/uAbout.h"},
        TFloorCase {"ConstraintsSeeNoDialogs", "ui/constraints", {"ui/constraints/ConditionPage.h", "ui/lists/CellText.h"},
            "ui/dialogs/uAbout.h"},
        TFloorCase {"ConstraintsSeeNoMainWindow", "ui/constraints", {"ui/constraints/ConditionPage.h"},
            "ui/main/uMainForm.h"},
        TFloorCase {"DialogsSeeNoConstraints", "ui/dialogs", {"ui/dialogs/uAbout.h", "ui/lists/CellText.h"},
            "ui/constraints/ConditionPage.h"},
        TFloorCase {"DialogsSeeNoMainWindow", "ui/dialogs", {"ui/dialogs/uAbout.h"}, "ui/main/uMainForm.h"},
        TFloorCase {"MainWindowSeesNoProgram", "ui/main",
            {"ui/main/uMainForm.h", "ui/constraints/ConditionPage.h", "ui/dialogs/uAbout.h"}, "app/VestrelEnv.h"}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
