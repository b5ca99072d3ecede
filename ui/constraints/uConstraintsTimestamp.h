#pragma once
// The time conditions page: the working copy's time ranges, added and changed through
// the time dialog.
#include "ui/constraints/ConditionPage.h"

class TTimestampConstraintsFrame : public TConditionPage {
public:
    explicit TTimestampConstraintsFrame(TConstraintsForm& Owner);

    void btnAddClick();
    void btnUpdateClick();

    QPushButton* btnAdd = nullptr;
    QPushButton* btnUpdate = nullptr;

    int ConditionCount() const override;
    int ModeOf(int index) const override;
    void SetModeOf(int index, int mode) override;
    void DeleteCondition(int index) override;
    void ClearConditions() override;
    QStringList ConditionTexts(int index) const override;
};
