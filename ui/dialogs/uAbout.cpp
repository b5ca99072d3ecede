/*
 * Builds the About box in code. At the top are the product name and a logo painted at run time;
 * below them come a version line, three link labels and a centred OK button. The texts sit in a
 * yielding scroll area, so a small screen still shows the button, and the box gets a fixed size
 * capped by the room the screen has. The labels do not open links themselves. A click hands the
 * link text to the IShellOpen given to the constructor, and FShell is a reference, so that object
 * must outlive the dialog.
 */
#include "ui/dialogs/uAbout.h"

#include "platform/ShellOpen.h"
#include "ui/ScreenFit.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

// Each of these texts is both the href and the visible text of its label.
const QString kAboutWebPage = QStringLiteral("https://www.holmbridge.example/vestrel/");
const QString kAboutSupportMail = QStringLiteral("mailto:support@holmbridge.example");
const QString kAboutLibrarySite = QStringLiteral("https://github.com/project-jedi/jvcl");

namespace {

// The logo is drawn rather than loaded: a filled rounded square with a bold letter, and the name
// beside it, on a 150 by 50 pixmap that matches Image1's fixed size.
QPixmap Logo()
{
    QPixmap logo(150, 50);
    // A transparent fill makes only the drawn shapes show over the dialog's background.
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x00, 0x80, 0x80));
    painter.drawRoundedRect(QRectF(2, 6, 38, 38), 8, 8);
    painter.setPen(Qt::white);
    QFont mark(QStringLiteral("Arial"));
    mark.setPixelSize(28);
    mark.setBold(true);
    painter.setFont(mark);
    painter.drawText(QRectF(2, 6, 38, 38), Qt::AlignCenter, QStringLiteral("V"));
    painter.setPen(QColor(0x00, 0x60, 0x60));
    QFont word(QStringLiteral("Arial"));
    word.setPixelSize(22);
    painter.setFont(word);
    painter.drawText(QRectF(46, 0, 104, 50), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Vestrel"));
    return logo;
}

QString LinkMarkup(const QString& text, const QString& link)
{
    // The prefix and the link are both HTML-escaped, so an "&" in either shows literally. The
    // result has the form "Prefix: <a href="x">x</a>".
    return text.toHtmlEscaped() + QStringLiteral("<a href=\"%1\">%2</a>").arg(link.toHtmlEscaped(), link.toHtmlEscaped());
}

} // namespace

// With these flags the window has a title bar with a system menu and a close button, and no other
// title buttons.
TfmAbout::TfmAbout(IShellOpen& shell, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FShell(shell)
{
    setObjectName(QStringLiteral("fmAbout"));
    setWindowTitle(QStringLiteral("О программе Vestrel"));
    auto* column = new QVBoxLayout(this);
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* body = new QVBoxLayout(Panel1);
    Label1 = new QLabel(QStringLiteral("Vestrel"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont title(QStringLiteral("Arial"));
    title.setBold(true);
    title.setPixelSize(19);
    Label1->setFont(title);
    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(Logo());
    Image1->setFixedSize(150, 50);
    Label3 = new QLabel(QStringLiteral("Версия 1.0.001"), Panel1);
    Label3->setObjectName(QStringLiteral("Label3"));
    auto link = [this](QLabel*& label, const char* name, const QString& text, const QString& target) {
        label = new QLabel(LinkMarkup(text, target), Panel1);
        label->setObjectName(QString::fromLatin1(name));
        label->setTextFormat(Qt::RichText);
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // With external opening off, a click only emits linkActivated, which reaches the slots
        // connected below.
        label->setOpenExternalLinks(false);
    };
    link(JvLinkLabel2, "JvLinkLabel2", QStringLiteral("Обновления продукта на сайте: "), kAboutWebPage);
    link(JvLinkLabel3, "JvLinkLabel3", QStringLiteral("Техническая поддержка продукта: "), kAboutSupportMail);
    link(JvLinkLabel4, "JvLinkLabel4", QStringLiteral("Благодарим разработчиков JVCL 3.1: "), kAboutLibrarySite);
    auto* head = new QHBoxLayout;
    head->addWidget(Label1);
    head->addStretch(1);
    head->addWidget(Image1);
    body->addLayout(head);
    body->addWidget(Label3);
    body->addWidget(JvLinkLabel2);
    body->addWidget(JvLinkLabel3);
    body->addWidget(JvLinkLabel4);
    // On a screen too small for the texts at the user's font they scroll, above the button.
    column->addWidget(new ScreenFit::TYieldingArea(Panel1, this), 1);

    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* bottom = new QHBoxLayout(Panel2);
    bottom->addStretch(1);
    btnClose = new QPushButton(QStringLiteral("OK"), Panel2);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    bottom->addWidget(btnClose);
    bottom->addStretch(1);
    column->addWidget(Panel2);
    // A fixed size: the whole box, or as much of it as the screen holds, with a few pixels
    // to spare for a frame wider than the one guessed before the box is framed (a window
    // manager that has to shrink a fixed box rounds it below its size).
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    ensurePolished();
    // The size hint is capped by the screen room minus 8 pixels. For example, a hint of 400×300
    // with 380×700 of room gives 372×692 as the bound and a size of 372×300. expandedTo keeps the
    // bound at least 1×1 when the room is under 8 pixels.
    setFixedSize(sizeHint().boundedTo((ScreenFit::Room(this, screen) - QSize(8, 8)).expandedTo(QSize(1, 1))));
    // Centred on the desktop, not over the main window as dialogs are.
    ScreenFit::Centre(this, screen);

    connect(btnClose, &QPushButton::clicked, this, &TfmAbout::btnCloseClick);
    connect(JvLinkLabel2, &QLabel::linkActivated, this, &TfmAbout::JvLinkLabel2LinkClick);
    connect(JvLinkLabel3, &QLabel::linkActivated, this, &TfmAbout::JvLinkLabel3LinkClick);
    connect(JvLinkLabel4, &QLabel::linkActivated, this, &TfmAbout::JvLinkLabel4LinkClick);
}

void TfmAbout::btnCloseClick() { accept(); }

// All three slots do the same thing; they differ only in which label they are connected to.
void TfmAbout::JvLinkLabel2LinkClick(const QString& linkText) { FShell.Open(linkText); }
void TfmAbout::JvLinkLabel3LinkClick(const QString& linkText) { FShell.Open(linkText); }
void TfmAbout::JvLinkLabel4LinkClick(const QString& linkText) { FShell.Open(linkText); }
