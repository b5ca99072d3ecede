#pragma once
// The stand-alone event window: a fixed set of events of its own (a find's results or a
// file opened in a new window), listed newest first unless sorted, with its own columns
// and sort order, none of them stored, and saving of its rows in the order shown.
#include "capture/VestrelItem.h"
#include "ui/lists/uItemsView.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class IMessageBox;
class QAction;

// An owning list of events, oldest (lowest index) first.
using TVestrelItemList = std::vector<std::unique_ptr<TVestrelItem>>;

class TItemsViewDlg : public QWidget {
    Q_OBJECT
public:
    // Takes the items; the window is a top-level window of AOwner and goes with it at the
    // latest. Boxes tells a failed save.
    TItemsViewDlg(QWidget* AOwner, TVestrelItemList Items, IMessageBox& Boxes);
    ~TItemsViewDlg() override;

    // Creates the window on Items; the caller shows it and may set its caption.
    static TItemsViewDlg* CreateWithItems(QWidget* AOwner, TVestrelItemList Items, IMessageBox& Boxes);

    int Count() const { return int(FItems.size()); }
    const TVestrelItem& GetItem(int Index) const { return *FItems.at(std::size_t(Index)); }
    // The event shown in display row Row.
    const TVestrelItem& RowToItem(int Row) const;

    // Writes the rows, top to bottom, to FileName; an existing file is replaced only once
    // every line is written. A failure is told in a box; false then.
    bool aSaveItemsAccept(const QString& FileName);

    // The save dialog; an empty name when the user cancelled.
    std::function<QString()> AskSaveFileName;
    // After a file was written (it may have replaced a file a log writes to).
    std::function<void()> OnSaved;

    TItemsModel& Model() { return *FModel; }
    TItemsListView* ListLog = nullptr;
    QAction* aSaveItems = nullptr;

private:
    class TOwnItems : public IItemSource {
    public:
        explicit TOwnItems(const TItemsViewDlg& dlg) : FDlg(dlg) {}
        int Count() const override { return FDlg.Count(); }
        const TVestrelItem& GetItem(int index) const override { return FDlg.GetItem(index); }

    private:
        const TItemsViewDlg& FDlg;
    };

    IMessageBox& FBoxes;
    TVestrelItemList FItems;
    TOwnItems FSource {*this};
    // Columns and sort order of this window alone; widths always start from the defaults.
    TItemsViewSettings FSettings;
    std::unique_ptr<TItemsModel> FModel;
};
