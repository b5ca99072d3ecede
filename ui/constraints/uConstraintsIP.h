#pragma once
// The address conditions page: addresses typed in or taken from a known computer, each
// compared with the event's source or destination.
#include "ui/constraints/ConditionPage.h"

class TIPConstraintsFrame : public TConditionPage {
public:
    explicit TIPConstraintsFrame(TConstraintsForm& Owner);

    void btnAddIPClick();
    void btnAddClick();

    QPushButton* btnAdd = nullptr;
    QLabel* StaticText1 = nullptr;
    TIPAddressEdit* IPAddress = nullptr;
    QPushButton* btnAddIP = nullptr;

    int ConditionCount() const override;
    int ModeOf(int index) const override;
    void SetModeOf(int index, int mode) override;
    void DeleteCondition(int index) override;
    void ClearConditions() override;
    QStringList ConditionTexts(int index) const override;
};
