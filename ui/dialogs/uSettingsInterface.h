#pragma once
// The interface page of the settings dialog: the interface font, edited in the working
// font.
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class TSettingsForm;

class TSettingsInterfaceFrame : public QWidget {
public:
    explicit TSettingsInterfaceFrame(TSettingsForm& owner);

    QLabel* TitlePanel = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* FontEdit = nullptr;
    QPushButton* btnFontSelect = nullptr;

    void btnFontSelectClick();

private:
    TSettingsForm& FOwner;
};
