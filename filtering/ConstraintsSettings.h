#pragma once
// A constraint set kept with the settings of the feature that owns it: the subkey
// "Constraints" of its settings group, holding
//   "Actions"=dword:...      one bit per action, as TItemActions
//   "Time0"="1;46000.5;46000.75"   exclude flag; from and to as day numbers
//   "IP0"="S;10.0.0.1"             S compares the source, D the destination
//   "MAC0"="D;00-1A-2B-3C-4D-5E"
//   "Resource0"="0;*.doc;*.xls"    exclude flag, then the masks as typed
// numbered from 0 in each list. A group without the subkey (written before conditions were
// kept) leaves the set as it is. Reading takes every numbered value in the order of the
// numbers, gaps or not.
#include "filtering/uItemConstraints.h"

#include <QString>
#include <QStringView>

class TRegistry;

QString TimeConditionText(const TTimeCondition& condition);
QString IPConditionText(const TIPCondition& condition);
QString MACConditionText(const TMACCondition& condition);
QString ResourceConditionText(const TResourceCondition& condition);
// Each reads what the one above writes; false (and the condition untouched) for any other
// text.
bool ParseTimeCondition(QStringView text, TTimeCondition& condition);
bool ParseIPCondition(QStringView text, TIPCondition& condition);
bool ParseMACCondition(QStringView text, TMACCondition& condition);
bool ParseResourceCondition(QStringView text, TResourceCondition& condition);

// Reads the subkey "Constraints" of the registry's current key into constraints, which it
// replaces. A value that cannot be read is left out and noted (TRegistry::NoteUnreadable),
// and so is anything else in the subkey, which a save would not keep; false then, and also
// when the store could not take all of the subkey's stored form (TRegistry::KeyPartlyRead),
// true otherwise. Without the subkey nothing changes. The registry stays at the key it was
// at.
bool LoadStoredConstraints(TRegistry& reg, TItemConstraints& constraints);
// Whether the two sets are stored alike (the same conditions, in the same order).
bool SameStoredConstraints(const TItemConstraints& a, const TItemConstraints& b);
// Writes the subkey anew; the registry stays at the key it was at.
void SaveStoredConstraints(TRegistry& reg, const TItemConstraints& constraints);
