// The event list's scroll bar repaints only when what it shows changes: a range that grows
// under a handle that keeps its size and place costs no repaint, and whatever the bar
// skipped, the screen always shows what a fresh paint of the bar gives.
#include "support/ItemListSource.h"
#include "ui/lists/SteadyScrollBar.h"
#include "ui/lists/uItemsView.h"

#include <QApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct TPaintCounter : QObject {
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++Paints;
        return false;
    }
    int Paints = 0;
};

QImage Opaque(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

// The bar as the screen shows it, and as a paint of it now would draw it.
void ExpectTheScreenShowsTheBarAsItIs(QWidget& window, QScrollBar& bar, const std::string& step)
{
    const QPoint at = bar.mapTo(&window, QPoint(0, 0));
    const QImage shown = Opaque(QGuiApplication::primaryScreen()
                                    ->grabWindow(window.winId(), at.x(), at.y(), bar.width(), bar.height())
                                    .toImage());
    const QImage fresh = Opaque(bar.grab().toImage());
    ASSERT_FALSE(shown.isNull()) << step;
    EXPECT_EQ(shown, fresh) << step;
}

// A list's bar: the range grows by a batch of rows at a time, the page stays.
struct TBarCase {
    const char* Name;
    int StartRange;
    bool AtTheEnd;
    bool Repaints;  // the handle moves or changes size
};

class SteadyScrollBarTest : public ::testing::TestWithParam<TBarCase> {};

TEST_P(SteadyScrollBarTest, AGrowingRangeRepaintsTheBarOnlyWhenItsLookChanges)
{
    const TBarCase& c = GetParam();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new TSteadyScrollBar(Qt::Vertical, &window);
    layout->addWidget(bar);
    bar->setRange(0, c.StartRange);
    bar->setPageStep(20);
    bar->setValue(c.AtTheEnd ? c.StartRange : 0);
    window.resize(40, 400);
    window.show();
    QApplication::processEvents();
    ExpectTheScreenShowsTheBarAsItIs(window, *bar, "before");

    TPaintCounter paints;
    bar->installEventFilter(&paints);
    for (int batch = 1; batch <= 3; ++batch) {
        bar->setRange(0, c.StartRange + 30 * batch);
        bar->setPageStep(20);
        QApplication::processEvents();
    }
    bar->removeEventFilter(&paints);
    if (c.Repaints)
        EXPECT_GT(paints.Paints, 0);
    else
        EXPECT_EQ(paints.Paints, 0);
    ExpectTheScreenShowsTheBarAsItIs(window, *bar, "after the batches");

    // A step by the user moves the handle of any bar, and shows.
    paints.Paints = 0;
    bar->installEventFilter(&paints);
    bar->triggerAction(c.AtTheEnd ? QAbstractSlider::SliderPageStepSub : QAbstractSlider::SliderPageStepAdd);
    QApplication::processEvents();
    bar->removeEventFilter(&paints);
    EXPECT_GT(paints.Paints, 0);
    ExpectTheScreenShowsTheBarAsItIs(window, *bar, "after a page step");
}

INSTANTIATE_TEST_SUITE_P(Bars, SteadyScrollBarTest,
    ::testing::Values(TBarCase {"LongListAtTheTop", 5000, false, false},
        TBarCase {"ShortListWhoseHandleShrinks", 20, false, true},
        TBarCase {"LongListAtTheEnd", 5000, true, true}),
    [](const ::testing::TestParamInfo<TBarCase>& info) { return std::string(info.param.Name); });

class TBarSource : public IItemSource {
public:
    int Count() const override { return int(Items.size()); }
    const TVestrelItem& GetItem(int index) const override { return *Items.at(std::size_t(index)); }
    std::vector<std::unique_ptr<TVestrelItem>> Items;
};

// The event lists scroll with such a bar.
TEST(SteadyScrollBar, EventListsScrollWithIt)
{
    TBarSource source;
    TItemsViewSettings settings;
    TItemsModel model(source, settings);
    TItemsListView view(model);
    EXPECT_NE(dynamic_cast<TSteadyScrollBar*>(view.verticalScrollBar()), nullptr);
}

} // namespace
