/*
 * Tests the locale scanner and the about dialog against fake message-box and shell-open services.
 * The locale tests create entries in a temporary folder and check which of them the scanner
 * reports, one message box per match, and that an empty, missing or empty-path folder reports
 * nothing. The about test checks the dialog's fixed texts and clicks each link label with
 * synthesized mouse events. It then expects the shell to be asked for the three addresses in click
 * order, and the close button to accept the dialog.
 */
#include "platform/fake_MessageBox.h"
#include "platform/fake_ShellOpen.h"
#include "ui/Locales.h"
#include "ui/dialogs/uAbout.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Creates an empty file. The ASSERT inside a void helper returns only from the helper, so the
// failure is recorded but the calling test goes on.
void Touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

TEST(LocalesTest, EachMatchingEntryIsReportedWithItsFullPath)
{
    QTemporaryDir dir;
    Touch(dir.filePath("Vestrel_ru.loc"));
    Touch(dir.filePath("VESTREL_EN.LOC"));      // the mask ignores letter case
    Touch(dir.filePath("Vestrelde.loc"));       // no underscore: no match
    Touch(dir.filePath("Vestrel_ru.loc.bak"));
    Touch(dir.filePath("Other_ru.loc"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("Vestrel_dir.loc"));  // folders are reported too
    FakeMessageBox boxes;
    // Each match is reported through its own message box, yet Count is expected to stay 0 after
    // the scan.
    TLocales locales(boxes, dir.path(), "Vestrel");
    EXPECT_EQ(locales.Count(), 0);
    const auto shown = boxes.Shown();
    // Three of the six entries match. A name needs the prefix and an underscore, the extension
    // must end the name (so ".bak" is out), letter case is ignored, and folders count too.
    ASSERT_EQ(shown.size(), 3u);
    QStringList texts;
    for (const TShownMessage& box : shown) {
        texts << box.Text;
        EXPECT_EQ(box.Caption, "Vestrel");
        EXPECT_EQ(box.Buttons, TMsgButtons::Ok);
        EXPECT_EQ(box.Icon, TMsgIcon::None);
    }
    // Directory order is not fixed, so the texts are sorted case-insensitively before comparing,
    // giving dir, EN, ru.
    texts.sort(Qt::CaseInsensitive);
    EXPECT_EQ(texts[0], "Vestrel_dir.loc: " + dir.filePath("Vestrel_dir.loc"));
    EXPECT_EQ(texts[1], "VESTREL_EN.LOC: " + dir.filePath("VESTREL_EN.LOC"));
    EXPECT_EQ(texts[2], "Vestrel_ru.loc: " + dir.filePath("Vestrel_ru.loc"));
}

TEST(LocalesTest, NoMatchOrNoFolderShowsNothing)
{
    QTemporaryDir dir;
    FakeMessageBox boxes;
    TLocales empty(boxes, dir.path(), "Vestrel");
    // "gone" is never created, so this folder does not exist.
    TLocales missing(boxes, dir.filePath("gone"), "Vestrel");
    TLocales none(boxes, QString(), "Vestrel");
    // All three scanners share one fake, so a single count covers them all.
    EXPECT_EQ(boxes.ShownCount(), 0);
}

// A user's click along the middle of the label, left to right, until the shell is asked
// to open something: clicks beside the link open nothing.
bool ClickTheLink(QLabel* label, const FakeShellOpen& shell)
{
    // The count taken before the scan means requests from earlier labels do not count for this
    // one.
    const qsizetype before = shell.Opened.size();
    // Scans every second pixel across the middle row and stops at the first point that produced a
    // request, so one call opens at most once.
    for (int x = 1; x < label->width(); x += 2) {
        const QPoint at(x, label->height() / 2);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // The release carries NoButton as the button state, since no button is held once it is
            // up.
            QMouseEvent event(type, at, label->mapToGlobal(at), Qt::LeftButton,
                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(label, &event);
        }
        if (shell.Opened.size() != before)
            return true;
    }
    return false;
}

TEST(AboutTest, ShowsTheProductAndOpensEachLinkThroughTheShell)
{
    FakeShellOpen shell;
    TfmAbout about(shell);
    EXPECT_EQ(about.windowTitle(), "О программе Vestrel");
    EXPECT_EQ(about.Label1->text(), "Vestrel");
    EXPECT_EQ(about.Label3->text(), "Версия 1.0.001");
    EXPECT_EQ(about.Image1->size(), QSize(150, 50));
    EXPECT_TRUE(about.JvLinkLabel2->text().startsWith("Обновления продукта на сайте: "));
    EXPECT_TRUE(about.JvLinkLabel3->text().startsWith("Техническая поддержка продукта: "));
    EXPECT_TRUE(about.JvLinkLabel4->text().startsWith("Благодарим разработчиков JVCL 3.1: "));
    EXPECT_TRUE(kAboutSupportMail.startsWith("mailto:"));
    // Shown, so that isVisible can later tell whether a link click closed the dialog.
    about.show();
    EXPECT_TRUE(ClickTheLink(about.JvLinkLabel2, shell));
    EXPECT_TRUE(ClickTheLink(about.JvLinkLabel3, shell));
    shell.Result = false;  // no browser: silent, the box stays
    EXPECT_TRUE(ClickTheLink(about.JvLinkLabel4, shell));
    // A failed open is still recorded, so the third entry comes from the call whose Result was
    // false.
    EXPECT_EQ(shell.Opened, (QStringList {kAboutWebPage, kAboutSupportMail, kAboutLibrarySite}));
    EXPECT_TRUE(about.isVisible());
    about.btnClose->click();
    EXPECT_FALSE(about.isVisible());
    // The close button accepts rather than rejects.
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

} // namespace
