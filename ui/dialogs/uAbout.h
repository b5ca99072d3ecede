#pragma once
// The About box: name, version, logo and three links opened by the desktop.
#include <QDialog>

class IShellOpen;
class QLabel;
class QPushButton;
class QWidget;

class TfmAbout : public QDialog {
public:
    explicit TfmAbout(IShellOpen& shell, QWidget* parent = nullptr);

    QWidget* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* JvLinkLabel2 = nullptr;
    QLabel* JvLinkLabel3 = nullptr;
    QLabel* JvLinkLabel4 = nullptr;
    QWidget* Panel2 = nullptr;
    QPushButton* btnClose = nullptr;

    void btnCloseClick();
    // Each opens the clicked link's text; a failure leaves the box as it is.
    void JvLinkLabel2LinkClick(const QString& linkText);
    void JvLinkLabel3LinkClick(const QString& linkText);
    void JvLinkLabel4LinkClick(const QString& linkText);

private:
    IShellOpen& FShell;
};

// The link texts the box shows.
extern const QString kAboutWebPage;
extern const QString kAboutSupportMail;
extern const QString kAboutLibrarySite;
