#include "support/ItemListSource.h"
#include "support/ItemsListLayoutSeam.h"
#include "ui/lists/CellText.h"
#include "ui/lists/uItemsView.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

const char* const kTexts[] = {
    "28.12.2026 23:58:58", "12/28/26 11:58:58 PM", "02.01.2026", "0:00:00", "10.99.0.1", "00-1A-2B-3C-4D-5E",
    "Create directory", "\\\\10.99.0.1\\share\\folder123", "\\\\SERVER7\\Документы\\file42.txt",
    "Отчёты за 2026 год", "Ελληνικά γράμματα", "AVATAR To Yo Wa Te LT", "office affine fifty ffl",
    "file?.txt", "???", "?", "a", " leading space", "trailing space ", "two  spaces", "tab\there",
    "مرحبا بالعالم", "שלום", "文件夹", "e\u0301te\u0301", "smile \xF0\x9F\x98\x80", "soft\xC2\xADhyphen",
    "\\\\fileserver.example.local\\departments\\accounting\\2026\\quarterly reports\\summary.xlsx",
    "Очень длинное имя папки, которое не помещается в колонку целиком",
    "mixed латиница and кириллица 123", "nbsp\xC2\xA0inside", "Staff", "leaf", "gulf", "Tyf", "",
};

QImage Drawn(TCellTextPainter& cell, const QFont& font, const QString& text, int width)
{
    QImage image(width + 40, QFontMetrics(font).height() + 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(20, 30, 120));
    painter.setFont(font);
    cell.Draw(&painter, QPointF(3, 5), text, width, font, QFontMetrics(font));
    painter.end();
    return image;
}

QFont Font(const char* family, int points, bool bold = false, bool italic = false)
{
    QFont font(QString::fromLatin1(family), points);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

} // namespace

// Every text, in several fonts and cut or not, comes out in the same pixels whether it was
// laid out in full or put together from shaped characters.
TEST(CellTextTest, ComposedTextsDrawTheSamePixelsAsLaidOutOnes)
{
    const QFont fonts[] = {QApplication::font(), Font("DejaVu Sans", 10, true), Font("DejaVu Serif", 11),
        Font("DejaVu Sans Mono", 9), Font("Nimbus Sans", 9, false, true), Font("C059", 12), Font("Nimbus Roman", 14),
        Font("URW Gothic", 10), Font("DejaVu Serif", 10, false, true), Font("C059", 10, true, true), Font("DejaVu Sans", 30)};
    TCellTextPainter laidOut(TCellTextWay::StaticText), composed;
    for (const QFont& font : fonts) {
        const QFontMetrics metrics(font);
        for (const char* utf8 : kTexts) {
            const QString text = QString::fromUtf8(utf8);
            // Around the sum of the advances and around the line's width, which takes in how
            // far the last glyph reaches past its advance.
            const int advance = metrics.horizontalAdvance(text);
            QTextLayout layout(text, font);
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const qreal line = layout.lineAt(0).naturalTextWidth();
            for (int width : {advance - 1, advance, advance + 1, int(std::floor(line)) - 1, int(std::floor(line)),
                     int(std::ceil(line)), 60, 1000}) {
                if (width < 0)
                    continue;
                // Twice: the second time from what the first shaped and kept.
                for (int pass = 0; pass < 2; ++pass)
                    EXPECT_EQ(Drawn(composed, font, text, width), Drawn(laidOut, font, text, width))
                        << font.family().toStdString() << ' ' << font.pointSize() << " \"" << utf8 << "\" in " << width;
            }
        }
    }
    EXPECT_EQ(laidOut.ComposedCount(), 0u);
    EXPECT_GT(composed.ComposedCount(), 100u) << "the simple texts were put together";
}

// The simple texts of a live list are the ones put together: times, addresses, actions and
// plain paths.
TEST(CellTextTest, ListTextsArePutTogether)
{
    const QFont font = QApplication::font();
    TCellTextPainter cell;
    for (const char* utf8 : {"28.12.2026 23:58:58", "10.99.0.1", "Create directory", "\\\\10.99.0.1\\share\\folder123",
             "Отчёты за 2026 год"}) {
        const std::uint64_t before = cell.ComposedCount();
        Drawn(cell, font, QString::fromUtf8(utf8), 1000);
        EXPECT_EQ(cell.ComposedCount(), before + 1) << utf8;
    }
    for (const char* utf8 : {"مرحبا", "e\u0301", "tab\there", "trailing "}) {
        const std::uint64_t before = cell.ComposedCount();
        Drawn(cell, font, QString::fromUtf8(utf8), 1000);
        EXPECT_EQ(cell.ComposedCount(), before) << utf8;
    }
}

// The shown list, painted with each way, gives the same picture: rows, selection, the
// failure mark and texts cut at the column edge.
TEST(CellTextTest, ShownListLooksTheSameEitherWay)
{
    TTestItemList source;
    const char* resources[] = {"\\\\10.99.0.1\\share\\folder1", "\\\\SRV\\Документы\\Отчёт.docx", "\\\\SRV\\a?b",
        "\\\\fileserver.example.local\\departments\\accounting\\2026\\quarterly reports\\summary.xlsx", "",
        "\\\\SRV\\office\\affine", "\\\\SRV\\שלום"};
    for (int i = 0; i < 40; ++i)
        source.Items.push_back(MakeTestItem({i * 1.25, 0x0A630002u + unsigned(i % 3), 0x0A630001u, TItemAction(i % 5),
            resources[i % 7], i % 4 == 0}));
    TItemsViewSettings settings;
    TItemsModel model(source, settings);
    TItemsListView view(model);
    view.resize(900, 500);
    view.show();
    view.BuildColumns();
    view.setCurrentIndex(model.index(2, 0));
    QCoreApplication::processEvents();
    TItemsListLayoutSeam::UseCellTextWay(view, TCellTextWay::StaticText);
    const QImage laidOut = view.viewport()->grab().toImage();
    TItemsListLayoutSeam::UseCellTextWay(view, TCellTextWay::Composed);
    const QImage composed = view.viewport()->grab().toImage();
    EXPECT_EQ(composed, laidOut);
}
