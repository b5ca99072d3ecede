#pragma once
// The read-only properties of one network adapter, a snapshot taken when it opens.
#include <QDialog>

#include <cstdint>

class QLineEdit;
class QPushButton;
struct TIfaceInfo;

class TAdapterDlg : public QDialog {
public:
    explicit TAdapterDlg(QWidget* parent = nullptr);
    // Esc closes with the OK result, as the close button does.
    void reject() override;

    QLineEdit* txtName = nullptr;
    QLineEdit* txtType = nullptr;
    QLineEdit* txtStatus = nullptr;
    QLineEdit* txtMAC = nullptr;
    QLineEdit* txtIP = nullptr;
    QLineEdit* txtMask = nullptr;
    QLineEdit* txtSpeed = nullptr;
    QPushButton* btnClose = nullptr;
};

// Whole bit/s below 2 Mbit/s ("1500000 bps"), else truncated Mbit/s ("10 MBPS").
QString SpeedText(std::uint64_t speed);
void FillAdapterDlg(TAdapterDlg& dialog, const TIfaceInfo& info);
