#pragma once
// The title panel along the top of each content view: white bold Tahoma on the
// button-shadow colour, painting its own background whatever the style does for its parent.
#include <QLabel>

QLabel* CreateFrameTitle(const QString& caption, QWidget* parent);
