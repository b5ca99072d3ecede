// The event list's scroll bar repaints only when what it shows changes: a range that grows
// under a handle that keeps its size and place costs no repaint, and whatever the bar
// skipped, the screen always shows what a fresh paint of the bar gives.
#include "support/ItemListSource.h"
#include "ui/lists/SteadyScrollBar.h"
#include "ui/lists/uItemsView.h"

#include <QApplication>
#include <QBackingStore>
#include <QHeaderView>
#include <QProcess>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

// What the window's pixels hold where a widget lies, in the screen's pixels (at a
// fractional scale the widget's edges may share a pixel with its neighbours).
QImage Shown(QWidget& window, QWidget& widget)
{
    const QImage* store = dynamic_cast<QImage*>(window.backingStore()->paintDevice());
    if (!store)
        return {};
    const qreal ratio = store->devicePixelRatio();
    const QRectF place(QPointF(widget.mapTo(&window, QPoint(0, 0))) * ratio, QSizeF(widget.size()) * ratio);
    return Opaque(store->copy(place.toAlignedRect()));
}

// The bar as the screen shows it, and as a paint of it now, in its place, draws it.
void ExpectTheScreenShowsTheBarAsItIs(QWidget& window, QScrollBar& bar, const std::string& step)
{
    const QImage shown = Shown(window, bar);
    bar.repaint();
    const QImage fresh = Shown(window, bar);
    ASSERT_FALSE(shown.isNull()) << step;
    EXPECT_TRUE(shown == fresh) << step << ": the screen shows a bar a paint of it now would not draw";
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
    void Append(int count)
    {
        for (int i = 0; i < count; ++i)
            Items.push_back(MakeTestItem({Count() * 1.5, 0x0A000001u + IP4(Count() % 50), 0x0A000002u,
                TItemAction::Open, "\\\\SERVER\\share\\file.txt", Count() % 7 == 3}));
    }
    std::vector<std::unique_ptr<TVestrelItem>> Items;
};

// An event list's bar through what a user does to the list, in several fonts: what the
// screen shows of the bar is always what a paint of it now draws. Run at the scale of this
// process, and by the test below at other scales.
TEST(SteadyScrollBarScreen, TheScreenShowsWhatAFreshPaintOfTheBarDraws)
{
    const QFont original = QApplication::font();
    for (const int points : {7, 9, 13, 20}) {
        SCOPED_TRACE(testing::Message() << points << " pt, device pixel ratio " << qApp->devicePixelRatio());
        QFont font = original;
        font.setPointSize(points);
        QApplication::setFont(font);
        TBarSource source;
        source.Append(200);
        TItemsViewSettings settings;
        TItemsModel model(source, settings);
        TItemsListView view(model);
        QScrollBar& bar = *view.verticalScrollBar();
        // Fifteen rows and a half in view: sixteen rows overflow the list by one.
        const int rowHeight = view.verticalHeader()->defaultSectionSize();
        view.resize(560, view.horizontalHeader()->sizeHint().height() + 15 * rowHeight + rowHeight / 2
                + 2 * view.frameWidth() + view.horizontalScrollBar()->sizeHint().height());
        view.show();
        view.BuildColumns();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        view.setFocus();
        const auto step = [&](const char* name, const std::function<void()>& act) {
            act();
            // The delayed layout, then the paints it asks for.
            for (int round = 0; round < 3; ++round)
                QApplication::processEvents();
            ExpectTheScreenShowsTheBarAsItIs(view, bar, name);
        };
        step("200 rows", [] {});
        step("scrolled 60 rows down", [&] { bar.setValue(60); });
        step("emptied, then 16 rows", [&] {
            model.ItemsCleared();
            source.Items.clear();
            source.Append(16);
            model.ItemsAdded(0, 15);
        });
        ASSERT_GT(bar.maximum(), 0) << "the 16 rows overflow the list";
        // The handle (drawn lighter than its groove) fills nearly all the groove, from the
        // end the list shows.
        const auto expectTheHandleAt = [&](bool top) {
            QStyleOptionSlider option;
            option.initFrom(&bar);
            option.orientation = bar.orientation();
            option.minimum = bar.minimum();
            option.maximum = bar.maximum();
            option.sliderPosition = option.sliderValue = bar.value();
            option.pageStep = bar.pageStep();
            option.singleStep = bar.singleStep();
            const auto height = [&](QStyle::SubControl part) {
                return std::max(0, bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, part, &bar).height());
            };
            const int handle = height(QStyle::SC_ScrollBarSlider);
            const int above = height(QStyle::SC_ScrollBarSubPage);
            const int below = height(QStyle::SC_ScrollBarAddPage);
            EXPECT_EQ(top ? above : below, 0) << "no groove " << (top ? "above" : "below") << " the handle; value " << bar.value() << " of " << bar.minimum() << ".." << bar.maximum() << " page " << bar.pageStep() << " handle " << handle << " above " << above;
            EXPECT_GT(handle, (handle + above + below) * 3 / 4);
            EXPECT_EQ(view.rowAt(top ? 0 : view.viewport()->height() - 1), top ? 0 : 15);
        };
        expectTheHandleAt(true);
        step("Ctrl+End", [&] { QTest::keyClick(view.windowHandle(), Qt::Key_End, Qt::ControlModifier); });
        expectTheHandleAt(false);
        step("Ctrl+Home", [&] { QTest::keyClick(view.windowHandle(), Qt::Key_Home, Qt::ControlModifier); });
        expectTheHandleAt(true);
        for (int batch = 0; batch < 6; ++batch)
            step("new events", [&] {
                source.Append(batch * 7 + 1);
                model.ItemsAdded(source.Count() - (batch * 7 + 1), source.Count() - 1);
            });
        step("End", [&] { QTest::keyClick(view.windowHandle(), Qt::Key_End); });
        step("new events at the end", [&] {
            source.Append(40);
            model.ItemsAdded(source.Count() - 40, source.Count() - 1);
        });
        step("PageUp", [&] { QTest::keyClick(view.windowHandle(), Qt::Key_PageUp); });
        step("a taller list", [&] { view.resize(view.width(), view.height() + 37); });
        step("a larger font in the list", [&] {
            QFont larger = font;
            larger.setPointSize(points + 5);
            view.setFont(larger);
            view.verticalHeader()->setDefaultSectionSize(QFontMetrics(larger).height() + 4);
        });
        step("emptied", [&] {
            model.ItemsCleared();
            source.Items.clear();
        });
        step("3 rows", [&] {
            source.Append(3);
            model.ItemsAdded(0, 2);
        });
    }
    QApplication::setFont(original);
}

// The same at other scales of the screen: whole, fractional, and the font resolution of
// 200 dots per inch, each in a test program of its own started with that scale.
TEST(SteadyScrollBarScreen, AndSoAtOtherScales)
{
    if (qEnvironmentVariableIsSet("VESTREL_BAR_SCALE"))
        GTEST_SKIP() << "a run at one scale";
    const struct {
        const char* Variable;
        const char* Value;
    } scales[] = {{"QT_SCALE_FACTOR", "2"}, {"QT_SCALE_FACTOR", "1.5"}, {"QT_SCALE_FACTOR", "1.25"}, {"QT_FONT_DPI", "200"}};
    for (const auto& scale : scales) {
        SCOPED_TRACE(testing::Message() << scale.Variable << '=' << scale.Value);
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(scale.Variable), QString::fromLatin1(scale.Value));
        env.insert(QStringLiteral("VESTREL_BAR_SCALE"), QStringLiteral("1"));
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=SteadyScrollBarScreen.TheScreenShowsWhatAFreshPaintOfTheBarDraws")});
        ASSERT_TRUE(run.waitForFinished(120000));
        const QByteArray output = run.readAll();
        EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    }
}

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
