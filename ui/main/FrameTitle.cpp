/*
 * Makes a label 32 pixels high in bold 19-pixel Tahoma, white on the parent's Dark palette colour;
 * autoFillBackground makes it paint that colour itself. The parent must not be null, since its
 * palette is read.
 */
#include "ui/main/FrameTitle.h"

QLabel* CreateFrameTitle(const QString& caption, QWidget* parent)
{
    auto* title = new QLabel(caption, parent);
    title->setObjectName(QStringLiteral("FrameTitle"));
    title->setAutoFillBackground(true);
    title->setFixedHeight(32);
    QFont font(QStringLiteral("Tahoma"));
    font.setBold(true);
    font.setPixelSize(19);
    title->setFont(font);
    QPalette palette = title->palette();
    palette.setColor(QPalette::Window, parent->palette().color(QPalette::Dark));
    palette.setColor(QPalette::WindowText, Qt::white);
    title->setPalette(palette);
    title->setContentsMargins(6, 2, 6, 2);
    return title;
}
