#pragma once
// A list cell's one line of text, cut with an ellipsis to its width, drawn exactly as a
// QStaticText laid out for it draws.
//
// Laying out a new text (itemizing, line breaking and shaping it) costs far more than
// drawing it, and a live list shows new texts at every repaint. Texts of simple scripts are
// therefore put together from what each character and each pair of neighbours gave when
// shaped once, in the same script: the glyph, its advance and the kerning between them.
// Whatever that cannot reproduce (other scripts, marks, ligatures, glyphs moved off their
// advance, fallback fonts) is laid out in full as before. The lists of the program share
// the shaped characters of a font.
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QStaticText>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QFontMetrics;
class TShapedCharacters;

enum class TCellTextWay : int {
    StaticText,  // every text laid out in full
    Composed,    // simple texts put together from shaped characters and pairs
};

class TCellTextPainter {
public:
    explicit TCellTextPainter(TCellTextWay way = TCellTextWay::Composed) : FWay(way) {}

    // Draws text at topLeft in the painter's pen, cut with an ellipsis to width. The painter's
    // font must be font.
    void Draw(QPainter* painter, QPointF topLeft, const QString& text, int width, const QFont& font,
        const QFontMetrics& metrics);
    // Texts drawn from shaped characters so far.
    std::uint64_t ComposedCount() const { return FComposed; }

private:
    struct TLaidOutText {
        QStaticText Text;
        int Width = -1;
    };
    // A text put together, and the same cut to the width it was last drawn in.
    // (Runs only where there is one: an empty QGlyphRun allocates too.)
    struct TComposedText {
        std::optional<QGlyphRun> Run;
        std::int32_t Width = 0;  // as the line's width, 1/64 pixel
        int CutWidth = -1;
        std::optional<QGlyphRun> CutRun;
    };

    void UseFont(const QFont& font);
    const TComposedText& Composed(const QString& text);
    // The composed text as a glyph run to draw.
    QGlyphRun Run() const;
    const QStaticText& LaidOut(const QString& text, int width, const QFont& font, const QFontMetrics& metrics);
    bool Compose(const QString& text);

    TCellTextWay FWay;
    QFont FFont;
    bool FHaveFont = false;
    std::shared_ptr<TShapedCharacters> FShapes;
    QHash<QString, TLaidOutText> FTexts;
    QHash<QString, TComposedText> FComposedTexts;
    // The composed text, kept between texts to spare allocations.
    QList<quint32> FIndexes;
    QList<QPointF> FPositions;
    std::vector<std::uint8_t> FScripts;
    std::int32_t FWidth = 0;
    std::uint64_t FComposed = 0;
};
