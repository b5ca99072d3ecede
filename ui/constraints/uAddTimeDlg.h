#pragma once
// The time dialog of the time conditions page: one day and a From and To time of day, To
// kept after From.
#include "platform/DateTime.h"

#include <QDate>
#include <QDialog>
#include <QTime>

class QDateEdit;
class QPushButton;
class QTimeEdit;

// The day of a date-time value (its whole part) and its time of day (the fraction).
QDate DayOf(TDateTime value);
QTime TimeOfDayOf(TDateTime value);
TDateTime DayValue(const QDate& day);
TDateTime TimeOfDayValue(const QTime& time);

// The latest time of day the To picker takes: 23:59:59 and 99 milliseconds.
inline const QTime kLatestTimeTo {23, 59, 59, 99};

class TAddTimeForm : public QDialog {
public:
    explicit TAddTimeForm(QWidget* parent = nullptr);

    // The range the pickers give: the day plus each time of day.
    TDateTime From() const;
    TDateTime To() const;
    // Sets the pickers as code does: the change handlers do not run.
    void PresetDate(const QDate& day);
    void PresetFrom(const QTime& time);
    void PresetTo(const QTime& time);

    void TimeFromPickerChange();
    void TimeToPickerChange();

    QDateEdit* DatePicker = nullptr;
    QTimeEdit* TimeFromPicker = nullptr;
    QTimeEdit* TimeToPicker = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    void FormCreate();
    // To := From's time of day + step, no later than kLatestTimeTo, when From is not
    // earlier than To.
    void PushToAfterFrom(int stepMs);
};
