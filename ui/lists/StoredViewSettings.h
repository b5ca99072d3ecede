#pragma once
// An event view's layout values as its settings group keeps them: the column set, the sort
// order and the column widths. The live and the filtered view store them alike, each under
// its own key.
#include "ui/lists/uItemsView.h"

class TRegistry;

// Reads the values at the current key; a value is taken only when it has the expected type.
void ReadViewSettings(TRegistry& reg, TItemsViewSettings& settings);
// Writes them at the current key.
void WriteViewSettings(TRegistry& reg, const TItemsViewSettings& settings);
