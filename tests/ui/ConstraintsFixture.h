#pragma once
// Runs the constraints editor headless: every modal window (the editor itself, the time
// dialog, the computer picker) goes to the next driver queued, which works it through
// its widgets and gives the result; nothing ever waits for a user.
#include "filtering/uItemConstraints.h"
#include "platform/fake_MessageBox.h"
#include "platform/fake_ShareMounts.h"
#include "ui/constraints/uConstraintsForm.h"

#include <QDialog>

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <functional>

class ConstraintsFixture : public ::testing::Test {
protected:
    using TDriver = std::function<int(QDialog&)>;

    FakeMessageBox Boxes;
    FakeShareMounts Mounts; // no SMB mounts unless a test adds them
    std::deque<TDriver> Modals;
    QStringList Folders; // answers of the folder browser, in order
    QStringList Starts;  // where the browser was asked to start
    QString SaveName;
    bool ProgramSaveDialog = false; // the program's own save dialog instead of SaveName
    int ApplyCalls = 0;

    TConstraintsEnv Env()
    {
        TConstraintsEnv env;
        env.Boxes = &Boxes;
        env.Mounts = &Mounts;
        env.ExecModal = [this](QDialog& dialog) {
            if (Modals.empty()) {
                ADD_FAILURE() << "an unexpected modal window: " << dialog.objectName().toStdString();
                return int(QDialog::Rejected);
            }
            TDriver driver = std::move(Modals.front());
            Modals.pop_front();
            return driver(dialog);
        };
        env.BrowseFolder = [this](const QString& start) {
            Starts << start;
            return Folders.isEmpty() ? QString() : Folders.takeFirst();
        };
        if (!ProgramSaveDialog)
            env.AskSaveFileName = [this](const QString&) { return SaveName; };
        return env;
    }

    // A template whose general page is the action page, counting its applies.
    TGeneralConstraintsTemplate CountingTemplate(const QString& title = QStringLiteral("General"))
    {
        return {title, CreateActionPage, [this] { ++ApplyCalls; }, {}};
    }

    // Runs the editor on constraints; driver works the open dialog.
    bool RunEditor(TItemConstraints& constraints, const TGeneralConstraintsTemplate& tmpl,
                   const std::function<void(TConstraintsForm&)>& driver)
    {
        TConstraintsForm form(Env());
        Modals.push_front([&](QDialog& dialog) {
            driver(static_cast<TConstraintsForm&>(dialog));
            return dialog.result();
        });
        return form.Execute(constraints, tmpl);
    }

    // A dialog driver that accepts after working the dialog.
    template <class TDialog>
    static TDriver Accepting(std::function<void(TDialog&)> work = {})
    {
        return [work](QDialog& dialog) {
            auto* typed = dynamic_cast<TDialog*>(&dialog);
            EXPECT_NE(typed, nullptr);
            if (typed && work)
                work(*typed);
            return int(QDialog::Accepted);
        };
    }
    static TDriver Rejecting()
    {
        return [](QDialog&) { return int(QDialog::Rejected); };
    }

    void TearDown() override { EXPECT_TRUE(Modals.empty()) << "drivers left unused"; }
};

// The page of page number n, shown as a click on its node shows it.
template <class TPage>
TPage& ShowPage(TConstraintsForm& form, int pageNumber)
{
    form.PagesTreeClickPage(pageNumber);
    auto* page = dynamic_cast<TPage*>(form.CurrentPage());
    if (!page)
        throw std::runtime_error("page not shown");
    return *page;
}
