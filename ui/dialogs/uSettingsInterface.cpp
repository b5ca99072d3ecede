/*
 * Builds the interface page: a title, a read-only sample line drawn in the working font, and a
 * Выбор button. On creation the working font is reset to the committed one unless the dialog
 * already holds edits. A picked font goes straight into the working font and marks the dialog
 * modified.
 */
#include "ui/dialogs/uSettingsInterface.h"

#include "ui/OptionSettings.h"
#include "ui/dialogs/uSettingsForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TSettingsInterfaceFrame::TSettingsInterfaceFrame(TSettingsForm& owner) : QWidget(owner.PageContainer), FOwner(owner)
{
    setObjectName(QStringLiteral("SettingsInterfaceFrame"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    TitlePanel = MakeSettingsTitle(QStringLiteral("Интерфейсы"), this);
    column->addWidget(TitlePanel);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 8, 8, 8);
    Label1 = new QLabel(QStringLiteral("Фонт:"), this);
    FontEdit = new QLineEdit(QStringLiteral("Пример текста"), this);
    FontEdit->setObjectName(QStringLiteral("FontEdit"));
    FontEdit->setReadOnly(true);
    QPalette pal = FontEdit->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    FontEdit->setPalette(pal);
    btnFontSelect = new QPushButton(QStringLiteral("Выбор"), this);
    btnFontSelect->setObjectName(QStringLiteral("btnFontSelect"));
    row->addWidget(Label1);
    row->addWidget(FontEdit, 1);
    row->addWidget(btnFontSelect);
    column->addLayout(row);
    column->addStretch(1);

    // When the dialog is already modified, for example a font picked before switching to options
    // and back, the working font keeps that edit.
    if (!FOwner.Modified())
        WorkingFont() = CommittedFont();
    FontEdit->setFont(WorkingFont());
    connect(btnFontSelect, &QPushButton::clicked, this, &TSettingsInterfaceFrame::btnFontSelectClick);
}

void TSettingsInterfaceFrame::btnFontSelectClick()
{
    QFont font = WorkingFont();
    // A cancelled font dialog changes nothing and leaves Apply as it was.
    if (!FOwner.AskFont(font))
        return;
    WorkingFont() = font;
    FontEdit->setFont(font);
    FOwner.SetModified();
}
