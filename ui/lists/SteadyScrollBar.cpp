#include "ui/lists/SteadyScrollBar.h"

#include <QPaintEvent>
#include <QStyle>
#include <QStyleOptionSlider>

TSteadyScrollBar::TLook TSteadyScrollBar::CurrentLook() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const auto rectOf = [&](QStyle::SubControl control) {
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
    };
    TLook look;
    look.Rect = option.rect;
    look.Groove = rectOf(QStyle::SC_ScrollBarGroove);
    look.Slider = rectOf(QStyle::SC_ScrollBarSlider);
    look.AddLine = rectOf(QStyle::SC_ScrollBarAddLine);
    look.SubLine = rectOf(QStyle::SC_ScrollBarSubLine);
    look.AddPage = rectOf(QStyle::SC_ScrollBarAddPage);
    look.SubPage = rectOf(QStyle::SC_ScrollBarSubPage);
    look.State = int(option.state);
    look.ActiveControls = int(option.activeSubControls);
    // Styles grey out the arrow that can go no further.
    look.AtMinimum = option.sliderValue == option.minimum || option.sliderPosition == option.minimum;
    look.AtMaximum = option.sliderValue == option.maximum || option.sliderPosition == option.maximum;
    look.Empty = option.minimum == option.maximum;
    // The option's copy of the palette is a new one each time; the bar's own tells a change.
    look.Palette = palette().cacheKey();
    look.ColourGroup = int(option.palette.currentColorGroup());
    return look;
}

void TSteadyScrollBar::sliderChange(SliderChange change)
{
    // A bar that fades in and out animates on every change; a painted bar that would look
    // the same needs no repaint.
    if (FHavePainted && isVisible() && !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)
        && CurrentLook() == FPainted)
        return;
    QScrollBar::sliderChange(change);
}

void TSteadyScrollBar::paintEvent(QPaintEvent* event)
{
    QScrollBar::paintEvent(event);
    FPainted = CurrentLook();
    FHavePainted = true;
}
