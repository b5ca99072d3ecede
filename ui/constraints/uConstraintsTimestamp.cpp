/*
 * Runs the time conditions page. Each condition in the working copy is a From and To date-time
 * with an include or exclude flag, shown as three columns: date, start time and end time. New
 * ranges come from TAddTimeForm. "Обновить..." reopens that dialog preset with the selected row's
 * values and writes the result back into that same row. On update, the form is marked modified
 * only when an end actually moved.
 */
#include "ui/constraints/uConstraintsTimestamp.h"

#include "filtering/uItemConstraints.h"
#include "ui/constraints/uAddTimeDlg.h"

#include <QPushButton>

#include <cmath>

namespace {

// Ends of a range that moved by less than this count as unchanged.
constexpr double kOneMillisecond = 1.0 / (kSecondsPerDay * 1000.0);

TConditionPage::TModes TimeModes()
{
    return {{QStringLiteral("Включение"), QStringLiteral("Исключение")},
        {ModeIcon(TModeImage::TriangleRight), ModeIcon(TModeImage::Cross)}};
}

} // namespace

QWidget* CreateTimestampPage(TConstraintsForm& Owner) { return new TTimestampConstraintsFrame(Owner); }

TTimestampConstraintsFrame::TTimestampConstraintsFrame(TConstraintsForm& Owner)
    : TConditionPage(Owner, QStringLiteral("Дата/Время Ограничения"),
          {QStringLiteral("Дата"), QStringLiteral("От"), QStringLiteral("До")}, {90, 70, 70}, TimeModes())
{
    setObjectName(QStringLiteral("TimestampConstraintsFrame"));
    btnAdd = new QPushButton(QStringLiteral("Добавить..."), this);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnUpdate = new QPushButton(QStringLiteral("Обновить..."), this);
    btnUpdate->setObjectName(QStringLiteral("btnUpdate"));
    AddButton(btnAdd);
    AddButton(btnUpdate, true);
    // The columns are sized to sample texts of the shape the cut-up date and time strings take.
    FitColumn(0, QStringLiteral("00.00.0000"));
    FitColumn(1, QStringLiteral("00:00:00"));
    FitColumn(2, QStringLiteral("00:00:00"));
    connect(btnAdd, &QPushButton::clicked, this, &TTimestampConstraintsFrame::btnAddClick);
    connect(btnUpdate, &QPushButton::clicked, this, &TTimestampConstraintsFrame::btnUpdateClick);
    UpdateList();
}

int TTimestampConstraintsFrame::ConditionCount() const { return ConstraintsForm().Working().TimeCount(); }

int TTimestampConstraintsFrame::ModeOf(int index) const { return ConstraintsForm().Working().GetTime(index)->Exclude ? 1 : 0; }

void TTimestampConstraintsFrame::SetModeOf(int index, int mode) { ConstraintsForm().Working().GetTime(index)->Exclude = mode == 1; }

void TTimestampConstraintsFrame::DeleteCondition(int index) { ConstraintsForm().Working().DeleteTime(index); }

void TTimestampConstraintsFrame::ClearConditions() { ConstraintsForm().Working().ClearTimes(); }

QStringList TTimestampConstraintsFrame::ConditionTexts(int index) const
{
    const TTimeCondition* condition = ConstraintsForm().Working().GetTime(index);
    // The formatted texts are cut by fixed position: characters 0 to 9 give the date and 11 to 18
    // give the time. To's date is not shown, only its time.
    const QString from = FormatLogDateTime(condition->From);
    const QString to = FormatLogDateTime(condition->To);
    return {from.left(10), from.mid(11, 8), to.mid(11, 8)};
}

void TTimestampConstraintsFrame::btnAddClick()
{
    TAddTimeForm dialog;
    // A cancelled dialog adds nothing.
    if (ConstraintsForm().ExecModal(dialog) != QDialog::Accepted)
        return;
    TTimeCondition condition;
    condition.Exclude = false;
    condition.From = dialog.From();
    condition.To = dialog.To();
    ConstraintsForm().Working().AddTime(condition);
    ConstraintsForm().SetModified();
    UpdateList();
}

void TTimestampConstraintsFrame::btnUpdateClick()
{
    const int row = SelectedRow();
    // With no selection (-1), or a row beyond the list, nothing happens.
    if (row < 0 || row >= ConditionCount())
        return;
    TAddTimeForm dialog;
    TTimeCondition* condition = ConstraintsForm().Working().GetTime(row);
    const TDateTime oldFrom = condition->From;
    const TDateTime oldTo = condition->To;
    // Only From's day is preset; To contributes only its time of day.
    dialog.PresetDate(DayOf(oldFrom));
    dialog.PresetTo(TimeOfDayOf(oldTo));
    dialog.PresetFrom(TimeOfDayOf(oldFrom));
    if (ConstraintsForm().ExecModal(dialog) != QDialog::Accepted)
        return;
    // The pointer is fetched again: the list cannot change while the dialog is up, but
    // nothing is lost by not relying on it.
    condition = ConstraintsForm().Working().GetTime(row);
    condition->From = dialog.From();
    condition->To = dialog.To();
    // Both ends are written back in any case, but only a move of about a millisecond or more marks
    // the form modified and repaints the list. The 0.999 factor lets an exact one-millisecond move
    // count despite floating-point rounding. For example, a To moved from 10:00:00.000 to
    // 10:00:00.0004 leaves the form unmodified.
    if (std::fabs(condition->From - oldFrom) >= kOneMillisecond * 0.999
        || std::fabs(condition->To - oldTo) >= kOneMillisecond * 0.999) {
        ConstraintsForm().SetModified();
        RepaintList();
    }
}
