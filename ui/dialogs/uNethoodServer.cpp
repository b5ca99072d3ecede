/*
 * Builds the read-only properties window of a neighbourhood server: three labelled edits in one
 * column, then a right-aligned Close button that accepts the dialog. The edits start empty and are
 * reached through the public pointers.
 */
#include "ui/dialogs/uNethoodServer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Adds a caption and, under it, a read-only edit, both owned by owner. The edit's base colour is
// taken from the button colour so it reads as not editable, while its text can still be selected.
QLineEdit* AddField(QVBoxLayout* layout, QWidget* owner, const char* objectName, const QString& label)
{
    layout->addWidget(new QLabel(label, owner));
    auto* edit = new QLineEdit(owner);
    edit->setObjectName(QString::fromLatin1(objectName));
    edit->setReadOnly(true);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    edit->setPalette(palette);
    layout->addWidget(edit);
    return edit;
}

} // namespace

TNethoodServerForm::TNethoodServerForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("NethoodServerForm"));
    setWindowTitle(QStringLiteral("Свойства компьтера"));
    auto* layout = new QVBoxLayout(this);
    Hostname = AddField(layout, this, "Hostname", QStringLiteral("Хост имя:"));
    IPAddress = AddField(layout, this, "IPAddress", QStringLiteral("IP адрес:"));
    MAC = AddField(layout, this, "MAC", QStringLiteral("MAC:"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Button1 = new QPushButton(QStringLiteral("Close"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // Enter closes the dialog through this button.
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(Button1);
    layout->addLayout(buttons);
    setMinimumWidth(260);
}
