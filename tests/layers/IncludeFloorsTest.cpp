// The floors the build keeps: a library's headers are reachable from the libraries above it
// and from no other, and the test doubles from no product library. Each case compiles a
// probe with the very command the build uses for a source file of one library; the headers
// that library may use must be found, and a header of a floor above it (or of a sibling
// window family), or of a double, must not be.
#include <QByteArray>
#include <QFile>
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
    const char* Library; // the probe is compiled as a source file of this library
    std::vector<const char*> Sees; // headers it must find: its own floor's and one below
    const char* Above; // a header it must not find
};

struct TCompileCommand {
    QString Program;
    QStringList Arguments;
    QString Directory;
};

// The build's command for the first source file of library, changed to check the syntax of
// probe instead.
TCompileCommand CommandFor(const QString& library, const QString& probe)
{
    QFile file(QStringLiteral(VESTREL_BINARY_DIR "/compile_commands.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Its objects go to the library's own folder of the build.
    const QString objects = QStringLiteral("/CMakeFiles/%1.dir/").arg(library);
    for (const QJsonValue& entry : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject object = entry.toObject();
        const QString line = object.value(QStringLiteral("command")).toString();
        if (!line.contains(objects))
            continue;
        QStringList words = QProcess::splitCommand(line);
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

    const TCompileCommand command = CommandFor(QString::fromLatin1(floor.Library), probe);
    ASSERT_FALSE(command.Program.isEmpty()) << "no compile command for a source file of " << floor.Library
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
        TFloorCase {"PlatformSeesNoNet", "vestrel_platform", {"platform/DateTime.h"}, "net/Addresses.h"},
        TFloorCase {"NetSeesNoResolution", "vestrel_net", {"net/Addresses.h", "platform/DateTime.h"},
            "resolution/ComputersResolution.h"},
        TFloorCase {"ResolutionSeesNoCapture", "vestrel_resolution",
            {"resolution/ComputersResolution.h", "net/Addresses.h"}, "capture/VestrelItem.h"},
        TFloorCase {"CaptureSeesNoFiltering", "vestrel_capture", {"capture/VestrelItem.h", "resolution/ComputersResolution.h"},
            "filtering/FilteringSvc.h"},
        TFloorCase {"FilteringSeesNoUi", "vestrel_filtering", {"filtering/FilteringSvc.h", "capture/VestrelItem.h"},
            "ui/OptionSettings.h"},
        TFloorCase {"SharedUiSeesNoLists", "vestrel_ui_shared", {"ui/OptionSettings.h", "filtering/FilteringSvc.h"},
            "ui/lists/CellText.h"},
        TFloorCase {"ListsSeeNoConstraints", "vestrel_ui_lists", {"ui/lists/CellText.h", "ui/OptionSettings.h"},
            "ui/constraints/ConditionPage.h"},
        TFloorCase {"ListsSeeNoDialogs", "vestrel_ui_lists", {"ui/lists/CellText.h"}, "ui/dialogs/uAbout.h"},
        TFloorCase {"ConstraintsSeeNoDialogs", "vestrel_ui_constraints",
            {"ui/constraints/ConditionPage.h", "ui/lists/CellText.h"}, "ui/dialogs/uAbout.h"},
        TFloorCase {"ConstraintsSeeNoMainWindow", "vestrel_ui_constraints", {"ui/constraints/ConditionPage.h"},
            "ui/main/uMainForm.h"},
        TFloorCase {"DialogsSeeNoConstraints", "vestrel_ui_dialogs", {"ui/dialogs/uAbout.h", "ui/lists/CellText.h"},
            "ui/constraints/ConditionPage.h"},
        TFloorCase {"DialogsSeeNoMainWindow", "vestrel_ui_dialogs", {"ui/dialogs/uAbout.h"}, "ui/main/uMainForm.h"},
        TFloorCase {"MainWindowSeesNoProgram", "vestrel_ui_main",
            {"ui/main/uMainForm.h", "ui/constraints/ConditionPage.h", "ui/dialogs/uAbout.h"}, "app/VestrelEnv.h"}),
    [](const auto& info) { return std::string(info.param.Name); });

// No product library reaches a test double: linking the doubles would bring their root.
// Each sees the real piece beside the double.
INSTANTIATE_TEST_SUITE_P(Doubles, IncludeFloors,
    ::testing::Values(
        TFloorCase {"PlatformSeesNoDouble", "vestrel_platform", {"platform/MessageBox.h"}, "platform/fake_MessageBox.h"},
        TFloorCase {"NetSeesNoDouble", "vestrel_net", {"platform/InterfaceTable.h"}, "platform/fake_InterfaceTable.h"},
        TFloorCase {"ResolutionSeesNoDouble", "vestrel_resolution", {"platform/MonotonicClock.h"},
            "platform/fake_MonotonicClock.h"},
        TFloorCase {"CaptureSeesNoDouble", "vestrel_capture", {"platform/PacketSocket.h"}, "platform/fake_PacketSocket.h"},
        TFloorCase {"FilteringSeesNoDouble", "vestrel_filtering", {"platform/MessageBox.h"}, "platform/fake_MessageBox.h"},
        TFloorCase {"SharedUiSeesNoDouble", "vestrel_ui_shared", {"platform/ShellOpen.h"}, "platform/fake_ShellOpen.h"},
        TFloorCase {"ListsSeeNoDouble", "vestrel_ui_lists", {"platform/MessageBox.h"}, "platform/fake_MessageBox.h"},
        TFloorCase {"ConstraintsSeeNoDouble", "vestrel_ui_constraints", {"platform/ShareMounts.h"},
            "platform/fake_ShareMounts.h"},
        TFloorCase {"DialogsSeeNoDouble", "vestrel_ui_dialogs", {"platform/NetEnum.h"}, "platform/fake_NetEnum.h"},
        TFloorCase {"MainWindowSeesNoDouble", "vestrel_ui_main", {"platform/SettingsStore.h"},
            "platform/fake_SettingsStore.h"},
        TFloorCase {"ProgramSeesNoDouble", "vestrel_app", {"platform/ConnectionTables.h"},
            "platform/fake_ConnectionTables.h"}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
