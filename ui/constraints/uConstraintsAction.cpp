/*
 * Shows one checkable list item per action and maps them to the bits of the working constraints'
 * Actions mask, with item i standing for bit i. The constructor fills the check states from the
 * mask with signals blocked, then connects itemChanged. Each change rebuilds the whole mask from
 * all items and marks the constraints modified.
 */
#include "ui/constraints/uConstraintsAction.h"

#include "filtering/uItemConstraints.h"
#include "ui/constraints/ConstraintWidgets.h"

#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

QWidget* CreateActionPage(TConstraintsForm& Owner) { return new TActionConstraintsFrame(Owner); }

TActionConstraintsFrame::TActionConstraintsFrame(TConstraintsForm& Owner) : TConstraintsPage(Owner)
{
    setObjectName(QStringLiteral("ActionConstraintsFrame"));
    TitlePanel = MakeTitlePanel(QStringLiteral("Действия"), this);
    ActionsCheck = new QListWidget(this);
    ActionsCheck->setObjectName(QStringLiteral("ActionsCheck"));
    // A copy, read once to set the initial check states.
    const TItemActions actions = ConstraintsForm().Working().Actions;
    {
        // Blocked so that adding items and setting their states does not emit itemChanged before
        // the handler is connected.
        const QSignalBlocker block(ActionsCheck);
        for (int i = 0; i < kItemActionCount; ++i) {
            auto* item = new QListWidgetItem(ActionDisplayName(TItemAction(i)), ActionsCheck);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            // For example, a mask of 0b00101 checks items 0 and 2 and leaves the rest unchecked.
            item->setCheckState((actions >> i) & 1 ? Qt::Checked : Qt::Unchecked);
        }
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(TitlePanel);
    layout->addWidget(ActionsCheck, 1);
    connect(ActionsCheck, &QListWidget::itemChanged, this, &TActionConstraintsFrame::ActionsCheckClickCheck);
}

void TActionConstraintsFrame::ActionsCheckClickCheck()
{
    // The mask is rebuilt from every item rather than flipping one bit, so it always matches the
    // list. With items 1 and 3 checked the result is 0b01010.
    TItemActions actions = 0;
    for (int i = 0; i < kItemActionCount; ++i)
        if (ActionsCheck->item(i)->checkState() == Qt::Checked)
            actions |= TItemActions(1u << i);
    ConstraintsForm().Working().Actions = actions;
    // Marks the constraints as modified, not the settings, since Actions belongs to the working
    // constraint set.
    ConstraintsForm().SetModified();
}
