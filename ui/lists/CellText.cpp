#include "ui/lists/CellText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <limits>

namespace {

constexpr int kMaxTexts = 4096;
constexpr int kMaxPairs = 1 << 16;

// Characters whose shaping a neighbour can change only through kerning, in scripts without
// complex shaping, all on the left-to-right level: anything else is laid out in full.
bool SimpleCharacter(char16_t c, int& script)
{
    const QChar ch(c);
    if (ch.isSurrogate() || !ch.isPrint())
        return false;
    switch (ch.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing: return false;
    default: break;
    }
    switch (ch.direction()) {
    case QChar::DirL:
    case QChar::DirEN:
    case QChar::DirES:
    case QChar::DirET:
    case QChar::DirCS:
    case QChar::DirON:
    case QChar::DirWS: break;
    default: return false;
    }
    script = ch.script();
    switch (script) {
    case QChar::Script_Common:
    case QChar::Script_Latin:
    case QChar::Script_Greek:
    case QChar::Script_Cyrillic: return true;
    default: return false;
    }
}

// The simple scripts as rows of the tables, and the characters the tables hold: up to the
// end of Cyrillic for one, ASCII for pairs.
constexpr int kTableScripts = 4;
constexpr int kTableChars = 0x530;
constexpr int kTablePairChars = 0x80;

int ScriptRow(int script)
{
    switch (script) {
    case QChar::Script_Latin: return 1;
    case QChar::Script_Greek: return 2;
    case QChar::Script_Cyrillic: return 3;
    default: return 0;
    }
}

std::int32_t ToFixed(qreal x) { return std::int32_t(qRound(x * 64)); }

} // namespace

// What each character and each pair of neighbours gave when shaped alone in a script, for
// one font. Every list of the program shares it: the GUI thread alone uses it.
class TShapedCharacters {
public:
    struct TGlyph {
        bool Known = false;
        bool Simple = false;
        quint32 Index = 0;
        std::int32_t Advance = 0;        // 1/64 pixel
        std::int32_t RightOverhang = 0;  // what a last glyph adds to the text's width
    };
    struct TPair {
        bool Known = false;
        bool Simple = false;
        std::int16_t Advance = 0;  // of the first, followed by the second; 1/64 pixel
    };

    explicit TShapedCharacters(const QFont& font);
    // The shapes of a font, shared while any painter uses them.
    static std::shared_ptr<TShapedCharacters> For(const QFont& font);

    const QFont& Font() const { return FFont; }
    const QRawFont& RawFont() const { return FRawFont; }
    qreal Baseline() const { return FBaseline; }
    TGlyph Glyph(int script, char16_t c, char16_t scriptSample);
    TPair Pair(int script, char16_t a, char16_t b, char16_t scriptSample);

private:
    TGlyph ShapeGlyph(int script, char16_t c, char16_t scriptSample);
    TPair ShapePair(int script, char16_t a, char16_t b, char16_t scriptSample);
    // Shapes chars as the last item of a line in the given script; false when they do not
    // come out as one glyph per character of the font itself, each on its advance.
    bool Shape(int script, const QString& chars, char16_t scriptSample, std::vector<quint32>& glyphs,
        std::vector<std::int32_t>& advances, std::int32_t& overhang);

    QFont FFont;
    QRawFont FRawFont;
    qreal FBaseline = 0;
    // The usual characters and pairs in tables by script and character, the rest by
    // script << 16 | character and script << 32 | first << 16 | second.
    std::vector<TGlyph> FTableGlyphs;
    std::vector<TPair> FTablePairs;
    QHash<quint32, TGlyph> FGlyphs;
    QHash<quint64, TPair> FPairs;
};

TShapedCharacters::TShapedCharacters(const QFont& font)
    : FFont(font), FTableGlyphs(std::size_t(kTableScripts * kTableChars)),
      FTablePairs(std::size_t(kTableScripts * kTablePairChars * kTablePairChars))
{
    // The font's own glyphs and the baseline of a line laid out as a static text lays it out.
    QTextLayout layout(QStringLiteral("0"), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() == 1 && runs[0].positions().size() == 1) {
        FRawFont = runs[0].rawFont();
        FBaseline = runs[0].positions()[0].y();
    }
}

std::shared_ptr<TShapedCharacters> TShapedCharacters::For(const QFont& font)
{
    // Held by the painters only, so that none outlives the application's fonts.
    static std::vector<std::weak_ptr<TShapedCharacters>> shared;
    std::erase_if(shared, [](const auto& shapes) { return shapes.expired(); });
    for (const auto& kept : shared)
        if (auto shapes = kept.lock(); shapes->Font() == font)
            return shapes;
    auto shapes = std::make_shared<TShapedCharacters>(font);
    shared.push_back(shapes);
    return shapes;
}

void TCellTextPainter::UseFont(const QFont& font)
{
    FFont = font;
    FHaveFont = true;
    FTexts.clear();
    FComposedTexts.clear();
    FShapes = TShapedCharacters::For(font);
}

bool TShapedCharacters::Shape(int script, const QString& chars, char16_t scriptSample, std::vector<quint32>& glyphs,
    std::vector<std::int32_t>& advances, std::int32_t& overhang)
{
    if (!FRawFont.isValid())
        return false;
    // Common characters inside a run of another script are shaped in that script: a
    // character of it and a tab before them give the script without touching their item.
    bool ofScript = script == QChar::Script_Common;
    for (QChar c : chars)
        ofScript = ofScript || c.script() == script;
    const int offset = ofScript ? 0 : 2;
    const QString probe = ofScript ? chars : QString(QChar(scriptSample)) + QLatin1Char('\t') + chars;
    QTextLayout layout(probe, FFont);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns(offset, int(chars.size()));
    if (runs.size() != 1 || runs[0].rawFont() != FRawFont)
        return false;
    const QList<quint32> indexes = runs[0].glyphIndexes();
    const QList<QPointF> positions = runs[0].positions();
    const qsizetype n = chars.size();
    if (indexes.size() != n || positions.size() != n)
        return false;
    glyphs.resize(std::size_t(n));
    advances.resize(std::size_t(n));
    for (qsizetype i = 0; i < n; ++i) {
        const qreal x = line.cursorToX(int(offset + i));
        // Each glyph on its own advance: no mark or kerning offset moves it.
        if (positions[i].x() != x || positions[i].y() != FBaseline)
            return false;
        glyphs[std::size_t(i)] = indexes[i];
        advances[std::size_t(i)] = ToFixed(line.cursorToX(int(offset + i + 1)) - x);
    }
    // A line's width takes in how far its last glyph reaches past its advance.
    overhang = ToFixed(line.naturalTextWidth()) - ToFixed(line.cursorToX(int(offset + n)));
    return true;
}

TShapedCharacters::TGlyph TShapedCharacters::ShapeGlyph(int script, char16_t c, char16_t scriptSample)
{
    TGlyph glyph;
    glyph.Known = true;
    std::vector<quint32> glyphs;
    std::vector<std::int32_t> advances;
    std::int32_t overhang = 0;
    if (Shape(script, QString(QChar(c)), scriptSample, glyphs, advances, overhang)) {
        glyph.Simple = true;
        glyph.Index = glyphs[0];
        glyph.Advance = advances[0];
        glyph.RightOverhang = overhang;
    }
    return glyph;
}

TShapedCharacters::TPair TShapedCharacters::ShapePair(int script, char16_t a, char16_t b, char16_t scriptSample)
{
    TPair pair;
    pair.Known = true;
    const TGlyph first = Glyph(script, a, scriptSample), second = Glyph(script, b, scriptSample);
    std::vector<quint32> glyphs;
    std::vector<std::int32_t> advances;
    std::int32_t overhang = 0;
    const QChar chars[] = {QChar(a), QChar(b)};
    // The pair keeps both glyphs and the second its advance: only the first's advance may
    // change, which is all the kerning does.
    if (first.Simple && second.Simple && Shape(script, QString(chars, 2), scriptSample, glyphs, advances, overhang)
        && glyphs[0] == first.Index && glyphs[1] == second.Index && advances[1] == second.Advance
        && advances[0] >= std::numeric_limits<std::int16_t>::min() && advances[0] <= std::numeric_limits<std::int16_t>::max()) {
        pair.Simple = true;
        pair.Advance = std::int16_t(advances[0]);
    }
    return pair;
}

TShapedCharacters::TGlyph TShapedCharacters::Glyph(int script, char16_t c, char16_t scriptSample)
{
    if (c < kTableChars) {
        TGlyph& slot = FTableGlyphs[std::size_t(ScriptRow(script) * kTableChars + c)];
        if (!slot.Known)
            slot = ShapeGlyph(script, c, scriptSample);
        return slot;
    }
    const quint32 key = quint32(script) << 16 | c;
    auto found = FGlyphs.find(key);
    if (found != FGlyphs.end())
        return *found;
    const TGlyph glyph = ShapeGlyph(script, c, scriptSample);
    FGlyphs.insert(key, glyph);
    return glyph;
}

TShapedCharacters::TPair TShapedCharacters::Pair(int script, char16_t a, char16_t b, char16_t scriptSample)
{
    if (a < kTablePairChars && b < kTablePairChars) {
        const std::size_t at = std::size_t((ScriptRow(script) * kTablePairChars + a) * kTablePairChars + b);
        if (!FTablePairs[at].Known)
            FTablePairs[at] = ShapePair(script, a, b, scriptSample);
        return FTablePairs[at];
    }
    const quint64 key = quint64(script) << 32 | quint64(a) << 16 | b;
    auto found = FPairs.find(key);
    if (found != FPairs.end())
        return *found;
    if (FPairs.size() >= kMaxPairs)
        FPairs.clear();
    const TPair pair = ShapePair(script, a, b, scriptSample);
    FPairs.insert(key, pair);
    return pair;
}

bool TCellTextPainter::Compose(const QString& text)
{
    const qsizetype n = text.size();
    if (n == 0 || text.back().isSpace())
        return false;
    // The script runs as Qt's itemizer finds them: common characters join the run they are
    // in, leading ones the first script that follows.
    FScripts.resize(std::size_t(n));
    const char16_t* chars = reinterpret_cast<const char16_t*>(text.utf16());
    int script = QChar::Script_Common;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < n; ++i) {
        int own = 0;
        if (!SimpleCharacter(chars[i], own))
            return false;
        if (own == script || own == QChar::Script_Common)
            continue;
        if (script != QChar::Script_Common) {
            std::fill(FScripts.begin() + runStart, FScripts.begin() + i, std::uint8_t(script));
            runStart = i;
        }
        script = own;
    }
    std::fill(FScripts.begin() + runStart, FScripts.end(), std::uint8_t(script));

    FIndexes.resize(n);
    FPositions.resize(n);
    std::int32_t x = 0;
    char16_t sample = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const int own = FScripts[std::size_t(i)];
        if (i == 0 || own != FScripts[std::size_t(i - 1)]) {
            sample = 0;
            for (qsizetype j = i; j < n && FScripts[std::size_t(j)] == own && !sample; ++j)
                if (QChar(chars[j]).script() == own)
                    sample = chars[j];
        }
        const TShapedCharacters::TGlyph glyph = FShapes->Glyph(own, chars[i], sample);
        if (!glyph.Simple)
            return false;
        std::int32_t advance = glyph.Advance;
        if (i + 1 < n && FScripts[std::size_t(i + 1)] == own) {
            const TShapedCharacters::TPair pair = FShapes->Pair(own, chars[i], chars[i + 1], sample);
            if (!pair.Simple)
                return false;
            advance = pair.Advance;
        }
        FIndexes[i] = glyph.Index;
        FPositions[i] = QPointF(x / 64.0, FShapes->Baseline());
        x += advance;
    }
    FWidth = x + FShapes->Glyph(FScripts.back(), chars[n - 1], sample).RightOverhang;
    return true;
}

const QStaticText& TCellTextPainter::LaidOut(const QString& text, int width, const QFont& font, const QFontMetrics& metrics)
{
    if (FTexts.size() >= kMaxTexts)
        FTexts.clear();
    TLaidOutText& laid = FTexts[text];
    if (laid.Width != width) {
        laid.Width = width;
        laid.Text.setTextFormat(Qt::PlainText);
        laid.Text.setText(text);
        laid.Text.prepare(QTransform(), font);
        // Most texts fit: measured by the one layout, cut only when they do not.
        if (laid.Text.size().width() > width) {
            laid.Text.setText(metrics.elidedText(text, Qt::ElideRight, width));
            laid.Text.prepare(QTransform(), font);
        }
    }
    return laid.Text;
}

QGlyphRun TCellTextPainter::Run() const
{
    QGlyphRun run;
    run.setRawFont(FShapes->RawFont());
    run.setGlyphIndexes(FIndexes);
    run.setPositions(FPositions);
    return run;
}

const TCellTextPainter::TComposedText& TCellTextPainter::Composed(const QString& text)
{
    auto found = FComposedTexts.find(text);
    if (found != FComposedTexts.end())
        return *found;
    if (FComposedTexts.size() >= kMaxTexts)
        FComposedTexts.clear();
    TComposedText& composed = FComposedTexts[text];
    if (Compose(text)) {
        composed.Run = Run();
        composed.Width = FWidth;
    }
    return composed;
}

void TCellTextPainter::Draw(QPainter* painter, QPointF topLeft, const QString& text, int width, const QFont& font,
    const QFontMetrics& metrics)
{
    if (!FHaveFont || font != FFont)
        UseFont(font);
    if (text.isEmpty())
        return;
    if (FWay == TCellTextWay::Composed) {
        const TComposedText& composed = Composed(text);
        if (composed.Run) {
            // Cut exactly where a laid-out text is cut: when the line is wider than the cell.
            if (composed.Width <= std::int64_t(width) * 64) {
                ++FComposed;
                painter->drawGlyphRun(topLeft, *composed.Run);
                return;
            }
            TComposedText& cut = FComposedTexts[text];
            if (cut.CutWidth != width) {
                cut.CutWidth = width;
                cut.CutRun.reset();
                if (Compose(metrics.elidedText(text, Qt::ElideRight, width)))
                    cut.CutRun = Run();
            }
            if (cut.CutRun) {
                ++FComposed;
                painter->drawGlyphRun(topLeft, *cut.CutRun);
                return;
            }
        }
    }
    painter->drawStaticText(topLeft, LaidOut(text, width, font, metrics));
}
