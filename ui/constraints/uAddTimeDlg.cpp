/*
 * Converts between TDateTime values and Qt dates and times, and runs a dialog that picks one day
 * plus a From and a To time of day. The constructor builds the pickers and gives each picker, and
 * each of its child widgets, a filter that selects the whole field on click or focus. It then
 * presets the pickers from the clock through FormCreate. The timeChanged handlers are connected
 * only after that, so presetting never triggers them. Each handler pushes To past From when From
 * is not earlier. From and To add the day's value to a time-of-day fraction.
 */
#include "ui/constraints/uAddTimeDlg.h"

#include <QDateEdit>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

QDate DayOf(TDateTime value)
{
    // Only the date parts are used; the time parts of the value are dropped.
    const TDateTimeParts parts = DecodeDateTime(value);
    return QDate(parts.Year, parts.Month, parts.Day);
}

QTime TimeOfDayOf(TDateTime value)
{
    const TDateTimeParts parts = DecodeDateTime(value);
    return QTime(parts.Hour, parts.Minute, parts.Second, parts.MilliSecond);
}

// Only the date fields are set, so the result is the day's whole value with no time of day.
TDateTime DayValue(const QDate& day)
{
    TDateTimeParts parts;
    parts.Year = day.year();
    parts.Month = day.month();
    parts.Day = day.day();
    return EncodeDateTime(parts);
}

// Gives the fraction of a day as milliseconds over milliseconds per day. For example, 06:00:00 is
// 21600000 ms, which gives 0.25.
TDateTime TimeOfDayValue(const QTime& time) { return time.msecsSinceStartOfDay() / (kSecondsPerDay * 1000.0); }

namespace {

// As the Windows date and time pickers: the field the user clicks into or moves to is
// selected whole, so the digits typed replace what it holds.
class TSelectFieldFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // Only a mouse release or a gain of focus can move the cursor into a new field, so other
        // events are passed by untouched.
        if (type == QEvent::MouseButtonRelease || type == QEvent::FocusIn) {
            QObject* target = watched;
            // The clicks land on the line edit inside the picker.
            while (target && !qobject_cast<QDateTimeEdit*>(target))
                target = target->parent();
            if (auto* picker = qobject_cast<QDateTimeEdit*>(target))
                QTimer::singleShot(0, picker, [picker] {
                    if (picker->hasFocus())
                        picker->setSelectedSection(picker->currentSection());
                });
        }
        // Always returns false, so the picker still gets every event it watches.
        return false;
    }
};

} // namespace

TAddTimeForm::TAddTimeForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AddTimeForm"));
    setWindowTitle(QStringLiteral("Временные условия"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    DatePicker = new QDateEdit(this);
    DatePicker->setObjectName(QStringLiteral("DatePicker"));
    DatePicker->setCalendarPopup(true);
    DatePicker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    TimeFromPicker = new QTimeEdit(this);
    TimeFromPicker->setObjectName(QStringLiteral("TimeFromPicker"));
    TimeToPicker = new QTimeEdit(this);
    TimeToPicker->setObjectName(QStringLiteral("TimeToPicker"));
    for (QTimeEdit* picker : {TimeFromPicker, TimeToPicker})
        picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Дата:"), this), 0, 0);
    grid->addWidget(DatePicker, 1, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("От:"), this), 2, 0);
    grid->addWidget(new QLabel(QStringLiteral("До:"), this), 2, 1);
    grid->addWidget(TimeFromPicker, 3, 0);
    grid->addWidget(TimeToPicker, 3, 1);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(line);
    layout->addLayout(buttons);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* selectField = new TSelectFieldFilter(this);
    for (QDateTimeEdit* picker : {static_cast<QDateTimeEdit*>(DatePicker), static_cast<QDateTimeEdit*>(TimeFromPicker),
             static_cast<QDateTimeEdit*>(TimeToPicker)}) {
        picker->installEventFilter(selectField);
        // Only the direct widget children that exist at this point get the filter. That includes
        // the line edit that receives the clicks.
        for (QObject* child : picker->children())
            if (child->isWidgetType())
                child->installEventFilter(selectField);
    }
    // Runs before the timeChanged connections so that the presets cannot push To around. The
    // presets block signals as well.
    FormCreate();
    connect(TimeFromPicker, &QTimeEdit::timeChanged, this, &TAddTimeForm::TimeFromPickerChange);
    connect(TimeToPicker, &QTimeEdit::timeChanged, this, &TAddTimeForm::TimeToPickerChange);
}

void TAddTimeForm::FormCreate()
{
    const TDateTime now = Now();
    PresetDate(DayOf(now));
    // To starts one minute after now, capped at kLatestTimeTo. At 10:15:20 To becomes 10:16:20; at
    // 23:59:30 the 60 s would pass the end of the day, so To takes the cap.
    const int toMs = std::min(TimeOfDayOf(now).msecsSinceStartOfDay() + 60000, kLatestTimeTo.msecsSinceStartOfDay());
    PresetTo(QTime::fromMSecsSinceStartOfDay(toMs));
    // The clock is read anew for From, as the pickers were filled one after the other.
    PresetFrom(TimeOfDayOf(Now()));
}

// From and To share the one picked day and differ only in their time-of-day fraction.
TDateTime TAddTimeForm::From() const { return DayValue(DatePicker->date()) + TimeOfDayValue(TimeFromPicker->time()); }

TDateTime TAddTimeForm::To() const { return DayValue(DatePicker->date()) + TimeOfDayValue(TimeToPicker->time()); }

void TAddTimeForm::PresetDate(const QDate& day)
{
    // Blocks the picker's change signals so that code setting a value looks like no user edit.
    const QSignalBlocker block(DatePicker);
    DatePicker->setDate(day);
}

void TAddTimeForm::PresetFrom(const QTime& time)
{
    const QSignalBlocker block(TimeFromPicker);
    TimeFromPicker->setTime(time);
}

void TAddTimeForm::PresetTo(const QTime& time)
{
    const QSignalBlocker block(TimeToPicker);
    TimeToPicker->setTime(time);
}

void TAddTimeForm::PushToAfterFrom(int stepMs)
{
    const int from = TimeFromPicker->time().msecsSinceStartOfDay();
    const int to = TimeToPicker->time().msecsSinceStartOfDay();
    // To is already later, so the user's pair is left as it is.
    if (from < to)
        return;
    // PresetTo blocks signals, so moving To here does not re-enter TimeToPickerChange. For
    // example, with From at 10:00:00 and To at 09:30:00, a From change gives To = 10:01:00.
    PresetTo(QTime::fromMSecsSinceStartOfDay(std::min(from + stepMs, kLatestTimeTo.msecsSinceStartOfDay())));
    // Repaints at once, since the value changed while the picker's signals were blocked.
    TimeToPicker->update();
}

// A change to From moves To a full minute ahead.
void TAddTimeForm::TimeFromPickerChange() { PushToAfterFrom(60000); }

// A change to To that meets or falls below From moves it to one second after From. For example,
// From 10:00:00 and To set to 09:59:00 gives 10:00:01.
void TAddTimeForm::TimeToPickerChange() { PushToAfterFrom(1000); }
