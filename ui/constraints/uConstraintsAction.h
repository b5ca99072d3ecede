#pragma once
// The action page: which of the five actions an event may have.
#include "ui/constraints/uConstraintsForm.h"

class QLabel;
class QListWidget;
class QListWidgetItem;

class TActionConstraintsFrame : public TConstraintsPage {
public:
    explicit TActionConstraintsFrame(TConstraintsForm& Owner);

    void ActionsCheckClickCheck();

    QLabel* TitlePanel = nullptr;
    QListWidget* ActionsCheck = nullptr;
};
