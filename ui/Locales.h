#pragma once
// The language-file scan at start-up: every entry named "Vestrel_*.loc" in the program's
// folder is reported in a box. No language file is read; the texts are those of the forms.
#include <QString>

class IMessageBox;

class TLocales {
public:
    // Scans folder (case-insensitive names, folders too) and shows one box per entry, with
    // caption as its title.
    TLocales(IMessageBox& boxes, const QString& folder, const QString& caption);
    // Nothing is ever held.
    int Count() const { return 0; }
};
