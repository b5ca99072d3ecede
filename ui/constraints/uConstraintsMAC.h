#pragma once
// The MAC conditions page: MAC addresses with the side of the event they stand for, shown
// with the address and computer the ARP cache and the name service give for them.
#include "ui/constraints/ConditionPage.h"

// The text of the last MAC entry added, twelve characters; the next page starts with it.
extern QString LastMACText;

class TMACConstraintsFrame : public TConditionPage {
public:
    explicit TMACConstraintsFrame(TConstraintsForm& Owner);
    ~TMACConstraintsFrame() override;

    void btnAddMACClick();
    void PhysChanged();
    // The edit's text value: the characters typed, without the dashes.
    QString MACEditValue() const;

    QLabel* StaticText1 = nullptr;
    QLineEdit* MACEdit = nullptr;
    QPushButton* btnAddMAC = nullptr;

    int ConditionCount() const override;
    int ModeOf(int index) const override;
    void SetModeOf(int index, int mode) override;
    void DeleteCondition(int index) override;
    void ClearConditions() override;
    QStringList ConditionTexts(int index) const override;
};

// Twelve hexadecimal digits into six bytes; false for anything else.
bool ParseMACText(const QString& text, TMACAddress& mac);
