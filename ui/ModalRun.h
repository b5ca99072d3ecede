#pragma once
// How a window shows the dialogs it opens itself. The program runs them modally; tests put
// in a driver that fills and closes the dialog without any event loop of its own.
#include <QDialog>

#include <functional>

using TRunModal = std::function<int(QDialog&)>;

inline int ExecModal(QDialog& dialog) { return dialog.exec(); }
