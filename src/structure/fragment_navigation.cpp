// Hit tests, carets, highlights, lines, boundaries and search over the text of a structure fragment.

#include "core/strings/text.h"
#include "layout/page_layout.h"
#include "structure/structure_fragment.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace {

using TElement = CPdfLogicalStructureFragment::TElement;

// Lines of a text block. A paragraph without lines still takes one.

size_t LineCount(const CPdfVariableParagraph& paragraph)
{
    return std::max<size_t>(paragraph.Lines().Size(), 1);
}

/// The block's line that holds the offset. At a line's end the offset belongs to the next line unless `atLineEnd`.
size_t LineOfOffset(const CPdfVariableTextBlock& block, size_t offset, bool atLineEnd)
{
    size_t k = 0;
    size_t p = 0;
    if (Failed(block.LocateOffset(offset, k, &p)))
        return 0;
    size_t line = 0;
    for (size_t i = 0; i < k; ++i)
        line += LineCount(block.Paragraph(i));
    const CPdfVariableParagraph& paragraph = block.Paragraph(k);
    size_t inLine = 0;
    size_t index = std::min(paragraph.LocateLine(p, &inLine), LineCount(paragraph) - 1);
    if (!atLineEnd && index + 1 < paragraph.Lines().Size() && inLine == paragraph.Lines()[index]->Glyphs().Size())
        ++index;
    return line + index;
}

/// The offset at which the block's line begins.
size_t LineStart(const CPdfVariableTextBlock& block, size_t line)
{
    for (size_t k = 0; k < block.ParagraphCount(); ++k) {
        const CPdfVariableParagraph& paragraph = block.Paragraph(k);
        if (line >= LineCount(paragraph)) {
            line -= LineCount(paragraph);
            continue;
        }
        size_t offset = block.ParagraphStart(k);
        for (size_t i = 0; i < line; ++i)
            offset += paragraph.Lines()[i]->Glyphs().Size();
        return offset;
    }
    return block.ContentLength();
}

/// Where a piece of text ends or begins: a block and an offset in it.
struct TTextPlace {
    CPdfVariableTextBlock* block = nullptr;
    size_t offset = 0;
};

/// Whether the text that begins at `next` goes on the line on which the text before it ended: in one block, on the
/// same line of it; in two blocks of one root, on the same baseline, within half a line's height. A place whose caret
/// cannot be found is taken to go on.
bool ContinuesLine(TTextPlace end, TTextPlace next)
{
    if (end.block == next.block)
        return LineOfOffset(*end.block, end.offset, true) == LineOfOffset(*next.block, next.offset, false);
    CPdfLayoutRoot* root = end.block->LayoutRoot();
    if (!root || root != next.block->LayoutRoot())
        return false;
    CPdfPoint endTop;
    CPdfPoint endBottom;
    CPdfPoint nextTop;
    CPdfPoint nextBottom;
    if (Failed(root->CaretPosition(*end.block, end.offset, true, endTop, endBottom)) ||
        Failed(root->CaretPosition(*next.block, next.offset, false, nextTop, nextBottom)))
        return true;
    const CPdfPoint up = endTop - endBottom;
    const double height = std::sqrt(up.LenSq());
    const CPdfPoint shift = nextBottom - endBottom;
    return std::abs(shift.x * up.x + shift.y * up.y) < height * height / 2;
}

/// 0 inside the shape or on its edge, as far as rounding tells (the shape of a glyph that does not advance is all
/// edge), else the square of the distance to its nearest edge.
double SquaredDistance(const CPdfQuadrilateral& shape, CPdfPoint point)
{
    constexpr double kOnEdge = 1e-12;
    if (shape.Contains(point))
        return 0;
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < shape.corners.size(); ++i) {
        const CPdfPoint start = shape.corners[i];
        const CPdfPoint edge = shape.corners[(i + 1) % shape.corners.size()] - start;
        const CPdfPoint toPoint = point - start;
        const double length = edge.LenSq();
        const double along = length > 0 ? std::clamp((toPoint.x * edge.x + toPoint.y * edge.y) / length, 0.0, 1.0) : 0;
        best = std::min(best, (toPoint - CPdfPoint{edge.x * along, edge.y * along}).LenSq());
    }
    return best <= kOnEdge ? 0 : best;
}

}  // namespace

// Geometry. Blocks of the page layout answer in its space.

TPdfError CPdfLogicalStructureFragment::GetContentOffset(CPdfPageLayout& layout, CPdfPoint point, bool approximately,
                                                         uint64_t& offset) const
{
    offset = 0;
    PDF_TRY(EnsureLeaves());
    // The nearest glyph, and apart from it the nearest white space: a word gap, or a layer of spaces drawn over the
    // words as some files lay out fields or hidden text, is hit only where no glyph lies under the point.
    struct TNearest {
        double distance = std::numeric_limits<double>::infinity();
        TBlockPlace place;
        uint64_t offset = 0;
        std::optional<size_t> caret;  // In the block, where the character under the point was told apart.
    } shown, blank;
    const auto isBlank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\xA0'; };
    CPdfVector<CPdfQuadrilateral> boxes;
    CPdfStringBuffer text;
    // From the last text back, so that of two at the same distance the later wins.
    for (const TLeaf* leaf = m_leaves.end(); leaf-- > m_leaves.begin() && shown.distance > 0;) {
        const ElementExtension& extension = leaf->element->Extension();
        uint64_t before = leaf->offset;  // Where the covered part of each block begins in the text.
        CPdfVector<uint64_t> starts;
        for (size_t i = leaf->first; i < leaf->end; ++i) {
            PDF_TRY(starts.Add(before));
            before += extension.CoveredLength(i);
        }
        for (size_t i = leaf->end; i-- > leaf->first && shown.distance > 0;) {
            CPdfVariableTextBlock* block = extension.Blocks()[i]->AsVariableTextBlock();
            if (!block)
                return TPdfError::Unsupported;
            const size_t first = extension.CoveredStart(i);
            const uint64_t covered = extension.CoveredLength(i);
            boxes.Clear();
            if (covered > 0)
                PDF_TRY(PageTextBoxes(layout, *block, first, covered, boxes));
            // The shapes themselves, not the boxes around them: those of turned lines overlap their neighbours.
            double distance = std::numeric_limits<double>::infinity();
            for (const CPdfQuadrilateral& box : boxes)
                distance = std::min(distance, SquaredDistance(box, point));
            if (distance >= shown.distance)
                continue;
            const auto take = [&](TNearest& nearest, double at, std::optional<size_t> caret) {
                if (at < nearest.distance)
                    nearest = {at, {leaf, i, first}, starts[i - leaf->first], caret};
            };
            text.Clear();
            PDF_TRY(block->GetText(first, covered, text));
            const std::u16string_view shownText = text.View();
            if (std::ranges::all_of(shownText, isBlank)) {
                take(blank, distance, std::nullopt);
                continue;
            }
            if (std::ranges::none_of(shownText, isBlank)) {
                take(shown, distance, std::nullopt);
                continue;
            }
            // Words and spaces: the character under the point decides, one beside the caret that the block finds
            // on the line nearest to the point.
            CPdfLayoutRoot& root = *block->LayoutRoot();
            CPdfMatrix toPage;
            CPdfMatrix fromPage;
            PDF_TRY(RootToPage(root, layout, toPage));
            if (!toPage.Inverse(fromPage))
                return TPdfError::Unexpected;
            // The square of the distance to the character's shape; infinite for one without a shape.
            const auto characterDistance = [&](size_t at, size_t count, double& distance) -> TPdfError {
                distance = std::numeric_limits<double>::infinity();
                boxes.Clear();
                PDF_TRY(OnlyFatal(PageTextBoxes(layout, *block, at, count, boxes)));
                for (const CPdfQuadrilateral& box : boxes)
                    distance = std::min(distance, SquaredDistance(box, point));
                return TPdfError::None;
            };
            size_t caret = 0;
            const TPdfError error = root.GetContentOffest(*block, fromPage.Transform(point),
                                                          CPdfVariableTextBlock::TPointMatch::Nearest, caret);
            PDF_TRY(OnlyFatal(error));
            bool told = false;
            for (size_t c = std::max<size_t>(caret, first + 1) - 1; !Failed(error) && c <= caret && c < first + covered;
                 ++c) {
                double at = 0;
                PDF_TRY(characterDistance(c, 1, at));
                if (at == std::numeric_limits<double>::infinity())
                    continue;
                take(isBlank(shownText[c - first]) ? blank : shown, at, caret);
                told = true;
            }
            // Between two glyphs of a word that a kerning or a move parts, with no space between them, the point is
            // on the word: the shape of the two together covers it.
            if (told && shown.distance > 0 && !Failed(error) && caret > first && caret < first + covered &&
                !isBlank(shownText[caret - 1 - first]) && !isBlank(shownText[caret - first])) {
                double at = 0;
                PDF_TRY(characterDistance(caret - 1, 2, at));
                take(shown, at, caret);
            }
            if (!told) {
                take(shown, distance, std::nullopt);
                continue;
            }
            if (blank.distance > 0 || shown.distance == 0 || blank.place.leaf != leaf || blank.place.block != i)
                continue;
            // On a space, and neither glyph beside the caret under the point: a word of the block drawn over the
            // space, on its line or another, still takes the click, the caret on the side of the glyph nearer to it.
            const auto caretDistance = [&](size_t at, bool atLineEnd, double& distance) -> TPdfError {
                distance = std::numeric_limits<double>::infinity();
                CPdfPoint top;
                CPdfPoint bottom;
                const TPdfError found = root.CaretPosition(*block, at, atLineEnd, top, bottom);
                PDF_TRY(OnlyFatal(found));
                if (Failed(found))
                    return TPdfError::None;
                top = toPage.Transform(top);
                bottom = toPage.Transform(bottom);
                const CPdfPoint up = top - bottom;
                const CPdfPoint toPoint = point - bottom;
                if (up.LenSq() > 0)
                    distance = std::abs(up.x * toPoint.y - up.y * toPoint.x) / std::sqrt(up.LenSq());
                return TPdfError::None;
            };
            // Such words lie near the space in the text; each look costs a walk of the paragraph, so those within
            // kNearSpace characters of the caret are looked at.
            constexpr size_t kNearSpace = 64;
            const size_t until = std::min<size_t>(covered, caret - first + kNearSpace);
            for (size_t word = caret - first > kNearSpace ? caret - first - kNearSpace : 0;
                 word < until && shown.distance > 0;) {
                size_t end = word;
                while (end < until && !isBlank(shownText[end]))
                    ++end;
                double at = 0;
                if (end > word)
                    PDF_TRY(characterDistance(first + word, end - word, at));
                for (size_t c = first + word; end > word && at == 0 && c < first + end && shown.distance > 0; ++c) {
                    double glyph = 0;
                    PDF_TRY(characterDistance(c, 1, glyph));
                    if (glyph > 0)
                        continue;
                    double before = 0;
                    double after = 0;
                    PDF_TRY(caretDistance(c, false, before));
                    PDF_TRY(caretDistance(c + 1, true, after));
                    take(shown, glyph, after < before ? c + 1 : c);
                }
                word = std::max(end, word + 1);
            }
        }
    }
    const TNearest& nearest = shown.place.leaf && shown.distance <= blank.distance ? shown : blank;
    const TBlockPlace found = nearest.place;
    const uint64_t foundOffset = nearest.offset;
    if (!found.leaf)
        return TPdfError::None;  // Without text to hit, the text begins everywhere.
    if (nearest.distance > 0 && !approximately)
        return TPdfError::NotFound;

    const ElementExtension& extension = found.leaf->element->Extension();
    CPdfVariableTextBlock& block = *extension.Blocks()[found.block]->AsVariableTextBlock();
    CPdfMatrix toPage;
    CPdfMatrix fromPage;
    PDF_TRY(RootToPage(*block.LayoutRoot(), layout, toPage));
    if (!toPage.Inverse(fromPage))
        return TPdfError::Unexpected;
    size_t hit = nearest.caret.value_or(0);
    const auto match =
        approximately ? CPdfVariableTextBlock::TPointMatch::Nearest : CPdfVariableTextBlock::TPointMatch::OnText;
    if (!nearest.caret)
        PDF_TRY(block.LayoutRoot()->GetContentOffest(block, fromPage.Transform(point), match, hit));
    const uint64_t first = extension.CoveredStart(found.block);
    const uint64_t last = first + extension.CoveredLength(found.block);
    offset = foundOffset + std::clamp<uint64_t>(hit, first, last) - first;
    return TPdfError::None;
}

TPdfError CPdfLogicalStructureFragment::GetCaretPosition(CPdfPageLayout& layout, uint64_t offset, bool atLineEnd,
                                                         CPdfPoint& top, CPdfPoint& bottom) const
{
    TBlockPlace place;
    if (!FindPlace(offset, atLineEnd, place))
        return TPdfError::InvalidArgument;
    CPdfLayoutElement& element = *place.leaf->element->Extension().Blocks()[place.block];
    CPdfLayoutRoot* root = element.LayoutRoot();
    if (!root)
        return TPdfError::Unexpected;
    CPdfMatrix toPage;
    PDF_TRY(RootToPage(*root, layout, toPage));
    if (CPdfVariableTextBlock* block = element.AsVariableTextBlock()) {
        PDF_TRY(root->CaretPosition(*block, place.offset, atLineEnd, top, bottom));
    } else {
        CPdfMatrix matrix;
        PDF_TRY(CPdfLayoutRoot::CalcCTM(element, matrix));
        const CPdfRect box = element.BoundingBox();
        top = matrix.Transform({box.left, box.top});
        bottom = matrix.Transform({box.left, box.bottom});
    }
    top = toPage.Transform(top);
    bottom = toPage.Transform(bottom);
    return TPdfError::None;
}

TPdfError CPdfLogicalStructureFragment::RootToPage(CPdfLayoutRoot& root, const CPdfPageLayout& layout,
                                                   CPdfMatrix& matrix) const
{
    matrix = {};
    const CPdfLayoutRoot* at = &root;
    // Each form of the chain is another; a chain longer than the map would hold one twice.
    for (size_t steps = 0; at != &layout; ++steps) {
        const CPdfAutoReleasePtr<CPdfFormLayout>* form = m_forms.Find(at);
        if (!form || steps > m_forms.Size() || !(*form)->LayoutRoot())
            return TPdfError::InvalidArgument;
        CPdfMatrix placement;
        PDF_TRY(CPdfLayoutRoot::CalcCTM(**form, placement));
        matrix = matrix * placement;
        at = (*form)->LayoutRoot();
    }
    return TPdfError::None;
}

TPdfError CPdfLogicalStructureFragment::PageTextBoxes(CPdfPageLayout& layout, CPdfVariableTextBlock& block,
                                                      uint64_t offset, uint64_t count,
                                                      CPdfVector<CPdfQuadrilateral>& boxes) const
{
    CPdfLayoutRoot* root = block.LayoutRoot();
    if (!root)
        return TPdfError::Unexpected;
    CPdfMatrix toPage;
    PDF_TRY(RootToPage(*root, layout, toPage));
    const size_t before = boxes.Size();
    PDF_TRY(root->TextBoxes(block, offset, count, boxes));
    for (size_t i = before; i < boxes.Size(); ++i) {
        for (CPdfPoint& corner : boxes[i].corners)
            corner = toPage.Transform(corner);
    }
    return TPdfError::None;
}

// Lines

TPdfError CPdfLogicalStructureFragment::LoadLines() const
{
    if (m_lines)
        return TPdfError::None;
    PDF_TRY(EnsureLeaves());
    CPdfAutoReleasePtr<CPdfRefObject<CPdfVector<uint64_t>>> lines;
    PDF_TRY(PdfCreate(lines));
    TTextPlace end;  // Of the text on the line so far; none at the start of a line.
    for (const TLeaf& leaf : m_leaves) {
        const ElementExtension& extension = leaf.element->Extension();
        uint64_t offset = leaf.offset;
        for (size_t i = leaf.first; i < leaf.end; ++i) {
            const uint64_t start = extension.CoveredStart(i);
            const uint64_t covered = extension.CoveredLength(i);
            CPdfVariableTextBlock* block = extension.Blocks()[i]->AsVariableTextBlock();
            if (block && covered > 0) {
                // Pieces of text follow one another in the order of the structure, not of the page.
                if (end.block && !ContinuesLine(end, {block, start}))
                    PDF_TRY(lines->Add(offset));
                const size_t first = LineOfOffset(*block, start, false);
                const size_t last = LineOfOffset(*block, start + covered, true);
                for (size_t line = first + 1; line <= last; ++line)
                    PDF_TRY(lines->Add(offset + LineStart(*block, line) - start));
                end = {block, start + covered};
            }
            offset += covered;
        }
        if (leaf.IsFollowedBySeparator() && leaf.Separator() == u'\n') {
            PDF_TRY(lines->Add(offset + 1));
            end = {};
        }
    }
    m_lines = std::move(lines);
    return TPdfError::None;
}

TPdfError CPdfLogicalStructureFragment::GetLinesCount(uint64_t& count) const
{
    PDF_TRY(LoadLines());
    count = m_lines->Size() + 1;
    return TPdfError::None;
}

TPdfError CPdfLogicalStructureFragment::GetLineNumber(uint64_t offset, uint64_t& line) const
{
    PDF_TRY(LoadLines());
    line = std::upper_bound(m_lines->begin(), m_lines->end(), offset) - m_lines->begin();
    return TPdfError::None;
}

TPdfError CPdfLogicalStructureFragment::GetLineStart(uint64_t line, uint64_t& offset) const
{
    PDF_TRY(LoadLines());
    if (line > m_lines->Size())
        return TPdfError::InvalidArgument;
    offset = line == 0 ? 0 : (*m_lines)[line - 1];
    return TPdfError::None;
}

TPdfError CPdfLogicalStructureFragment::GetLineLength(uint64_t, uint64_t&) const
{
    PDF_TRY(LoadLines());
    return TPdfError::NotImplemented;
}

// Boundaries

template <bool (CPdfVariableTextBlock::*Boundaries)(size_t, size_t&, size_t&) const>
bool CPdfLogicalStructureFragment::GetBlockBoundaries(uint64_t offset, uint64_t& start, uint64_t& length) const
{
    TBlockPlace place;
    if (!FindPlace(offset, true, place))
        return false;
    const ElementExtension& extension = place.leaf->element->Extension();
    const CPdfVariableTextBlock* block = extension.Blocks()[place.block]->AsVariableTextBlock();
    size_t first = 0;
    size_t count = 0;
    if (!block || !(block->*Boundaries)(place.offset, first, count))
        return false;
    const uint64_t coveredStart = extension.CoveredStart(place.block);
    if (first < coveredStart || first + count > coveredStart + extension.CoveredLength(place.block))
        return false;
    start = place.leaf->offset + first - coveredStart;
    for (size_t i = place.leaf->first; i < place.block; ++i)
        start += extension.CoveredLength(i);
    length = count;
    return true;
}

bool CPdfLogicalStructureFragment::GetParagraphBoundaries(uint64_t offset, uint64_t& start, uint64_t& length) const
{
    return GetBlockBoundaries<&CPdfVariableTextBlock::GetParagraphBoundaries>(offset, start, length);
}

/// The words are those of search, in the whole text, also across blocks.
bool CPdfLogicalStructureFragment::GetWordBoundaries(uint64_t offset, uint64_t& start, uint64_t& length) const
{
    CPdfStringBuffer text;
    CPdfVector<size_t> starts;
    if (Failed(ExtractText(0, ContentLength(), text, &starts)) || offset >= starts.Size())
        return false;
    const std::u16string_view units = text.View();
    if (!PdfIsWordCharacterAt(units, starts[offset]))
        return false;
    size_t first = offset;
    while (first > 0 && !PdfIsWordBreak(units, starts[first]))
        --first;
    size_t end = offset + 1;
    while (end < starts.Size() && !PdfIsWordBreak(units, starts[end]))
        ++end;
    start = first;
    length = end - first;
    return true;
}

// Search. The whole text is read once and searched as one string, so that an occurrence may run across blocks and
// elements; where each character begins in it maps the finds back. A character may span several units: a surrogate
// pair, or a ligature of loaded text that counts once.

TPdfError CPdfLogicalStructureFragment::FindAll(std::u16string_view pattern, bool caseSensitive, bool wholeWord,
                                                CPdfVector<Range>& ranges) const
{
    if (pattern.empty())
        return TPdfError::None;
    CPdfStringBuffer text;
    CPdfVector<size_t> starts;
    PDF_TRY(ExtractText(0, ContentLength(), text, &starts));
    const std::u16string_view units = text.View();
    // The character that holds a unit.
    const auto offsetOf = [&](size_t unit) -> uint64_t {
        return std::upper_bound(starts.begin(), starts.end(), unit) - starts.begin() - 1;
    };
    const auto same = [caseSensitive](char16_t a, char16_t b) {
        return a == b || (!caseSensitive && CompareCaseInsensitive({&a, 1}, {&b, 1}) == 0);
    };
    for (auto from = units.begin();;) {
        const auto hit = std::search(from, units.end(), pattern.begin(), pattern.end(), same);
        if (hit == units.end())
            return TPdfError::None;
        const size_t first = hit - units.begin();
        const size_t end = first + pattern.size();
        from = hit + pattern.size();  // Occurrences never overlap, whether this one counts or not.
        if (wholeWord && !(PdfIsWordBreak(units, first) && PdfIsWordBreak(units, end)))
            continue;
        // An occurrence that begins or ends inside a character covers all of it.
        const uint64_t offset = offsetOf(first);
        PDF_TRY(ranges.Add({offset, offsetOf(end - 1) + 1 - offset}));
    }
}
