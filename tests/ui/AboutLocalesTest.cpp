#include "platform/fake_MessageBox.h"
#include "platform/fake_ShellOpen.h"
#include "ui/Locales.h"
#include "ui/uAbout.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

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
    TLocales locales(boxes, dir.path(), "Vestrel");
    EXPECT_EQ(locales.Count(), 0);
    const auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 3u);
    QStringList texts;
    for (const TShownMessage& box : shown) {
        texts << box.Text;
        EXPECT_EQ(box.Caption, "Vestrel");
        EXPECT_EQ(box.Buttons, TMsgButtons::Ok);
        EXPECT_EQ(box.Icon, TMsgIcon::None);
    }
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
    TLocales missing(boxes, dir.filePath("gone"), "Vestrel");
    TLocales none(boxes, QString(), "Vestrel");
    EXPECT_EQ(boxes.ShownCount(), 0);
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
    emit about.JvLinkLabel2->linkActivated(kAboutWebPage);
    emit about.JvLinkLabel3->linkActivated(kAboutSupportMail);
    shell.Result = false;  // no browser: silent, the box stays
    emit about.JvLinkLabel4->linkActivated(kAboutLibrarySite);
    EXPECT_EQ(shell.Opened, (QStringList {kAboutWebPage, kAboutSupportMail, kAboutLibrarySite}));
    about.show();
    EXPECT_TRUE(about.isVisible());
    about.btnClose->click();
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

} // namespace
