// Laying a paragraph out: each character measured in the font that its style selects, lines broken at the width,
// every visual run of a line written as text operators with only the state changes it needs, then the new content
// put in the place of the old, ending in the state the old content left behind.

#include "core/failure_note.h"
#include "core/scope.h"
#include "core/strings/text.h"
#include "layout/layout_block.h"
#include "layout/layout_root.h"
#include "layout/paragraph_pass.h"
#include "richtext/bidi.h"

#include <unicode/utf16.h>

namespace {

using CElement = CPdfContentStreamElement;
using Unit = CPdfRichTextStyle::Unit;

constexpr char16_t kSoftHyphen = 0x00AD;

/// Fallback levels end here even if the fonts do not.
constexpr size_t kMaxFontLevels = 32;

/// Advances summed in another order round differently: a line as wide as the width, such as the widest line of
/// loaded text that set it, still fits.
constexpr double kRoundingAllowance = 1 + 1e-9;

bool IsSpaceUnit(char16_t unit)
{
    return unit <= 0x20;
}

/// Where the spaces that close text[start, end) begin: they hang past the width that the text is fitted to.
size_t ClosingSpacesStart(std::u16string_view text, size_t start, size_t end)
{
    while (end > start && IsSpaceUnit(text[end - 1]))
        --end;
    return end;
}

/// A length in points, or 0 when the style lacks it.
TPdfError PointsOr0(const std::optional<CPdfRichTextStyle::length_t>& length, double& value)
{
    value = 0;
    return length ? length->Calc(Unit::Pt, value) : TPdfError::None;
}

TPdfError FeedState(CPdfLayoutRoot& root, CElement& element, CPdfLayoutGraphicsState& state)
{
    bool handled = false;
    return state.Process(root, element, CPdfLayoutGraphicsState::kAll, handled);
}

/// Characters that show no glyph of their own.
constexpr std::pair<char32_t, char32_t> kInvisibleRanges[] = {
    {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

}  // namespace

bool PdfShowsNoGlyph(char32_t codePoint)
{
    return std::ranges::any_of(
        kInvisibleRanges, [&](const auto& range) { return range.first <= codePoint && codePoint <= range.second; });
}

// Preparing the characters

TPdfError CPdfVariableParagraph::CLayoutPass::Prepare(CPdfVariableParagraph& paragraph)
{
    m_paragraph = &paragraph;
    m_root = paragraph.m_container->LayoutRoot();
    if (!m_root)
        return TPdfError::Unexpected;
    const std::u16string_view text = paragraph.Text();
    m_closingSpaces = ClosingSpacesStart(text, 0, text.size());
    PDF_TRY(m_chars.SetSize(text.size()));
    size_t position = 0;
    TPdfError error = TPdfError::None;
    paragraph.ForEachTextNode([&](CPdfRichTextText& node) {
        error = AddNode(node, position);
        position += node.Text().Length();
        return Succeeded(error);
    });
    return error;
}

TPdfError CPdfVariableParagraph::CLayoutPass::AddNode(CPdfRichTextText& node, size_t start)
{
    PDF_TRY(m_nodes.Add({}));
    TNodeInfo& info = m_nodes.Last();
    info.node = &node;
    info.start = start;
    info.end = std::min(start + node.Text().Length(), m_chars.Size());
    PDF_TRY(m_paragraph->StyleOfNode(node, info.style, info.elementFont));
    PDF_TRY(info.style.CalcFontSize(Unit::Pt, info.size));
    if (const auto scale = info.style.GetXfaFontHorizontalScale())
        info.horizontalScale = scale->value;
    PDF_TRY(PointsOr0(info.style.GetLetterSpacing(), info.letterSpacing));
    PDF_TRY(PointsOr0(info.style.GetWordSpacing(), info.wordSpacing));
    PDF_TRY(GetBaselineShift(node, info.shift));
    for (CPdfRichTextElement* e = node.Parent(); e && info.renderingMode < 0; e = e->Parent())
        info.renderingMode = e->Extension().RenderingMode();
    info.color = info.style.GetColor().value_or(kNoColor);

    const auto lineHeight = info.style.GetLineHeight();
    if (!lineHeight)
        info.factor = 1.2;
    else if (lineHeight->unit == Unit::None)
        info.factor = lineHeight->value;
    // Loaded text is measured in the font it was shown in, as loading measured it, and needs the style's font only
    // for characters that font lacks. A line height with a unit takes the font's extent as it is.
    const CPdfLayoutFont* font = info.elementFont.empty() ? nullptr : m_root->FindFont(info.elementFont);
    if (!m_shownFont)
        m_shownFont = font;
    // What the font that loaded text was shown in lacks is set in a substitute that writes the same way, so that a
    // word typed into a column goes down the column.
    if (font && font->IsVertical())
        info.writingMode = CPdfCMap::TWritingMode::Vertical;
    if (!font) {
        info.elementFont = {};
        PDF_TRY(PrimaryFont(info, font));
    }
    PdfFontExtent(*font, info.size, info.shift, lineHeight && lineHeight->unit != Unit::None ? 1 : info.factor,
                  info.top, info.bottom);

    const std::u16string_view text = m_paragraph->Text();
    const bool isPassword = m_paragraph->m_container->IsPassword();
    const double minAdvance = m_paragraph->m_container->MinCharAdvance();
    // Text shown before keeps the moves that the content made after its glyphs, kerning and overstriking included.
    const std::span<const TShownMove> moves = m_paragraph->ShownMoves();
    auto move = std::ranges::lower_bound(moves, info.start, {}, &TShownMove::unit);
    const std::span<const TShownCluster> clusters = m_paragraph->ShownClusters();
    auto cluster = std::ranges::lower_bound(clusters, info.start, {}, &TShownCluster::unit);
    for (size_t i = info.start; i < info.end;) {
        TCharInfo& c = m_chars[i];
        c.node = m_nodes.Size() - 1;
        char32_t codePoint = text[i];
        c.units = 1;
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 1 < info.end && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            c.units = 2;
        }
        // A control character sets a space, unless the text was shown under a code for it: that code shows it again,
        // whatever it draws, rather than a space as wide as a space.
        const bool isShownControl = codePoint < 0x20 && !info.elementFont.empty() &&
                                    !m_root->FindCharacterCode(info.elementFont, codePoint).empty();
        const char32_t measured = isPassword ? U'*' : codePoint < 0x20 && !isShownControl ? U' ' : codePoint;
        // The glyph of loaded text that drew several characters, a ligature or a whole word, draws them again.
        while (cluster != clusters.end() && cluster->unit < i)
            ++cluster;
        bool isShown = false;
        if (cluster != clusters.end() && cluster->unit == i && i + cluster->length <= info.end &&
            !info.elementFont.empty() && !isPassword) {
            const TPdfBytes bytes(reinterpret_cast<const uint8_t*>(cluster->bytes.data()), cluster->byteCount);
            PDF_TRY(TakeCode(info.elementFont, bytes, c, isShown));
            if (isShown) {
                c.units = cluster->length;
                for (size_t k = i + 1; k < i + c.units; ++k)
                    m_chars[k] = {.node = c.node};
            }
        }
        if (!isShown)
            PDF_TRY(FontForChar(info, measured, c));
        c.moveAfter = 0;
        c.moveOnRight = 0;
        for (; move != moves.end() && move->unit < i + c.units; ++move) {
            if (move->isWholeAdvance) {
                c.byteCount = 0;  // A space that a move made is that move again.
                c.width = move->thousandths;
            } else {
                c.moveAfter += move->thousandths;
                c.moveOnRight += move->isOnRight ? move->thousandths : 0;
            }
        }
        // A move shows no glyph, and so takes neither the character spacing nor the word spacing.
        const bool isMove = c.byteCount == 0;
        if (!isMove) {
            const CPdfLayoutFont::TGlyph* glyph = c.font->FindGlyph(c.code);
            c.width = glyph ? glyph->width : 0;
            c.before = glyph ? glyph->before * info.size / 1000 : 0;
            c.across = glyph ? glyph->across * info.size / 1000 : 0;
        } else {
            c.before = 0;
            c.across = 0;
        }
        // Spacing moves the text position up the page as it moves it to the right: a column closes up by it.
        const double spacing = (isMove ? 0 : info.letterSpacing) + (measured == U' ' && !isMove ? info.wordSpacing : 0);
        double advance = c.width * info.size / 1000 + (c.font->IsVertical() ? -spacing : spacing);
        const double scale = PdfAdvanceScaling(c.font, info.horizontalScale);
        c.advance = std::max(advance * scale / 100, minAdvance) + c.moveAfter * info.size / 1000 * scale / 100;
        // Spacing as wide as loading parts letters by moves after the glyph there too.
        const double letterSpacing = info.letterSpacing * scale / 100;
        const bool isLetterGap = !isMove && measured != U' ' && !c.font->IsVertical() && info.size > 0 &&
                                 letterSpacing > kPdfLetterGap * info.size && advance * scale / 100 > letterSpacing;
        c.moved = c.moveAfter * info.size / 1000 * scale / 100 + (isLetterGap ? letterSpacing : 0);
        PdfFontExtent(*c.font, info.size, info.shift, info.factor, c.top, c.bottom);
        i += c.units;
    }
    return TPdfError::None;
}

void PdfFontExtent(const CPdfLayoutFont& font, double size, double shift, double factor, double& top, double& bottom)
{
    double ascent = 0;
    double descent = 0;
    font.GetAscentDescent(ascent, descent);
    if (ascent == 0 && descent == 0) {
        ascent = 900;
        descent = -200;
    }
    top = std::min(ascent, 1000.0) * size / 1000 * factor + shift;
    bottom = std::max(descent, -500.0) * size / 1000 * factor + shift;
}

TPdfError CPdfVariableParagraph::CLayoutPass::PrimaryFont(TNodeInfo& node, const CPdfLayoutFont*& font)
{
    if (node.primaryName.empty())
        PDF_TRY(m_paragraph->m_container->GetFont(node.style, 0, node.writingMode, node.primaryName));
    font = m_root->FindFont(node.primaryName);
    return font ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError CPdfVariableParagraph::CLayoutPass::FontForChar(TNodeInfo& node, char32_t codePoint, TCharInfo& c)
{
    // Loaded text keeps the codes under which it was shown.
    bool isShown = false;
    if (!node.elementFont.empty())
        PDF_TRY(TakeShownCode(node.elementFont, codePoint, c, isShown));
    if (isShown)
        return TPdfError::None;
    const CPdfLayoutFont* primary = nullptr;
    PDF_TRY(PrimaryFont(node, primary));
    if (PdfShowsNoGlyph(codePoint))
        return ShowNothing(node, codePoint, c);

    // A font of the file without a space, as many are, spaces words by moving on; a space set in it does the same, by
    // as far as the style's font would advance, rather than take a font for a glyph that draws nothing.
    if (CPdfLayoutFont* font = node.elementFont.empty() ? nullptr : m_root->FindFont(node.elementFont);
        codePoint == U' ' && font && !font->IsVertical() && node.writingMode == CPdfCMap::TWritingMode::Horizontal) {
        if (const std::optional<double> width = primary->MeasureCharacter(codePoint)) {
            c.font = font;
            c.fontName = node.elementFont;
            c.code = 0;
            c.byteCount = 0;
            c.width = *width;
            return TPdfError::None;
        }
    }
    for (size_t level = 0; level < kMaxFontLevels; ++level) {
        std::string_view name;
        const TPdfError error = level == 0
                                    ? (name = node.primaryName, TPdfError::None)
                                    : m_paragraph->m_container->GetFont(node.style, level, node.writingMode, name);
        if (error == TPdfError::NoMemory || error == TPdfError::Canceled)
            return error;
        if (Failed(error))
            break;
        // A glyph that an earlier edit embedded from the same program is shown from there again.
        if (const CPdfLayoutFont* font = m_root->FindFont(name); font && !font->IsReadOnly()) {
            const std::string_view earlier = m_root->FindEarlierSubset(*font, codePoint);
            if (!earlier.empty())
                PDF_TRY(TakeShownCode(earlier, codePoint, c, isShown));
            if (isShown)
                return TPdfError::None;
        }
        PDF_TRY(Encode(name, codePoint, c));
        if (c.code != 0)
            return TPdfError::None;
    }
    std::string_view name;
    const TPdfError error = m_root->GetCharacterFont(node.style, codePoint, node.writingMode, name);
    if (error != TPdfError::NotFound) {
        PDF_TRY(error);
        PDF_TRY(Encode(name, codePoint, c));
        if (c.code != 0)
            return TPdfError::None;
    }
    return ShowNothing(node, codePoint, c);
}

TPdfError CPdfVariableParagraph::CLayoutPass::ShowNothing(const TNodeInfo& node, char32_t codePoint, TCharInfo& c)
{
    // Held in the text and drawn as nothing, rather than as the missing glyph of a font.
    PDF_TRY(Encode(node.primaryName, codePoint, c));
    c.byteCount = 0;
    c.width = 0;
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::CLayoutPass::TakeShownCode(std::string_view name, char32_t codePoint, TCharInfo& c,
                                                            bool& isShown)
{
    return TakeCode(name, m_root->FindCharacterCode(name, codePoint), c, isShown);
}

TPdfError CPdfVariableParagraph::CLayoutPass::TakeCode(std::string_view name, TPdfBytes bytes, TCharInfo& c,
                                                       bool& isShown)
{
    CPdfLayoutFont* font = m_root->FindFont(name);
    isShown = font && !bytes.empty() && bytes.size() <= c.bytes.size();
    if (!isShown)
        return TPdfError::None;
    size_t count = 0;
    PDF_TRY(font->ToUnicode(AsText(bytes), count, c.code));
    c.font = font;
    c.fontName = name;
    c.byteCount = bytes.size();
    std::ranges::copy(bytes, c.bytes.begin());
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::CLayoutPass::Encode(std::string_view name, char32_t codePoint, TCharInfo& c)
{
    CPdfLayoutFont* font = m_root->FindFont(name);
    if (!font)
        return TPdfError::Unexpected;
    CPdfByteVector bytes;
    PDF_TRY(font->FromUnicode(codePoint, c.code, bytes));
    if (bytes.Size() > c.bytes.size())
        return TPdfError::Unexpected;
    c.font = font;
    c.fontName = name;
    c.byteCount = bytes.Size();
    std::copy(bytes.begin(), bytes.end(), c.bytes.begin());
    return TPdfError::None;
}

size_t CPdfVariableParagraph::CLayoutPass::FirstNodeAt(size_t position) const
{
    size_t k = 0;
    while (k + 1 < m_nodes.Size() && m_nodes[k].end < position)
        ++k;
    return k;
}

// Breaking

TPdfError CPdfVariableParagraph::CLayoutPass::BreakLine(size_t start, TSpaces spaces, double width,
                                                        CPdfVariableLine& line)
{
    const std::u16string_view text = m_paragraph->Text();
    const bool isWordWrap = m_paragraph->m_container->IsWordWrap();
    const bool spacesLead = spaces == TSpaces::Lead;
    CPdfVector<CPdfVariableLine::TGlyph> pending;
    double pendingWidth = 0;
    bool canBreak = false;
    const auto flush = [&] {
        PDF_TRY(line.AddGlyphs(pending));
        pending.Clear();
        pendingWidth = 0;
        return TPdfError::None;
    };
    // In a paragraph of loaded text, what the page's font lacks and another face draws is measured as the page's
    // font would draw it, in its own size: typing another script leaves the lines where the page placed them.
    const auto grow = [&](const TNodeInfo& node, const CPdfLayoutFont* font, double top, double bottom) {
        if (m_shownFont && font != m_shownFont &&
            (node.elementFont.empty() || font != m_root->FindFont(node.elementFont)))
            PdfFontExtent(*m_shownFont, node.size, node.shift, node.factor, top, bottom);
        line.top = std::max(line.top, top);
        line.bottom = std::min(line.bottom, bottom);
    };
    const CPdfLayoutFont* previousFont = nullptr;
    for (size_t k = FirstNodeAt(start); k < m_nodes.Size(); ++k) {
        const TNodeInfo& node = m_nodes[k];
        grow(node, node.elementFont.empty() ? nullptr : m_root->FindFont(node.elementFont), node.top, node.bottom);
        for (size_t i = std::max(start, node.start); i < node.end; i += m_chars[i].units) {
            const TCharInfo& c = m_chars[i];
            if (c.font != previousFont) {
                grow(node, c.font, c.top, c.bottom);
                previousFont = c.font;
            }
            if (!isWordWrap) {
                PDF_TRY(line.AddGlyph(c.advance, c.units, c.moved, c.before, c.across));
                continue;
            }
            // A word that fits joins the line before the next one is measured.
            const bool isSpace = c.units == 1 && IsSpaceUnit(text[i]);
            if (isSpace == spacesLead && canBreak) {
                PDF_TRY(flush());
                canBreak = false;
            } else if (isSpace != spacesLead) {
                canBreak = true;
            }
            // A space after a word hangs past the width rather than begin the next line: the line keeps the space
            // where it wraps, as loading reads a line that carries its paragraph on, and draws it nowhere. Spaces
            // that lead words hang only where they close the paragraph, with no word to lead.
            const bool hangs = isSpace && (!spacesLead || i >= m_closingSpaces);
            if (!hangs && width * kRoundingAllowance < pendingWidth + line.Width() + c.advance) {
                if (line.Glyphs().IsEmpty()) {
                    if (pending.IsEmpty())
                        return line.AddGlyph(c.advance, c.units, c.moved, c.before, c.across);
                    return flush();
                }
                return TPdfError::None;
            }
            PDF_TRY(pending.Add({c.advance, uint32_t(c.units), c.moved, float(c.before), float(c.across)}));
            pendingWidth += c.advance;
            // The line may break after a soft hyphen, inside the word.
            canBreak = canBreak || (!spacesLead && text[i] == kSoftHyphen);
        }
    }
    return flush();
}

TPdfError CPdfVariableParagraph::CLayoutPass::HyphenateAt(CPdfVariableLine& line, size_t end)
{
    m_hyphenAt = SIZE_MAX;
    const std::u16string_view text = m_paragraph->Text();
    if (end == 0 || end >= text.size() || text[end - 1] != kSoftHyphen)
        return TPdfError::None;
    TNodeInfo& node = m_nodes[m_chars[end - 1].node];
    m_hyphen = m_chars[end - 1];
    PDF_TRY(FontForChar(node, U'-', m_hyphen));
    const CPdfLayoutFont::TGlyph* glyph = m_hyphen.font ? m_hyphen.font->FindGlyph(m_hyphen.code) : nullptr;
    m_hyphen.width = glyph ? glyph->width : 0;
    if (m_hyphen.byteCount == 0)
        return TPdfError::None;
    line.Widen(m_hyphen.width * node.size / 1000 * node.horizontalScale / 100);
    m_hyphenAt = end - 1;
    return TPdfError::None;
}

// Writing

TPdfError CPdfVariableParagraph::CLayoutPass::WriteRun(CPdfVariableLine& line, size_t start, size_t length,
                                                       bool isRightToLeft, CContentBuilder& builder)
{
    CPdfVector<TTextRun> runs;
    CPdfByteVector pendingBytes;
    CPdfArrayPtr pendingArray;
    const double minAdvance = m_paragraph->m_container->MinCharAdvance();

    const auto addString = [&](TPdfBytes bytes) -> TPdfError {
        if (!pendingArray && !(pendingArray = CPdfArray::Create()))
            return TPdfError::NoMemory;
        return pendingArray->InsertValueEx(isRightToLeft ? 0 : pendingArray->Size(), CPdfByteString(AsText(bytes)));
    };
    const auto addNumber = [&](double number) -> TPdfError {
        if (!pendingArray && !(pendingArray = CPdfArray::Create()))
            return TPdfError::NoMemory;
        return pendingArray->InsertValueEx(isRightToLeft ? 0 : pendingArray->Size(), number);
    };
    const auto flushBytes = [&] {
        if (!pendingBytes.IsEmpty())
            PDF_TRY(addString(pendingBytes));
        pendingBytes.Clear();
        return TPdfError::None;
    };
    const auto closeRun = [&](TTextRun& run) {
        PDF_TRY(flushBytes());
        PDF_TRY(CreateShowTextElement(pendingArray, run.text));
        pendingArray = nullptr;
        PDF_TRY(runs.Add(run));
        run.text = nullptr;
        run.glyphCount = 0;
        return TPdfError::None;
    };

    const size_t end = start + length;
    for (size_t k = FirstNodeAt(start); k < m_nodes.Size(); ++k) {
        const TNodeInfo& node = m_nodes[k];
        TTextRun run{.fontName = node.elementFont.empty() ? node.primaryName : node.elementFont,
                     .size = node.size,
                     .color = node.color,
                     .charSpacing = node.letterSpacing,
                     .wordSpacing = node.wordSpacing,
                     .horizontalScale = node.horizontalScale,
                     .rise = node.shift,
                     .renderingMode = node.renderingMode};
        bool hasFont = false;
        for (size_t i = std::max(start, node.start); i < std::min(end, node.end);
             i += std::max<size_t>(m_chars[i].units, 1)) {
            // A run that begins inside a glyph of several characters leaves it to the run of its first one.
            if (m_chars[i].units == 0)
                continue;
            const TCharInfo& c = i == m_hyphenAt ? m_hyphen : m_chars[i];
            if (c.byteCount == 0 && c.width == 0 && c.moveAfter == 0 && minAdvance == 0) {
                ++run.glyphCount;  // It shows nothing, in whichever font.
                continue;
            }
            if (!hasFont) {
                run.fontName = c.fontName;
                hasFont = true;
            } else if (c.fontName != run.fontName) {
                PDF_TRY(closeRun(run));
                run.fontName = c.fontName;
            }
            ++run.glyphCount;
            const TPdfBytes bytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.byteCount);
            // A comb cell is wider than its glyph: the glyph stands in the middle. A size of 0 has no cells. A number
            // moves the text back along a line, and on down a column.
            const double cell = minAdvance != 0 && node.size != 0 ? minAdvance * 1000 / node.size : 0;
            const double back = c.font && c.font->IsVertical() ? -1 : 1;
            // Right-to-left, what stands at the glyph's right goes into the array before it.
            const double moveBefore = isRightToLeft ? c.moveOnRight : 0;
            if (moveBefore != 0) {
                PDF_TRY(flushBytes());
                PDF_TRY(addNumber(-back * moveBefore));
            }
            if (bytes.empty()) {
                PDF_TRY(flushBytes());
                PDF_TRY(addNumber(-back * std::max(c.width, cell)));
            } else if (c.width < cell) {
                const double half = back * (c.width - cell) / 2;
                PDF_TRY(flushBytes());
                PDF_TRY(addNumber(half));
                PDF_TRY(addString(bytes));
                PDF_TRY(addNumber(half));
            } else {
                PDF_TRY(pendingBytes.Insert(isRightToLeft ? 0 : pendingBytes.Size(), bytes));
            }
            if (c.moveAfter != moveBefore) {
                PDF_TRY(flushBytes());
                PDF_TRY(addNumber(-back * (c.moveAfter - moveBefore)));
            }
        }
        PDF_TRY(closeRun(run));
        if (node.end >= end)
            break;
    }

    const size_t count = runs.Size();
    for (size_t n = 0; n < count; ++n)
        PDF_TRY(builder.EmitRun(runs[isRightToLeft ? count - 1 - n : n], line));
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::CLayoutPass::CreateShowTextElement(const CPdfArray* array, CPdfContentElementPtr& text)
{
    text = nullptr;
    if (!array)
        return TPdfError::None;
    const CPdfObject* operand = array;
    if (array->Size() == 1 && array->Find(0)->Type() == CPdfObject::TType::String)
        operand = array->Find(0);
    const CPdfObject* const operands[] = {operand};
    text = CElement::Create(operand == array ? "TJ" : "Tj", operands);
    return text ? TPdfError::None : TPdfError::NoMemory;
}

TPdfError CPdfVariableParagraph::CContentBuilder::EmitFill(uint32_t color)
{
    uint32_t argb = 0;
    const TPdfError fill = m_state.FillColor(m_root, argb);
    const CPdfLayoutGraphicsState& start = m_paragraph->StartState();
    // Text of no colour of its own, in a paragraph that begins in a fill of no one colour such as a shading pattern,
    // is shown in that fill, set again after text of another colour.
    if (uint32_t startArgb = 0; color == kNoColor && start.FillColor(m_root, startArgb) == TPdfError::Unsupported) {
        if (fill == TPdfError::Unsupported)
            return TPdfError::None;
        for (const CElement* element : start.FillElements())
            if (element)
                PDF_TRY(Append(element->Clone()));
        return TPdfError::None;
    }
    if (fill != TPdfError::Unsupported) {
        PDF_TRY(fill);
        if ((argb & 0xFFFFFF) == color)
            return TPdfError::None;
    }
    return Append(CElement::CreateColor("rg", color & 0xFFFFFF));
}

TPdfError CPdfVariableParagraph::CContentBuilder::EmitRun(const TTextRun& run, CPdfVariableLine& line)
{
    PDF_TRY(EmitFill(run.color));
    if (m_state.CharSpacing() != run.charSpacing)
        PDF_TRY(Append(CElement::CreateWithReal("Tc", run.charSpacing)));
    if (m_state.WordSpacing() != run.wordSpacing)
        PDF_TRY(Append(CElement::CreateWithReal("Tw", run.wordSpacing)));
    // A mirrored column is written in its negative scaling, which draws its glyphs where a mirrored matrix would not.
    const CPdfLayoutFont* font = m_root.FindFont(run.fontName);
    const double scaling = font && font->IsVertical() && m_paragraph->m_container->IsMirrored() ? -run.horizontalScale
                                                                                                : run.horizontalScale;
    if (m_state.HorizontalScaling() != scaling)
        PDF_TRY(Append(CElement::CreateWithReal("Tz", scaling)));
    if (m_state.TextRise() != run.rise)
        PDF_TRY(Append(CElement::CreateWithReal("Ts", run.rise)));
    const int32_t mode = run.renderingMode >= 0 ? run.renderingMode : m_paragraph->StartState().TextRenderingMode();
    if (m_state.TextRenderingMode() != mode)
        PDF_TRY(Append(CElement::CreateWithInteger("Tr", mode)));
    double size = 0;
    if (m_state.FontResourceName() != run.fontName || Failed(m_state.FontSize(size)) || size != run.size) {
        m_root.MarkFontShown(run.fontName);
        PDF_TRY(Append(CElement::CreateTf(run.fontName, run.size)));
    }
    if (!run.text)
        return TPdfError::None;
    PDF_TRY(Append(CPdfContentElementPtr(run.text)));
    return line.AddElement(*run.text, run.glyphCount);
}

// The content builder

TPdfError CPdfVariableParagraph::CContentBuilder::Append(CPdfContentElementPtr element)
{
    if (!element)
        return TPdfError::NoMemory;
    PDF_TRY(FeedState(m_root, *element, m_state));
    if (!m_first) {
        m_first = element;
    } else {
        CElement::InsertAfter(*element, *m_last);
    }
    m_last = element;
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::CContentBuilder::Commit()
{
    CPdfVariableParagraph& paragraph = *m_paragraph;
    if (!m_first)
        return paragraph.First() ? TPdfError::Unsupported : TPdfError::None;

    // What the old content left in force, restated at the end of the new.
    CPdfLayoutGraphicsState end;
    PDF_TRY(end.Assign(paragraph.StartState()));
    for (CElement* element = paragraph.First(); element; element = element->Next()) {
        PDF_TRY(FeedState(m_root, *element, end));
        if (element == paragraph.Last())
            break;
    }
    const auto restore = [&](std::string_view name, bool isSet, double builderValue, double neutral) {
        if (isSet || builderValue == neutral)
            return TPdfError::None;
        const CPdfContentElementPtr element = CElement::CreateWithInteger(name, int32_t(neutral));
        if (!element)
            return TPdfError::NoMemory;
        return FeedState(m_root, *element, end);
    };
    PDF_TRY(restore("Tz", end.HorizontalScaling() != 100, m_state.HorizontalScaling(), 100));
    PDF_TRY(restore("Tc", end.CharSpacing() != 0, m_state.CharSpacing(), 0));
    PDF_TRY(restore("Tw", end.WordSpacing() != 0, m_state.WordSpacing(), 0));
    PDF_TRY(restore("Ts", end.TextRise() != 0, m_state.TextRise(), 0));
    PDF_TRY(restore("Tr", end.TextRenderingMode() != 0, m_state.TextRenderingMode(), 0));
    if (!end.HasFillColor())
        PDF_TRY(restore("g", false, 1, 0));

    const CPdfContentElementPtr placeholder = CElement::CreateEmpty();
    if (!placeholder)
        return TPdfError::NoMemory;
    CElement::InsertAfter(*placeholder, *m_last);
    const TPdfError error = end.InsertElementsBefore(*placeholder);
    m_last = PdfRetain(placeholder->Previous());
    CElement::Unlink(*placeholder);
    PDF_TRY(error);

    const CPdfContentElementPtr oldFirst = PdfRetain(paragraph.First());
    const CPdfContentElementPtr oldLast = PdfRetain(paragraph.Last());
    if (oldFirst) {
        CElement::InsertRangeAfter(*m_first, *m_last, *oldLast);
        CElement::UnlinkRange(*oldFirst, *oldLast);
    } else {
        CElement* preceding = paragraph.m_container->PrecedingElement(paragraph);
        if (!preceding)
            return TPdfError::Unexpected;
        CElement::InsertRangeAfter(*m_first, *m_last, *preceding);
    }
    paragraph.ReplaceRange(m_first, m_last);
    return TPdfError::None;
}

// The paragraph

TPdfError CPdfVariableParagraph::UpdateStartState(CPdfLayoutGraphicsState& state)
{
    if (!m_hasStartState) {
        CPdfLayoutBlock* parent = Parent() ? Parent()->AsLayoutBlock() : nullptr;
        CPdfLayoutRoot* root = m_container->LayoutRoot();
        if (!parent || !root)
            return TPdfError::Unexpected;
        // The state goes on from the nearest paragraph before that knows its own, so that laying out every
        // paragraph in turn walks the content once.
        CPdfLayoutGraphicsState start;
        CElement* from = parent->First();
        CPdfVariableParagraph* before = m_container->ParagraphBefore(*this);
        while (before && !(before->m_hasStartState && before->First()))
            before = before->First() ? nullptr : m_container->ParagraphBefore(*before);
        if (before) {
            PDF_TRY(start.Assign(*before->m_extra->startState));
            from = before->First();
        } else {
            PDF_TRY(parent->GetGraphicsState(start));
        }
        const CElement* stop = First() ? First()->Previous() : m_container->PrecedingElement(*this);
        for (CElement* element = from; element && stop; element = element->Next()) {
            PDF_TRY(FeedState(*root, *element, start));
            if (element == stop)
                break;
        }
        if (!m_extra)
            PDF_TRY(PdfCreate(m_extra));
        if (!m_extra->startState)
            PDF_TRY(PdfCreate(m_extra->startState));
        *m_extra->startState = std::move(start);
        m_hasStartState = true;
    }
    return state.Assign(*m_extra->startState);
}

const CPdfLayoutGraphicsState& CPdfVariableParagraph::StartState() const
{
    static const CPdfLayoutGraphicsState initial;
    return m_extra && m_extra->startState ? *m_extra->startState : initial;
}

TPdfError CPdfVariableParagraph::Layout(double width)
{
    CPdfRichTextStyle style;
    PDF_TRY(GetParagraphStyle(style));
    const bool isRightAligned = style.GetTextAlign() == CPdfRichTextStyle::TAlign::Right;

    CLayoutPass pass;
    PDF_TRY(pass.Prepare(*this));
    CContentBuilder builder(*this, *pass.Root());
    PDF_TRY(UpdateStartState(builder.State()));

    // The entries count characters; the runs are written by units of the text, two for a character beyond 16 bits.
    CPdfVector<size_t> positions;
    const std::u16string_view units = Text();
    size_t unit = 0;
    size_t characters = 0;
    for (const auto& entry : Entries()) {
        if (entry.count < characters)
            unit = characters = 0;
        for (; characters < entry.count && unit < units.size(); ++characters)
            unit += unit + 1 < units.size() && U16_IS_LEAD(units[unit]) && U16_IS_TRAIL(units[unit + 1]) ? 2 : 1;
        PDF_TRY(positions.Add(unit + (entry.count - characters)));
    }
    size_t next = 0;
    const auto writeEntry = [&](size_t index) {
        const CPdfContentElementPtr clone = Entries()[index].element->Clone();
        return clone ? builder.Append(clone) : TPdfError::NoMemory;
    };
    // The entries of a line go where the glyphs they stand between are drawn, so that each section holds the glyphs
    // it held whichever way the line's runs go: a right-to-left run draws its text from its end.
    CPdfVector<size_t> drawnAt, inLine, placed, order;
    CPdfVector<TPdfEntryKind> kinds;
    const auto writeLine = [&](CPdfVariableLine& line, size_t start, const CPdfVector<CPdfBidiParagraph::TRun>& runs) {
        const size_t end = start + line.Length();
        PDF_TRY(drawnAt.SetSize(line.Length()));
        size_t drawn = 0;
        for (const auto& run : runs) {
            if (run.start < start || run.start + run.length > end)
                return TPdfError::Unexpected;
            for (size_t i = 0; i < run.length; ++i)
                drawnAt[(run.isRightToLeft ? run.start + run.length - 1 - i : run.start + i) - start] = drawn++;
        }
        if (drawn != line.Length())
            return TPdfError::Unexpected;
        inLine.Clear();
        kinds.Clear();
        for (size_t k = next; k < positions.Size() && positions[k] <= end; ++k) {
            PDF_TRY(inLine.Add(positions[k] - std::min(positions[k], start)));
            PDF_TRY(kinds.Add(EntryKind(Entries()[k])));
        }
        if (const TPdfError placing = PdfPlaceLineEntries(drawnAt, inLine, kinds, placed, order); Failed(placing))
            return placing != TPdfError::Unsupported
                       ? placing
                       : PdfNoteFailure(placing, "a marked-content section of the line would no longer hold its text "
                                                 "side by side where the line's runs of both directions are drawn");
        size_t from = 0;
        const auto writeDrawn = [&](size_t to) {
            for (size_t runFrom = 0; const auto& run : runs) {
                const size_t low = std::max(from, runFrom), high = std::min(to, runFrom + run.length);
                if (low < high || (run.length == 0 && line.Length() == 0)) {
                    const size_t first =
                        run.isRightToLeft ? run.start + run.length - (high - runFrom) : run.start + (low - runFrom);
                    PDF_TRY(pass.WriteRun(line, first, high - low, run.isRightToLeft, builder));
                }
                runFrom += run.length;
            }
            from = to;
            return TPdfError::None;
        };
        for (const size_t k : order) {
            if (placed[k] > from)
                PDF_TRY(writeDrawn(placed[k]));
            PDF_TRY(writeEntry(next + k));
        }
        PDF_TRY(writeDrawn(line.Length()));
        next += order.Size();
        return TPdfError::None;
    };

    m_lines.Clear();
    m_container->OnLinesChanged(*this);
    const CPdfScopeExit changed([&] { m_container->OnLinesChanged(*this); });
    const size_t length = m_text.Size();
    if (length == 0) {
        CPdfAutoReleasePtr<CPdfVariableLine> line;
        PDF_TRY(CPdfVariableLine::Create(line));
        for (; next < positions.Size() && positions[next] == 0; ++next)
            PDF_TRY(writeEntry(next));
        PDF_TRY(pass.BreakLine(0, CLayoutPass::TSpaces::Hang, width, *line));
        PDF_TRY(pass.WriteRun(*line, 0, 0, false, builder));
        if (line->ContentInfos().IsEmpty()) {
            const CPdfContentElementPtr empty = CElement::CreateTj({});
            PDF_TRY(builder.Append(empty));
            PDF_TRY(line->AddElement(*empty, 0));
        }
        PDF_TRY(m_lines.Add(std::move(line)));
    } else {
        CPdfBidiParagraph bidi;
        PDF_TRY(bidi.Analyse(Text(), m_isBaseRightToLeft, LoadedLevels()));
        m_isRightToLeft = bidi.IsRightToLeft();
        // Right-aligned lines end in letters when their spaces lead the words that follow. A right-to-left line
        // begins at its right, where leading spaces would stand in front of the letters: its spaces hang at its left.
        const auto spaces =
            isRightAligned && !m_isRightToLeft ? CLayoutPass::TSpaces::Lead : CLayoutPass::TSpaces::Hang;
        CPdfVector<CPdfBidiParagraph::TRun> runs;
        for (size_t position = 0; position < length;) {
            CPdfAutoReleasePtr<CPdfVariableLine> line;
            PDF_TRY(CPdfVariableLine::Create(line));
            PDF_TRY(pass.BreakLine(position, spaces, width, *line));
            PDF_TRY(pass.HyphenateAt(*line, position + line->Length()));
            PDF_TRY(bidi.GetVisualRuns(position, line->Length(), runs));
            PDF_TRY(writeLine(*line, position, runs));
            position += std::max<size_t>(line->Length(), 1);
            PDF_TRY(m_lines.Add(std::move(line)));
        }
    }
    // Entries beyond the text stand at its end.
    for (; next < positions.Size(); ++next)
        PDF_TRY(writeEntry(next));
    return builder.Commit();
}

double CPdfVariableParagraph::AlignmentOffset(double lineWidth, double width, const CPdfRichTextStyle& style)
{
    const auto align = style.GetTextAlign();
    if (!align || width < lineWidth)
        return 0;
    switch (*align) {
    case CPdfRichTextStyle::TAlign::Center: return (width - lineWidth) * 0.5;
    case CPdfRichTextStyle::TAlign::Right: return width - lineWidth;
    default: return 0;
    }
}

CPdfVariableParagraph::TVisibleExtent CPdfVariableParagraph::VisibleExtent(const CPdfVariableLine& line,
                                                                           size_t start) const
{
    const std::u16string_view text = Text();
    const auto& glyphs = line.Glyphs();
    size_t end = start + line.Length();
    if (end > text.size())
        return {0, line.Width()};
    const size_t closing = ClosingSpacesStart(text, start, end);
    double hanging = 0;
    size_t n = glyphs.Size();
    for (; n > 0 && glyphs[n - 1].count == 1 && end > closing; --n, --end)
        hanging += glyphs[n - 1].advance;
    if (n == 0)
        return {0, line.Width()};
    // The spaces at the line's logical end stand where it ends on the page.
    return m_isRightToLeft ? TVisibleExtent{hanging, line.Width()} : TVisibleExtent{0, line.Width() - hanging};
}

TPdfError CPdfVariableParagraph::AlignLines()
{
    if (m_lines.IsEmpty() || !m_first)
        return TPdfError::None;
    const CPdfScopeExit changed([&] { m_container->OnLinesChanged(*this); });  // The lines move.
    CPdfRichTextStyle style;
    std::string_view fontName;
    PDF_TRY(StyleOfNode(*m_first, style, fontName));
    const double margin = MarginLeft();
    const double width = std::max(0.0, m_container->ParagraphWidth() - margin);
    const double left = m_container->ParagraphLeft() + margin;
    // A line starts where its visible text is aligned, less what hangs before that; one that the content drew from
    // its right ends where it ended.
    const std::optional<double> rightEnd = m_extra ? m_extra->rightEnd : std::nullopt;
    const auto offsetOf = [&](const CPdfVariableLine& line, size_t start) {
        const TVisibleExtent visible = VisibleExtent(line, start);
        if (rightEnd && m_isRightToLeft)
            return *rightEnd - left - visible.right;
        return AlignmentOffset(visible.right - visible.left, width, style) - visible.left;
    };
    double previous = offsetOf(*m_lines[0], 0);
    m_lines[0]->xOffset = left + previous;
    double distance = 0;
    size_t start = m_lines[0]->Length();
    for (size_t i = 1; i < m_lines.Size(); start += m_lines[i]->Length(), ++i) {
        CPdfVariableLine& line = *m_lines[i];
        distance -= LineDistance(i - 1);
        if (line.ContentInfos().IsEmpty())
            continue;
        const double offset = offsetOf(line, start);
        const CPdfContentElementPtr td = CElement::CreateTd(offset - previous, distance);
        if (!td)
            return TPdfError::NoMemory;
        CElement& anchor = *line.ContentInfos()[0].element;
        CElement::InsertBefore(*td, anchor);
        if (First() == &anchor)
            ReplaceRange(td, Last());
        line.xOffset = left + offset;
        previous = offset;
        distance = 0;
    }
    return TPdfError::None;
}

void CPdfVariableParagraph::NormalizeEntryPositions()
{
    if (m_areEntriesNormalized)
        return;
    m_areEntriesNormalized = true;
    if (m_lines.IsEmpty())
        return;
    // The entries ascend, so one walk over the lines, their glyphs and the text serves them all: a paragraph may
    // hold as many entries as characters.
    const std::u16string_view text = Text();
    size_t line = 0;          // The line that holds the last entry's glyph offset,
    size_t glyphsBefore = 0;  // the glyphs of the lines before it,
    size_t unitsBefore = 0;   // and their units.
    size_t glyph = 0;         // The glyphs counted in that line,
    size_t unitsInLine = 0;   // and their units.
    size_t unit = 0;          // The units of the text counted,
    size_t characters = 0;    // and the code points among them.
    size_t shift = 0;
    for (auto& entry : Entries()) {
        const size_t glyphs = entry.count;
        if (glyphs < glyphsBefore + glyph)
            line = glyphsBefore = unitsBefore = glyph = unitsInLine = unit = characters = 0;
        while (line < m_lines.Size() && glyphs - glyphsBefore > m_lines[line]->Glyphs().Size()) {
            glyphsBefore += m_lines[line]->Glyphs().Size();
            unitsBefore += m_lines[line]->Length();
            ++line;
            glyph = unitsInLine = 0;
        }
        for (; line < m_lines.Size() && glyph < glyphs - glyphsBefore; ++glyph)
            unitsInLine += m_lines[line]->Glyphs()[glyph].count;
        // A unit is a character of its own unless it ends a surrogate pair.
        for (const size_t end = std::min(unitsBefore + unitsInLine, text.size()); unit < end; ++unit)
            characters += !(U16_IS_TRAIL(text[unit]) && unit > 0 && U16_IS_LEAD(text[unit - 1]));
        if (characters > glyphs + shift) {
            m_container->OnContentInserted(*this, glyphs + shift, characters - glyphs - shift);
            shift = characters - glyphs;
        }
        entry.count = characters;
    }
}
