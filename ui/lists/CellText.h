#pragma once
// A list cell's one line of text, cut with an ellipsis to its width, drawn exactly as a
// QStaticText laid out for it draws.
//
// Laying out a new text (itemizing, line breaking and shaping it) costs far more than
// drawing it, and a live list shows new texts at every repaint. Texts of simple scripts are
// therefore put together from what each character and each pair of neighbours gave when
// shaped once, in the same script: the glyph, its advance and the kerning between them.
// Whatever that cannot reproduce (other scripts, marks, ligatures, glyphs moved off their
// advance, fallback fonts, texts that must be cut) is laid out in full as before.
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QStaticText>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QPainter;
class QFontMetrics;

enum class TCellTextWay : int {
    StaticText,  // every text laid out in full
    Composed,    // simple texts put together from shaped characters and pairs
};

class TCellTextPainter {
public:
    TCellTextWay Way = TCellTextWay::Composed;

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
    struct TGlyph {
        bool Known = false;
        bool Simple = false;
        quint32 Index = 0;
        std::int32_t Advance = 0;       // 1/64 pixel
        std::int32_t RightOverhang = 0;  // what a last glyph adds to the text's width
    };
    // A text put together, and the same cut to the width it was last drawn in.
    // (Runs only where there is one: an empty QGlyphRun allocates too.)
    struct TComposedText {
        std::optional<QGlyphRun> Run;
        std::int32_t Width = 0;  // as the line's width, 1/64 pixel
        int CutWidth = -1;
        std::optional<QGlyphRun> CutRun;
    };
    struct TPair {
        bool Known = false;
        bool Simple = false;
        std::int16_t Advance = 0;  // of the first, followed by the second; 1/64 pixel
    };

    void UseFont(const QFont& font);
    const TComposedText& Composed(const QString& text);
    // The composed text as a glyph run to draw.
    QGlyphRun Run() const;
    const QStaticText& LaidOut(const QString& text, int width, const QFont& font, const QFontMetrics& metrics);
    bool Compose(const QString& text);
    TGlyph Glyph(int script, char16_t c, char16_t scriptSample);
    TPair Pair(int script, char16_t a, char16_t b, char16_t scriptSample);
    TGlyph ShapeGlyph(int script, char16_t c, char16_t scriptSample);
    TPair ShapePair(int script, char16_t a, char16_t b, char16_t scriptSample);
    // Shapes probe as the last item of a line in the given script; false when it does not
    // come out as one glyph per character of the font itself, each on its advance.
    bool Shape(int script, const QString& probe, char16_t scriptSample, std::vector<quint32>& glyphs,
        std::vector<std::int32_t>& advances, std::int32_t& width);

    QFont FFont;
    bool FHaveFont = false;
    QRawFont FRawFont;
    qreal FBaseline = 0;
    QHash<QString, TLaidOutText> FTexts;
    QHash<QString, TComposedText> FComposedTexts;
    // Shaped characters and pairs: the usual ones in tables by script and character, the
    // rest by script << 16 | character and script << 32 | first << 16 | second.
    std::vector<TGlyph> FTableGlyphs;
    std::vector<TPair> FTablePairs;
    QHash<quint32, TGlyph> FGlyphs;
    QHash<quint64, TPair> FPairs;
    // The composed text, kept between texts to spare allocations.
    QList<quint32> FIndexes;
    QList<QPointF> FPositions;
    std::vector<std::uint8_t> FScripts;
    std::int32_t FWidth = 0;
    std::uint64_t FComposed = 0;
};
