// What the program's composition hands the windows: the constraints editor names a folder
// chosen on an SMB share as the share names it, from the mounts the running system has.
#include "app/VestrelEnv.h"

#include "ui/constraints/uConstraintsForm.h"
#include "ui/constraints/uConstraintsResource.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Sets an environment variable for a scope and puts the old value back.
class TScopedVariable {
public:
    TScopedVariable(const char* name, const QByteArray& value)
        : FName(name), FOld(qgetenv(name)), FHad(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~TScopedVariable()
    {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }
    TScopedVariable(const TScopedVariable&) = delete;
    TScopedVariable& operator=(const TScopedVariable&) = delete;

private:
    const char* FName;
    QByteArray FOld;
    bool FHad;
};

TEST(ProgramComposition, TheConstraintsEditorNamesFoldersOnTheSystemsShareMounts)
{
    // A share GVfs has mounted for this session, and a folder that is on no share.
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const TScopedVariable session("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const QString onShare = runtime.path() + QStringLiteral("/gvfs/smb-share:server=srv,share=docs/2024/q1");

    TVestrelEnv env;
    TConstraintsForm form(env.ConstraintsEnv());
    EXPECT_EQ(FolderMask(onShare, form.Env().Mounts), QStringLiteral("2024\\q1"));
    EXPECT_EQ(FolderMask(QStringLiteral("/srv/local/2024"), form.Env().Mounts), QStringLiteral("srv\\local\\2024"));
}

} // namespace
