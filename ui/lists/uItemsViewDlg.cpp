#include "ui/lists/uItemsViewDlg.h"

#include "platform/FreedMemory.h"
#include "platform/MessageBox.h"
#include "platform/linux_FileAccess.h"
#include "ui/FileDialogs.h"
#include "ui/ScreenFit.h"

#include <QAction>
#include <QMenu>
#include <QSaveFile>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <iterator>

namespace {

const QString kAppTitle = QStringLiteral("Vestrel");

} // namespace

TItemsViewDlg::TItemsViewDlg(QWidget* AOwner, TVestrelItemList Items, IMessageBox& Boxes)
    : QWidget(AOwner, Qt::Window), FBoxes(Boxes), FItems(std::move(Items))
{
    setObjectName(QStringLiteral("ItemsViewDlg"));
    setWindowTitle(QStringLiteral("Items View"));
    resize(696, 480);
    // Opens over the window it came from, not wherever the window manager puts new windows.
    if (AOwner) {
        const QWidget* owner = AOwner->window();
        QRect place(QPoint(), size());
        place.moveCenter(owner->frameGeometry().center());
        // Each further window a step down and right, so none hides the one before.
        int shown = 0;
        for (const TItemsViewDlg* other : owner->findChildren<TItemsViewDlg*>(QString(), Qt::FindDirectChildrenOnly))
            shown += other != this && other->isVisible();
        place.translate(24 * (shown % 8), 24 * (shown % 8));
        if (const QScreen* screen = owner->screen())
            place = ScreenFit::FitClient(place, ScreenFit::FrameOf(this), screen->availableGeometry());
        setGeometry(place);
    }
    // Nothing can show a closed window again: it goes with its events when closed, and their
    // memory with them.
    setAttribute(Qt::WA_DeleteOnClose);

    FModel = std::make_unique<TItemsModel>(FSource, FSettings);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ListLog = new TItemsListView(*FModel, this);
    layout->addWidget(ListLog);

    aSaveItems = new QAction(QStringLiteral("Save &As..."), this);
    aSaveItems->setObjectName(QStringLiteral("aSaveItems"));
    aSaveItems->setToolTip(QStringLiteral("Save As"));
    aSaveItems->setStatusTip(QStringLiteral("Saves the active file with a new name"));
    aSaveItems->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    aSaveItems->setShortcutContext(Qt::WindowShortcut);
    addAction(aSaveItems);
    connect(aSaveItems, &QAction::triggered, this, [this] {
        const QString name = AskSaveFileName ? AskSaveFileName() : QString();
        if (!name.isEmpty())
            aSaveItemsAccept(name);
    });
    AskSaveFileName = [this] { return FileDialogs::AskSaveFileName(this, QString()); };
    ListLog->ListContext()->addSeparator()->setObjectName(QStringLiteral("lcDelim1"));
    ListLog->ListContext()->addAction(aSaveItems);

    // Every rebuild of the columns starts from the fixed widths: dragged and aligned widths
    // are not kept.
    connect(FModel.get(), &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        const TItemsViewSettings defaults;
        std::copy(std::begin(defaults.ColumnWidths), std::end(defaults.ColumnWidths), std::begin(FSettings.ColumnWidths));
        FSettings.ChosenWidths = 0;
    });
    ListLog->BuildColumns();
}

TItemsViewDlg::~TItemsViewDlg()
{
    // The list goes before the model it shows, the model before the events.
    delete ListLog;
    ListLog = nullptr;
    FModel.reset();
    // A find on a large journal leaves many events here: their memory goes back to the
    // system with the window, not only to the heap.
    FItems.clear();
    FItems.shrink_to_fit();
    ReturnFreedMemory();
}

TItemsViewDlg* TItemsViewDlg::CreateWithItems(QWidget* AOwner, TVestrelItemList Items, IMessageBox& Boxes)
{
    return new TItemsViewDlg(AOwner, std::move(Items), Boxes);
}

const TVestrelItem& TItemsViewDlg::RowToItem(int Row) const
{
    return GetItem(FModel->RowToItemIndex(Row));
}

bool TItemsViewDlg::aSaveItemsAccept(const QString& FileName)
{
    if (FileDialogs::RefuseSaveOver(FBoxes, FileName))
        return false;
    // Written beside the old file and renamed over it, so a failed save leaves it whole.
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly)) {
        FBoxes.Show(QStringLiteral("Cannot create \"%1\": %2").arg(FileName, file.errorString()), kAppTitle,
            TMsgButtons::Ok, TMsgIcon::Error);
        return false;
    }
    try {
        const int rows = FModel->rowCount();
        for (int r = 0; r < rows; ++r)
            RowToItem(r).SaveToStream(file);
    } catch (const std::exception& e) {
        file.cancelWriting();
        FBoxes.Show(QStringLiteral("Cannot write \"%1\": %2").arg(FileName, QString::fromLocal8Bit(e.what())),
            kAppTitle, TMsgButtons::Ok, TMsgIcon::Error);
        return false;
    }
    if (!CommitWholeFile(file)) {
        FBoxes.Show(QStringLiteral("Cannot write \"%1\": %2").arg(FileName, file.errorString()), kAppTitle,
            TMsgButtons::Ok, TMsgIcon::Error);
        return false;
    }
    if (OnSaved)
        OnSaved();
    return true;
}
