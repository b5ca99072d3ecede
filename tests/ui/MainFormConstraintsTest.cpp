// The main window's Find and Filter Settings actions: each opens the constraints editor
// on its own constraint set and general page.
#include "capture/MonitoringSvc.h"
#include "filtering/FilteringSvc.h"
#include "platform/fake_MessageBox.h"
#include "platform/fake_PacketSocket.h"
#include "platform/fake_SettingsStore.h"
#include "support/ItemListSource.h"
#include "ui/constraints/uConstraintsFilter.h"
#include "ui/constraints/uConstraintsFind.h"
#include "ui/constraints/uConstraintsIP.h"
#include "ui/main/uMainForm.h"
#include "ui/FakeMainFormEnv.h"

#include <QAction>
#include <QBuffer>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Runs the main window with the machine's real help, locale and screen answers, but turns each
// modal run of the constraints editor into a recorded, scripted call. Each opening appends the
// window title to Captions and the text of the tree's first page to Titles, so a test can tell
// which editor an action opened and on which general page.
class TEditorEnv : public TFakeFindMainFormEnv {
public:
    // Works the editor when an action opens it; the editor's result is what it leaves.
    std::function<void(TConstraintsForm&)> Driver;
    QStringList Captions, Titles;

    // The machine's own help, translations and screens, as the window has them.
    QString HelpFile() override { return TMainFormEnv::HelpFile(); }
    QString LocalesFolder() override { return TMainFormEnv::LocalesFolder(); }
    std::vector<QRect> ScreenRects() override { return TMainFormEnv::ScreenRects(); }
    // ExecModal casts the dialog to TConstraintsForm, so every modal dialog run through this env
    // has to be the constraints editor. With no Driver the editor is left alone, and whatever
    // result it already holds is returned.
    TConstraintsEnv ConstraintsEnv() override
    {
        TConstraintsEnv env = TMainFormEnv::ConstraintsEnv();
        env.ExecModal = [this](QDialog& dialog) {
            auto& form = static_cast<TConstraintsForm&>(dialog);
            Captions << form.windowTitle();
            Titles << form.PagesTree->topLevelItem(0)->text(0);
            if (Driver)
                Driver(form);
            return dialog.result();
        };
        return env;
    }
};

class MainFormConstraintsTest : public ::testing::Test {
protected:
    TEditorEnv Env;
    std::unique_ptr<TMainForm> Form;

    void SetUp() override
    {
        // The find settings are globals that outlive a single test, so both copies go back to
        // their defaults before each test's form is built.
        WorkingFindSettings = CommittedFindSettings = TFindSettings();
        Form = std::make_unique<TMainForm>(Env);
        ASSERT_TRUE(Form->FormCreate());
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        // Three items reach the live journal through a stream. Items 0 and 2 share their first
        // address, and item 1 alone is a Delete. The find test relies on this: an address
        // constraint matches two items and the Delete action matches one.
        for (const TTestItemFields& fields : {TTestItemFields {1, 0x0A000001, 0x0A000002, TItemAction::Open, "\\a.txt"},
                 TTestItemFields {2, 0x0A000003, 0x0A000002, TItemAction::Delete, "\\b.exe"},
                 TTestItemFields {3, 0x0A000001, 0x0A000004, TItemAction::Open, "\\c.exe"}})
            MakeTestItem(fields)->SaveToStream(buffer);
        buffer.seek(0);
        Env.Mon->LoadFromStream(buffer);
        ASSERT_EQ(Env.Mon->Count(), 3);
    }
    void TearDown() override
    {
        Form.reset();
        // Destroying the form is expected to free the find constraint set, leaving the global null
        // for the next test.
        EXPECT_EQ(FindConstraints, nullptr);
    }
};

TEST_F(MainFormConstraintsTest, FilterSettingsEditTheFiltersOwnSet)
{
    Form->UpdateActions();
    ASSERT_TRUE(Form->aSetupFilter->isEnabled());
    // Page 2 of the tree is taken to be the IP page; if it is not, the reference dynamic_cast
    // throws std::bad_cast and the test fails.
    Env.Driver = [](TConstraintsForm& form) {
        form.PagesTreeClickPage(2);
        dynamic_cast<TIPConstraintsFrame&>(*form.CurrentPage()).btnAddIPClick();
        form.btnOk->click();
    };
    Form->aSetupFilter->trigger();
    EXPECT_EQ(Env.Captions, QStringList({"Filter Settings"}));
    EXPECT_EQ(Env.Titles, QStringList({"Filter Settings"}));
    // The address added in the Filter Settings editor lands in the filter's own set and none
    // reaches the find set: the two editors do not share constraints.
    EXPECT_EQ(Env.FilterSvc->Constraints().IPCount(), 1);
    EXPECT_EQ(FindConstraints->IPCount(), 0);
}

TEST_F(MainFormConstraintsTest, FindMarksMatchesAndOpensThemWhenAsked)
{
    std::vector<QString> windows;
    std::size_t found = 0;
    Form->OnFindResults = [&](TFoundItemList items, const QString& caption) {
        windows.push_back(caption);
        found = items.size();
    };
    Form->UpdateActions();
    ASSERT_TRUE(Form->aFindItems->isEnabled());

    // Cancelled: no find.
    Env.Driver = [](TConstraintsForm& form) { form.btnCancel->click(); };
    Form->aFindItems->trigger();
    EXPECT_EQ(Env.Captions, QStringList({"Find Settings"}));
    EXPECT_EQ(Env.Titles, QStringList({"Find"}));
    EXPECT_TRUE(windows.empty());
    EXPECT_EQ(FoundItems(), nullptr);

    // The address goes into the find set directly and the editor is then only confirmed with OK.
    // The results callback receives the two matching items, 0 and 2, together with the window
    // caption.
    FindConstraints->AddIP({true, 0x0A000001});
    Env.Driver = [](TConstraintsForm& form) { form.btnOk->click(); };
    Form->aFindItems->trigger();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0], "Find Items");
    EXPECT_EQ(found, 2u);
    EXPECT_TRUE(IsFoundItem(0));
    EXPECT_FALSE(IsFoundItem(1));
    EXPECT_TRUE(IsFoundItem(2));

    // Without a window only the marks remain.
    CommittedFindSettings.InNewWnd = false;
    FindConstraints->ClearIPs();
    FindConstraints->Actions = ActionBit(TItemAction::Delete);
    Form->aFindItems->trigger();
    EXPECT_EQ(windows.size(), 1u);
    EXPECT_FALSE(IsFoundItem(0));
    EXPECT_TRUE(IsFoundItem(1));
}

} // namespace
