#pragma once
// A scroll bar that repaints only when what it shows changes. Every batch of new events
// changes the range of a long list's scroll bar, and Qt repaints the bar for each change,
// although past a few hundred rows the handle keeps its size and place: at the top of a
// growing list every such repaint drew the same pixels again.
#include <QRect>
#include <QScrollBar>

class QStyleOptionSlider;

class TSteadyScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

    // Everything of the bar's state that a style draws from.
    struct TLook {
        QRect Rect, Groove, Slider, AddLine, SubLine, AddPage, SubPage;
        int State = 0;
        int ActiveControls = 0;
        bool AtMinimum = false, AtMaximum = false, Empty = false;
        qint64 Palette = 0;
        int ColourGroup = 0;
        bool operator==(const TLook&) const = default;
    };

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TLook CurrentLook() const;

    TLook FPainted;
    bool FHavePainted = false;
};
