#include "layout/text_loading_context.h"

#include "core/strings/text.h"
#include "layout/layout_root.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace {

using CElement = CPdfContentStreamElement;
using TType = CElement::TType;

bool IsUniformScale(const CPdfMatrix& m)
{
    return m.a == m.d && m.b == 0 && m.c == 0;
}

CPdfMatrix Translated(const CPdfMatrix& matrix, double tx, double ty)
{
    return CPdfMatrix{1, 0, 0, 1, tx, ty} * matrix;
}

/// Text that goes on along the same baseline further than this from where the text before ended, in ems, or back
/// behind it by more than kBackStep, begins a block of its own: another column or cell. Glyphs placed one by one
/// closer than their widths step back by less, and go on in the word.
constexpr double kJoinGap = 1.0;
constexpr double kBackStep = 0.5;
/// Text placed back before the text shown last may reach over it by this much, in ems, and still stand before it; or
/// by a quarter of the narrower of the two, as a wide letter among glyphs placed one by one at a narrower pitch does.
constexpr double kOverlap = 0.1;
constexpr double kOverlapOfNarrower = 0.25;
/// Where character spacing stands letters apart, a gap parts words only where it is this much wider than their
/// spacing: readers see the letters of a spaced word as one.
constexpr double kSpacedWordGap = 1.3;
/// A move of text in the same size over or under the baseline by at most this much, in ems, raises or lowers it
/// in its line, as a mark over a glyph: a superscript or subscript rises a third of an em, in a smaller size.
constexpr double kMarkRise = 0.3;

/// Where text with the linear part of `text` placed at `next` lies from `text`'s origin, in text space.
bool TextSpaceOffset(const CPdfMatrix& text, const CPdfMatrix& next, CPdfPoint& offset)
{
    if (text.a != next.a || text.b != next.b || text.c != next.c || text.d != next.d)
        return false;
    CPdfMatrix inverse;
    if (!CPdfMatrix{next.a, next.b, next.c, next.d, 0, 0}.Inverse(inverse))
        return false;
    offset = inverse.Transform({next.e - text.e, next.f - text.f});
    return true;
}

/// How far the codes of a string move the text position along the line, in text space; none where a code cannot be
/// read or the font writes down the page. `isDown` measures instead how far they move it down the column of a font
/// that writes down the page: the horizontal scaling does not change that, and the spacings move it back up.
/// `spacingAfter`, if given, is set to how much of that the spacing after the last glyph makes.
std::optional<double> StringAdvance(const CPdfObject& string, CPdfLayoutGraphicsState& state, bool isDown = false,
                                    double* spacingAfter = nullptr)
{
    CPdfLayoutFont* font = state.Font();
    double size = 0;
    CPdfByteString bytes;
    if (!font || font->IsVertical() != isDown || Failed(state.FontSize(size)) || Failed(string.GetValueEx(bytes)))
        return std::nullopt;
    const double scaling = isDown ? -1 : state.HorizontalScaling() / 100;
    double advance = 0;
    for (std::string_view codes = bytes; !codes.empty();) {
        size_t byteCount = 0;
        uint16_t code = 0;
        const CPdfLayoutFont::TGlyph* glyph =
            Succeeded(font->ToUnicode(codes, byteCount, code)) ? font->FindGlyph(code) : nullptr;
        if (!glyph || glyph->width < 0 || byteCount == 0)
            return std::nullopt;
        const bool isSpace = glyph->text && glyph->text->View() == u" ";
        const double spacing = scaling * (state.CharSpacing() + (isSpace ? state.WordSpacing() : 0));
        advance += scaling * (isDown ? -1 : 1) * glyph->width / 1000 * size + spacing;
        if (spacingAfter)
            *spacingAfter = spacing;
        codes.remove_prefix(std::min(byteCount, codes.size()));
    }
    return advance;
}

/// The first string that the element shows something of: how far the moves before it take it from where the element
/// begins, and how far it goes.
struct TFirstShown {
    double lead = 0;
    double advance = 0;
};
std::optional<TFirstShown> FirstShown(const CPdfContentStreamElement& element, CPdfLayoutGraphicsState& state)
{
    const CPdfObject* operand = element.Operand(element.Type() == TType::DoubleQuote ? 2 : 0);
    const CPdfArray* items = nullptr;
    if (!operand)
        return std::nullopt;
    if (operand->Type() == CPdfObject::TType::String) {
        const std::optional<double> advance = StringAdvance(*operand, state);
        return advance ? std::optional(TFirstShown{0, *advance}) : std::nullopt;
    }
    double size = 0;
    if (element.Type() != TType::TJ || Failed(operand->GetValueEx(items)) || Failed(state.FontSize(size)))
        return std::nullopt;
    TFirstShown first;
    for (size_t i = 0; i < items->Size(); ++i) {
        const CPdfObject* item = items->Find(i);
        double n = 0;
        CPdfByteString bytes;
        if (item && item->IsNumber() && Succeeded(item->GetValueEx(n))) {
            first.lead -= n / 1000 * size * state.HorizontalScaling() / 100;
        } else if (item && item->Type() == CPdfObject::TType::String && Succeeded(item->GetValueEx(bytes)) &&
                   !bytes.empty()) {
            const std::optional<double> advance = StringAdvance(*item, state);
            if (!advance)
                return std::nullopt;
            first.advance = *advance;
            return first;
        }
    }
    return std::nullopt;
}

/// How much room stands between text `advance` long and the text shown last, where a move back along the baseline
/// places the one just before the other, as a line drawn from its right places its next glyph or word: `move` from
/// where the text shown last ended and `fromStart` from where it began, the text ends at most a join gap before it
/// and hardly reaches over it. None where the text stands anywhere else.
std::optional<double> RoomBeforeShown(double move, double fromStart, double advance, double em)
{
    if (move >= -kBackStep * em || fromStart >= 0 || advance <= 0)
        return std::nullopt;
    const double end = fromStart + advance;
    const double shownAdvance = fromStart - move;
    if (end < -kJoinGap * em || end > std::max(kOverlap * em, kOverlapOfNarrower * std::min(advance, shownAdvance)))
        return std::nullopt;
    return -end;
}

/// State operators that change how text looks, so that the next text begins a run of its own.
bool ChangesTextStyle(TType type)
{
    switch (type) {
    case TType::gs:
    case TType::rg:
    case TType::RG:
    case TType::g:
    case TType::G:
    case TType::k:
    case TType::K:
    case TType::sc:
    case TType::SC:
    case TType::scn:
    case TType::SCN: return true;
    default: return CElement::CategoryOf(type) == CElement::kTextState;
    }
}

bool IsFedUnchanged(TType type)
{
    switch (type) {
    case TType::w:
    case TType::J:
    case TType::j:
    case TType::M:
    case TType::d:
    case TType::ri:
    case TType::i:
    case TType::cs:
    case TType::CS: return true;
    default: return false;
    }
}

/// Whether the operands of a text-showing element are those it shows: a string, after two numbers for '"', or an
/// array. Readers pass over one whose operands are not, as though it were not there.
bool HasShownOperands(const CElement& element)
{
    const bool isDoubleQuote = element.Type() == TType::DoubleQuote;
    const CPdfObject* shown = element.Operand(isDoubleQuote ? 2 : 0);
    if (!shown)
        return false;
    if (isDoubleQuote) {
        for (size_t i = 0; i < 2; ++i) {
            if (double number = 0; Failed(element.GetNumber(i, number)))
                return false;
        }
    }
    return shown->Type() == (element.Type() == TType::TJ ? CPdfObject::TType::Array : CPdfObject::TType::String);
}

bool HasMatrix(const CElement& element)
{
    for (size_t i = 0; i < 6; ++i) {
        if (double number = 0; Failed(element.GetNumber(i, number)))
            return false;
    }
    return true;
}

TPdfError Feed(CPdfLayoutRoot& root, CElement& element, CPdfLayoutGraphicsState& state)
{
    bool handled = false;
    return state.Process(root, element, CPdfLayoutGraphicsState::kAll, handled);
}

}  // namespace

TPdfError CPdfTextLoadingContext::Create(CPdfLayoutLoader& loader, CPdfAutoReleasePtr<CPdfTextLoadingContext>& context)
{
    CPdfAutoReleasePtr<CPdfTextLoadingContext> made = PdfMake<CPdfTextLoadingContext>(loader);
    if (!made)
        return TPdfError::NoMemory;
    CPdfLayoutBlock& parent = loader.TopBlock();
    made->m_siblings = parent.ChildrenCount();
    made->m_lastSibling = made->m_siblings ? parent.Child(made->m_siblings - 1) : nullptr;
    made->m_lastSiblingEnd = made->m_lastSibling ? made->m_lastSibling->Last() : nullptr;
    PDF_TRY(made->OpenTextBlock());
    context = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfTextLoadingContext::OpenTextBlock()
{
    m_block = nullptr;
    m_paragraphElement = nullptr;
    m_sectionAfterMove = nullptr;
    m_wordGap = 0;
    m_backAfterGap = 0;
    m_wordGapShown = 0;
    m_movedSinceShown = {};
    m_letterGap = {};
    m_spacingInGap = {};
    m_blockMove = 0;
    m_blockMoveFont = nullptr;
    m_isGoingOn = false;
    // A block written in an object of its own begins none of the sections that the blocks before it began.
    m_markedDepth = 0;
    m_raise = 0;
    m_beforeMove = nullptr;
    // Nor does a move in it raise a mark over the text that they showed, which it has not before it once written so.
    m_shownSize = 0;
    CPdfVariableTextBlockPtr block;
    PDF_TRY(CPdfVariableTextBlock::Create(block));
    if (!m_kept.IsEmpty())
        block->AddFlags(CPdfVariableTextBlock::kCutShort);  // Inside a group that the object began
    PDF_TRY(Loader().OpenBlock(*block));
    m_block = std::move(block);
    return TPdfError::None;
}

TPdfError CPdfTextLoadingContext::ProcessElement(CPdfLayoutRoot& root, CElement& element,
                                                 CPdfLayoutGraphicsState& state, bool& done)
{
    if (m_isFailed)
        return PassOver(root, element, state, done);
    // Text that a "cm" of a group would show outside the block's space fails before it shows anything.
    const bool isText = element.Category() & CElement::kTextShowing;
    // A text operator whose operands show nothing is passed over, as readers do: a move before it places the text
    // after it. The block then holds its text for search and selection, and is written as it stands, the operator
    // with it.
    if (isText && !HasShownOperands(element)) {
        m_block->AddFlags(CPdfVariableTextBlock::kCutShort);
        return Cover(element, false);
    }
    const bool isShown = isText && m_transformedAt == 0;
    const TPdfError error = isText && !isShown ? TPdfError::Unexpected : Dispatch(root, element, state, done);
    if (Failed(error)) {
        if (OnlyFatal(error) != TPdfError::None)
            return error;
        if (const TPdfError kept = KeepPainting(element, state); Succeeded(kept) || IsFatal(kept))
            return kept;
        m_isFailed = true;
        // Groups begun in the object and still open are followed as the rest of it passes.
        m_saved = std::move(m_kept);
        m_kept = {};
        m_transformedAt = 0;
        // The text read so far stays the page's, in a block that keeps it as it stands, inside its object. A string
        // that failed may have shown part of its text, which the block would hold without its element.
        if (!isShown && LastLine() && m_block->ContentLength() > 0) {
            m_block->AddFlags(CPdfVariableTextBlock::kCutShort);
            PDF_TRY(FinishTextBlock(root, state));
            PDF_TRY(Loader().CloseBlock(true));
            return PassOver(root, element, state, done);
        }
        PDF_TRY(ReopenTextObject(root, element));
        PDF_TRY(Loader().CloseBlock(false));
        return PassOver(root, element, state, done);
    }
    return Cover(element, done);
}

TPdfError CPdfTextLoadingContext::Cover(CElement& element, bool done)
{
    // The open paragraph covers what follows its first text, up to the "ET" or the next paragraph.
    if (done || m_block->ParagraphCount() == 0)
        return TPdfError::None;
    CPdfVariableParagraph& paragraph = m_block->Paragraph(m_block->ParagraphCount() - 1);
    paragraph.First() ? paragraph.ExtendTo(element) : paragraph.SetRange(&element, &element);
    return TPdfError::None;
}

TPdfError CPdfTextLoadingContext::KeepPainting(CElement& element, CPdfLayoutGraphicsState& state)
{
    // What the object paints between its strings stays in the block as it stands, and the text after it goes on in
    // the block, which then holds its text for search and selection, and is written as it stands. A group begun in
    // the object is followed while it lasts: one that its "ET" leaves open ends the reading of the object. So is an
    // unknown operator in a compatibility section, which draws nothing here; elsewhere it ends the drawing.
    constexpr uint32_t kPainting = CElement::kPathConstruction | CElement::kPathPainting | CElement::kClipping |
                                   CElement::kShading | CElement::kInlineImage | CElement::kXObject;
    if (element.Type() == TType::q) {
        if (m_kept.Size() >= size_t(kMaxLayoutDepth))
            return TPdfError::Unexpected;
        CPdfLayoutGraphicsState saved;
        PDF_TRY(saved.Assign(state));
        PDF_TRY(m_kept.Add(std::move(saved)));
    } else if (element.Type() == TType::Q) {
        if (m_kept.IsEmpty())
            return TPdfError::Unexpected;
        PDF_TRY(state.Assign(m_kept.Last()));
        m_kept.RemoveLast();
        if (m_kept.Size() < m_transformedAt)
            m_transformedAt = 0;
    } else if (element.Type() == TType::cm) {
        // A "cm" in a group that the object began is undone by the group's "Q": the text after the group goes on in
        // the block's space, while text shown before that "Q" would not.
        if (m_kept.IsEmpty() || !HasMatrix(element))
            return TPdfError::Unexpected;
        if (m_transformedAt == 0)
            m_transformedAt = m_kept.Size();
    } else if (!(element.Category() & kPainting) &&
               !(element.Type() == TType::Unknown && Loader().IsInCompatibilitySection())) {
        return TPdfError::Unexpected;
    }
    m_block->AddFlags(CPdfVariableTextBlock::kCutShort);
    return Cover(element, false);
}

TPdfError CPdfTextLoadingContext::Dispatch(CPdfLayoutRoot& root, CElement& element, CPdfLayoutGraphicsState& state,
                                           bool& done)
{
    const TType type = element.Type();
    if (ChangesTextStyle(type)) {
        PDF_TRY(Feed(root, element, state));
        m_isStyleChanged = true;
        return TPdfError::None;
    }
    if (IsFedUnchanged(type))
        return Feed(root, element, state);
    switch (type) {
    case TType::Td: return MoveTextPosition(element);
    case TType::TD: PDF_TRY(Feed(root, element, state)); return MoveTextPosition(element);
    case TType::Tm: return SetLineMatrix(element);
    case TType::cm: return ConcatMatrix(element);
    case TType::TStar:
        m_lineMatrix = Translated(m_lineMatrix, 0, -state.Leading());
        MarkLineMoved();
        return TPdfError::None;
    case TType::Tj: {
        PDF_TRY(BeginShow(root, state, false, &element));
        size_t count = 0;
        PDF_TRY(ShowString(root, element.Operand(0), state, std::exchange(m_moveToShow, 0), count));
        return LastLine()->AddElement(element, count);
    }
    case TType::Quote: return ShowStringOnNextLine(root, element, 0, state);
    case TType::DoubleQuote: PDF_TRY(Feed(root, element, state)); return ShowStringOnNextLine(root, element, 2, state);
    case TType::TJ: return ShowArray(root, element, state);
    case TType::BMC:
    case TType::BDC:
    case TType::EMC:
    case TType::DP:
    case TType::MP:
    case TType::BX:
    case TType::EX: {
        if (type == TType::BMC || type == TType::BDC) {
            if (m_isLineMoved && m_markedDepth == 0 && !m_sectionAfterMove)
                m_sectionAfterMove = &element;
            ++m_markedDepth;
        } else if (type == TType::EMC && m_markedDepth > 0)
            --m_markedDepth;
        if (m_block->ParagraphCount() == 0)
            return TPdfError::None;
        CPdfVariableParagraph& paragraph = m_block->Paragraph(m_block->ParagraphCount() - 1);
        return paragraph.AddEntry({PdfRetain(&element), LastParagraphLength()});
    }
    case TType::ET:
        if (!m_kept.IsEmpty())
            return TPdfError::Unexpected;
        done = true;
        return EndTextObject(root, element, state);
    default: return TPdfError::Unexpected;
    }
}

TPdfError CPdfTextLoadingContext::ReopenTextObject(CPdfLayoutRoot& root, CElement& failed)
{
    CElement* first = m_block->First() ? m_block->First() : &failed;
    if (!m_isLaterBlock || first->Type() == TType::BT)
        return TPdfError::None;
    using enum CPdfLayoutRoot::CLooseTextObject::TWhereOpen;
    return root.LooseTextObject().AddContinuation(*first, m_blockStart, m_blockMove, m_isGoingOn ? GoOn : BeginAgain,
                                                  m_blockMoveFont);
}

TPdfError CPdfTextLoadingContext::PassOver(CPdfLayoutRoot& root, CElement& element, CPdfLayoutGraphicsState& state,
                                           bool& done)
{
    // Groups begun in the object are followed, so that what comes after it sees the state they restore.
    switch (element.Type()) {
    case TType::BT:
        // Another text object begins, and ends this one, as the root writes it; the content outside takes it. Inside
        // a group begun in this object it stays as it stands, like an "ET" there and the object after it: only this
        // context knows what that group's "Q" restores, where outside it would end a group begun before the object.
        if (m_saved.IsEmpty())
            return TPdfError::Unexpected;
        m_isEnded = false;
        return TPdfError::None;
    case TType::ET:
        m_isEnded = true;
        done = m_saved.IsEmpty();
        return TPdfError::None;
    case TType::q: {
        if (m_saved.Size() >= size_t(kMaxLayoutDepth))
            return TPdfError::StackOverflow;
        CPdfLayoutGraphicsState saved;
        PDF_TRY(saved.Assign(state));
        return m_saved.Add(std::move(saved));
    }
    case TType::Q:
        // One that restores a state saved before the object goes to the content outside.
        if (m_saved.IsEmpty())
            return TPdfError::Unexpected;
        PDF_TRY(state.Assign(m_saved.Last()));
        m_saved.RemoveLast();
        done = m_isEnded && m_saved.IsEmpty();
        return TPdfError::None;
    default: return Feed(root, element, state);
    }
}

TPdfError CPdfTextLoadingContext::EndContent(CPdfLayoutRoot& root, CPdfLayoutGraphicsState& state)
{
    // After a failure the blocks before it stay, as they do where a "Q" or another text object ends the object: each
    // is written with an "ET" of its own, and the rest begins the object again where it was read.
    if (m_isFailed)
        return TPdfError::None;
    const TPdfError error = FinishTextBlock(root, state);
    if (Succeeded(error) || OnlyFatal(error) != TPdfError::None)
        return Succeeded(error) ? Loader().CloseBlock(true) : error;
    // Text of an object that the content leaves open and that cannot be read, such as an empty line in a font that
    // is not known, stays as it stands, as it does where an element of the object fails.
    if (m_block->First())
        PDF_TRY(ReopenTextObject(root, *m_block->First()));
    return Loader().CloseBlock(false);
}

TPdfError CPdfTextLoadingContext::EndTextObject(CPdfLayoutRoot& root, CElement& element, CPdfLayoutGraphicsState& state)
{
    PDF_TRY(FinishTextBlock(root, state));
    return Loader().CloseBlockWith(element, true);
}

TPdfError CPdfTextLoadingContext::FinishTextBlock(CPdfLayoutRoot& root, CPdfLayoutGraphicsState& state)
{
    // An empty text object still makes a block with one empty line.
    if (!LastLine())
        PDF_TRY(BeginShow(root, state, false));
    // Before the block's lines are read in their order, its text stands as the object drew it.
    if (m_block->ParagraphCount() == 1 && LastLine()->Length() > 0) {
        using enum CPdfVariableTextBlock::TFlags;
        const std::u16string_view drawn = m_block->Paragraph(0).Text();
        m_block->AddFlags((EndsInWordGap() ? kEndsInWordGap : 0u) | (drawn.back() == u' ' ? kEndsWithSpace : 0u) |
                          (drawn.front() == u' ' ? kBeginsWithSpace : 0u));
    }
    PDF_TRY(FoldWordGap());
    return FinishBlock();
}

CPdfVariableLine* CPdfTextLoadingContext::LastLine() const
{
    if (m_block->ParagraphCount() == 0)
        return nullptr;
    const CPdfVariableParagraph& paragraph = m_block->Paragraph(m_block->ParagraphCount() - 1);
    return paragraph.Lines().IsEmpty() ? nullptr : paragraph.Lines().Last().Ptr();
}

double CPdfTextLoadingContext::TextScale() const
{
    // A mirrored block is measured against the matrix that it mirrors.
    const CPdfMatrix& own = m_block->TextMatrix();
    const double along = AlongSign();
    const CPdfMatrix block{along * own.a, along * own.b, own.c, own.d, own.e, own.f};
    // A text matrix that is the block's scaled, as that of text in a negative size is the block's turned half round,
    // scales by that factor, whatever the block's own matrix.
    const std::array blockParts{block.a, block.b, block.c, block.d};
    const std::array textParts{m_textMatrix.a, m_textMatrix.b, m_textMatrix.c, m_textMatrix.d};
    const size_t largest =
        size_t(std::ranges::max_element(blockParts, {}, [](double v) { return std::abs(v); }) - blockParts.begin());
    if (blockParts[largest] != 0) {
        const double factor = textParts[largest] / blockParts[largest];
        bool isScaled = true;
        for (size_t i = 0; i < blockParts.size(); ++i)
            isScaled =
                isScaled && std::abs(textParts[i] - factor * blockParts[i]) <= 1e-9 * std::abs(blockParts[largest]);
        if (isScaled)
            return factor;
    }
    // One that stretches the text along its lines otherwise than the block's scales it by the factor across them,
    // and draws it wider or narrower beside that, as a stretched block's text does in a uniform matrix.
    const bool isC = std::abs(block.c) > std::abs(block.d);
    if (const double across = isC ? block.c : block.d; across != 0) {
        const double factor = (isC ? m_textMatrix.c : m_textMatrix.d) / across;
        const double unit = std::abs(factor * across);
        if (factor != 0 && std::abs(m_textMatrix.c - factor * block.c) <= 1e-9 * unit &&
            std::abs(m_textMatrix.d - factor * block.d) <= 1e-9 * unit)
            return factor;
    }
    // A text matrix with d = 0 draws nothing; its text keeps the block's units rather than a scale of infinity.
    if (!IsUniformScale(block) || block.d == 0)
        return 1;
    return m_textMatrix.d / block.d;
}

double CPdfTextLoadingContext::AlongSign() const
{
    using enum CPdfVariableTextBlock::TFlags;
    return m_block->Flags() & (kMirrored | kMirroredLater) ? -1 : 1;
}

double CPdfTextLoadingContext::Along() const
{
    // Across the line, the text matrix is the block's times the scale; along it, times the scale and how much wider
    // it draws, as a "Tz" would, when a matrix stretches the text otherwise than the block's.
    const double sign = AlongSign();
    const double scale = TextScale();
    const CPdfMatrix& own = m_block->TextMatrix();
    const CPdfMatrix& text = m_textMatrix;
    const double across = std::max(std::abs(own.c), std::abs(own.d));
    const bool isA = std::abs(own.a) >= std::abs(own.b);
    const double along = sign * (isA ? own.a : own.b);
    const auto isNear = [](double value, double expected, double unit) {
        return std::abs(value - expected) <= 1e-9 * unit;
    };
    if (scale == 0 || across == 0 || along == 0 || !isNear(text.c, scale * own.c, across * std::abs(scale)) ||
        !isNear(text.d, scale * own.d, across * std::abs(scale)))
        return sign;
    const double stretch = (isA ? text.a : text.b) / (scale * along);
    const double unit = std::abs(stretch * scale * along);
    if (stretch <= 0 || isNear(stretch, 1, 1) || !isNear(text.a, stretch * scale * sign * own.a, unit) ||
        !isNear(text.b, stretch * scale * sign * own.b, unit))
        return sign;
    return sign * stretch;
}

void CPdfTextLoadingContext::MarkLineMoved()
{
    // A block that the move parts off begins with it, inside the marked-content sections open there.
    if (!m_isLineMoved)
        m_markedDepthAtMove = m_markedDepth;
    m_isLineMoved = true;
}

namespace {

/// How far the line at `to` stands over the one at `from`, where that is as far as a mark stands over its line in
/// text of the size; else 0.
double MarkRise(const CPdfMatrix& from, const CPdfMatrix& to, double size)
{
    const double em = std::abs(size);
    CPdfPoint offset;
    if (em == 0 || !TextSpaceOffset(from, to, offset) || std::abs(offset.y) <= em / 100 ||
        std::abs(offset.y) > kMarkRise * em)
        return 0;
    return offset.y;
}

}  // namespace

double CPdfTextLoadingContext::RaiseOverLine(double size) const
{
    return size == m_shownSize ? MarkRise(m_textMatrix, m_lineMatrix, size) : 0;
}

double CPdfTextLoadingContext::RaiseAtStart(double size) const
{
    // Moved a little from where the line began, without text shown there, as far along as a glyph is wide.
    CPdfPoint offset;
    if (!TextSpaceOffset(m_lineBeforeMove, m_lineMatrix, offset) || std::abs(offset.x) > std::abs(size))
        return 0;
    return MarkRise(m_lineBeforeMove, m_lineMatrix, size);
}

TPdfError CPdfTextLoadingContext::MoveTextPosition(const CElement& element)
{
    double tx = 0;
    double ty = 0;
    if (Failed(element.GetNumber(0, tx)) || Failed(element.GetNumber(1, ty)))
        return TPdfError::InvalidArgument;
    m_lineBeforeMove = m_lineMatrix;
    m_beforeMove = m_block->Last();
    m_lineMatrix = Translated(m_lineMatrix, tx, ty);
    MarkLineMoved();
    return TPdfError::None;
}

TPdfError CPdfTextLoadingContext::SetLineMatrix(const CElement& element)
{
    double m[6] = {};
    for (size_t i = 0; i < 6; ++i) {
        if (Failed(element.GetNumber(i, m[i])))
            return TPdfError::InvalidArgument;
    }
    if (LastLine())
        m_isMatrixSetAfterText = true;
    MarkLineMoved();
    m_lineBeforeMove = m_lineMatrix;
    m_beforeMove = m_block->Last();
    m_lineMatrix = CPdfMatrix{m[0], m[1], m[2], m[3], m[4], m[5]};
    return TPdfError::None;
}

TPdfError CPdfTextLoadingContext::ConcatMatrix(const CElement& element)
{
    // One without its six numbers ends the drawing, and the reading of the object there.
    if (!HasMatrix(element))
        return TPdfError::InvalidArgument;
    if (!LastLine())
        return TPdfError::None;
    // The text before stays in the space it was shown in. What follows a move to a new line begins a block, with the
    // "cm" in front of its text, where that line begins; text that goes on along the line cannot begin one there.
    if (!m_isLineMoved)
        return TPdfError::Unsupported;
    PDF_TRY(FoldWordGap());
    PDF_TRY(FinishBlock());
    PDF_TRY(Loader().CloseBlock(true));
    PDF_TRY(OpenTextBlock());
    m_isLaterBlock = true;
    m_blockStart = m_lineMatrix;
    return TPdfError::None;
}

TPdfError CPdfTextLoadingContext::BeginShow(CPdfLayoutRoot& root, CPdfLayoutGraphicsState& state, bool isNextLine,
                                            CElement* element)
{
    const double leading = state.Leading();
    if (isNextLine) {
        m_lineMatrix = Translated(m_lineMatrix, 0, -leading);
        MarkLineMoved();
    }
    double gap = 0;
    double across = 0;
    std::optional<double> indent;  // Where a paragraph that this block goes on with begins, from its left edge.
    if (m_isLineMoved) {
        const bool isAfterWordGap = EndsInWordGap();
        PDF_TRY(FoldWordGap());
        // The line matrix of a raised mark stands over the baseline, where the text goes on.
        const CPdfMatrix lineMatrix = m_lineMatrix;
        double raise = 0;
        if (LastLine() && m_lineMatrix != m_textMatrix) {
            if (std::exchange(m_isMatrixSetAfterText, false))
                m_block->AddFlags(CPdfVariableTextBlock::kInnerTextMatrix);
            double size = 0;
            PDF_TRY(state.FontSize(size));
            // Text raised or lowered a little over the line, as a mark over a glyph, goes on in it, risen: the
            // line is judged at its baseline.
            if (!(state.Font() && state.Font()->IsVertical()) && (raise = RaiseOverLine(size)) != 0)
                m_lineMatrix = Translated(lineMatrix, 0, -raise);
            // Each line that a move places apart is a line of its own: typing into one leaves the others where
            // the page placed them. Text placed back just before the text shown last goes on in the line, which
            // the content draws from its right.
            // How far the text moves is measured to where its first string stands, which the numbers of an array
            // before it move along the line: back to the line's start and on again to where the text shown last
            // ended, it goes on in the word.
            const double runSize = state.HorizontalScaling() < 0 ? -size : size;
            CPdfMatrix next = m_lineMatrix;
            double lead = 0;
            bool isGapGoingOn = false;
            if (CPdfPoint offset; element && TextSpaceOffset(m_textMatrix, m_lineMatrix, offset) &&
                                  std::abs(offset.y) <= std::abs(size) / 100) {
                if (const std::optional<TFirstShown> first = FirstShown(*element, state))
                    lead = first->lead;
                next = Translated(m_lineMatrix, lead, 0);
                // After a word gap that ends its text, the text goes on in the line however far on along it the
                // move places it, as the numbers of an array would: the gap parts the word that follows, which
                // typing before it moves on with the gap.
                isGapGoingOn =
                    isAfterWordGap && (offset.x + lead) * runSize > 0 && !(state.Font() && state.Font()->IsVertical());
                if (isGapGoingOn)
                    across = offset.x + lead;
            }
            // A column's glyphs go down it from its axis, which the text matrix does not follow: it goes on only
            // where the next glyph stands on that axis where the last one ended. Any other move, beside the column
            // or along it, places a column of its own.
            const bool isColumn = state.Font() && state.Font()->IsVertical() && m_columnDown != 0;
            CPdfPoint down;
            const bool isColumnGoingOn = isColumn && TextSpaceOffset(ShownEnd(state), m_lineMatrix, down) &&
                                         std::abs(down.x) <= std::abs(size) / 100 &&
                                         std::abs(down.y) <= std::abs(size) / 100;
            const bool isDrawnBefore = !isColumn && IsDrawnBefore(element, state, size, across);
            if (isColumnGoingOn) {
                across = 0;
            } else if (isColumn || (!isDrawnBefore && !isGapGoingOn &&
                                    BeginsBlock(m_block->TextMatrix(), m_textMatrix, next, runSize, gap, across))) {
                // The object's end clips to all the text that it showed in a clipping mode: parted, it would clip to
                // each part in turn. Nor can a part end inside a marked-content section that the object began. The
                // object then stays one block, whose text goes on where the move puts it, and so does one that keeps
                // what the object paints, as it stands.
                if (m_isClipShown || m_markedDepthAtMove > 0 || (m_block->Flags() & CPdfVariableTextBlock::kCutShort)) {
                    PlaceInBlock(size, isColumn, gap, across, indent);
                } else {
                    raise = 0;
                    m_lineMatrix = lineMatrix;
                    // Sections begun after the move and still open begin the new block, which ends them.
                    CElement* carried = m_markedDepth > 0 ? m_sectionAfterMove : nullptr;
                    CElement* last = m_block->Last();
                    const int depth = m_markedDepth;
                    PDF_TRY(FinishBlock());
                    if (carried)
                        EndBefore(*carried);
                    PDF_TRY(Loader().CloseBlock(true));
                    PDF_TRY(OpenTextBlock());
                    if (carried) {
                        m_block->SetRange(carried, last);
                        m_markedDepth = depth;
                    }
                    m_isLaterBlock = true;
                    m_blockStart = isNextLine ? Translated(m_lineMatrix, 0, leading) : m_lineMatrix;
                    gap = 0;
                    across = 0;
                }
            } else if (!isDrawnBefore && !isColumnGoingOn) {
                across -= lead;  // The numbers move the rest of the way.
            }
        } else if (!LastLine() && !(state.Font() && state.Font()->IsVertical())) {
            // A mark that begins the line, a move over its start or under it, stands risen on the line's baseline,
            // where the block begins: the text that follows back on the line goes on in it.
            double size = 0;
            PDF_TRY(state.FontSize(size));
            if (m_beforeMove && (raise = RaiseAtStart(size)) != 0)
                m_lineMatrix = Translated(lineMatrix, 0, -raise);
        }
        m_isLineMoved = false;
        m_sectionAfterMove = nullptr;
        m_textMatrix = m_lineMatrix;
        m_columnStart = m_lineMatrix;
        m_lineMatrix = lineMatrix;
        m_columnDown = 0;
        if (raise != m_raise) {
            m_raise = raise;
            m_isStyleChanged = true;
        }
    }
    // A block holds text of one orientation, in sizes that its units hold: where the text turns or mirrors, or grows
    // beyond them, the next block begins.
    if (element && LastLine() && MustPart(state)) {
        PDF_TRY(PartBefore(root, state, isNextLine, *element));
        gap = 0;
        across = 0;
        indent.reset();
    }

    if (m_block->ParagraphCount() == 0) {
        m_isStyleChanged = true;
        // A mark at the line's start stands over the block's baseline, where the block's own text begins: before the
        // move that raised it.
        m_block->SetStartElement(m_raise != 0 && m_beforeMove ? m_beforeMove : m_block->Last());
        PDF_TRY(NewParagraph());
        // The block begins where its text does, inside a line where a change of sign parts it there; one leading
        // higher, where the operator's move starts from.
        CPdfMatrix start = isNextLine ? Translated(m_textMatrix, 0, leading) : ShownEnd(state);
        if (isNextLine)
            m_block->Paragraph(0).spaceBefore = -leading;
        // Text in a negative size is drawn turned half round: so is the block, whose sizes are then those of its
        // text. A block that the object begins again writes its start in the content's own terms: turned, it holds
        // its text for search and selection, and keeps it as it stands.
        if (double size = 0; Succeeded(state.FontSize(size)) && size < 0) {
            start = CPdfMatrix{-start.a, -start.b, -start.c, -start.d, start.e, start.f};
            m_block->AddFlags(m_isLaterBlock ? CPdfVariableTextBlock::kTurnedLater : CPdfVariableTextBlock::kTurned);
        }
        // So is text in a negative horizontal scaling drawn mirrored along its lines, and the block with it.
        if (state.HorizontalScaling() < 0) {
            start = CPdfMatrix{-start.a, -start.b, start.c, start.d, start.e, start.f};
            m_block->AddFlags(m_isLaterBlock ? CPdfVariableTextBlock::kMirroredLater
                                             : CPdfVariableTextBlock::kMirrored);
        }
        // Text in a size beyond what rich text holds, as one that a shrinking "cm" brings back to the page, stands in a
        // block whose units are that size: its matrix is the content's scaled by it, and its text is in size 1.
        if (double size = 0; Succeeded(state.FontSize(size)) && std::abs(size) > CPdfRichTextStyle::kMostFontSize &&
                             std::isfinite(size)) {
            const double scale = std::abs(size);
            start = CPdfMatrix{start.a * scale, start.b * scale, start.c * scale, start.d * scale, start.e, start.f};
            PDF_TRY(m_block->SetContentScale(scale));
            m_block->AddFlags(m_isLaterBlock ? CPdfVariableTextBlock::kScaledLater : CPdfVariableTextBlock::kScaled);
        }
        CPdfVariableTextBlock::TLinearPart linear;
        PDF_TRY(Loader().ShareLinearPart(start, linear));
        m_block->SetTextMatrix(start, std::move(linear));
        CPdfRichTextStyle style;
        PDF_TRY(state.ToRichTextStyle(root, TextScale(), nullptr, style, AlongSign()));
        CPdfSharedRichTextStylePtr shared;
        PDF_TRY(root.LoadedStyles().Share(style, shared));
        m_block->SetLoadedDefaultStyle(std::move(shared));
    }

    if (indent)
        PDF_TRY(BreakParagraph(gap, *indent));
    PDF_TRY(StartRun(root, state));
    m_isClipShown = m_isClipShown || state.TextRenderingMode() > 3;
    if (state.Font() && state.Font()->IsVertical())
        m_block->AddFlags(CPdfVariableTextBlock::kVertical);
    // The first string that the element shows begins with the move, which places it as it places a string after
    // a number of an array.
    m_moveToShow = across;
    if (!element && across != 0)
        PDF_TRY(MoveAlongLine(state, std::exchange(m_moveToShow, 0)));
    return TPdfError::None;
}

CPdfMatrix CPdfTextLoadingContext::ShownEnd(const CPdfLayoutGraphicsState& state) const
{
    // The lines of a column run along x, as any others do: the text position itself goes down from the line's start.
    if (!state.Font() || !state.Font()->IsVertical() || m_columnDown == 0)
        return m_textMatrix;
    return Translated(m_columnStart, 0, -m_columnDown);
}

bool CPdfTextLoadingContext::MustPart(const CPdfLayoutGraphicsState& state) const
{
    using enum CPdfVariableTextBlock::TFlags;
    double size = 0;
    const bool isKnown = Succeeded(state.FontSize(size));
    const bool isTurned = isKnown && size < 0;
    if (isKnown && std::abs(size * TextScale()) > CPdfRichTextStyle::kMostFontSize)
        return true;
    if (isTurned != bool(m_block->Flags() & (kTurned | kTurnedLater)) ||
        (state.HorizontalScaling() < 0) != bool(m_block->Flags() & (kMirrored | kMirroredLater)))
        return true;
    // A run draws its text in the block's matrix, scaled and stretched along its lines: one that a matrix turns or
    // slants otherwise draws elsewhere. Closer than this, its glyphs stand within a hundredth of a point of where
    // the block draws them along a line a thousand points long.
    constexpr double kSameShape = 1e-5;
    const CPdfMatrix& own = m_block->TextMatrix();
    const double scale = TextScale();
    const double along = Along() * scale;
    const std::array drawn{along * own.a, along * own.b, scale * own.c, scale * own.d};
    const std::array text{m_textMatrix.a, m_textMatrix.b, m_textMatrix.c, m_textMatrix.d};
    const double unit = std::abs(*std::ranges::max_element(text, {}, [](double v) { return std::abs(v); }));
    for (size_t i = 0; i < text.size(); ++i) {
        if (std::abs(text[i] - drawn[i]) > kSameShape * unit)
            return true;
    }
    return false;
}

TPdfError CPdfTextLoadingContext::PartBefore(CPdfLayoutRoot& root, const CPdfLayoutGraphicsState& state,
                                             bool isNextLine, CElement& element)
{
    // The block that follows begins again where its text goes on, should the object before it not be written: at
    // the line's start, and along the line by a "TJ" number in the state in force there.
    double move = 0;
    CPdfSharedNamePtr moveFont;  // Where the move is made in size 1.
    if (!isNextLine) {
        double size = 0;
        PDF_TRY(state.FontSize(size));
        // How far back one thousandth moves: down a column, whatever the horizontal scaling.
        const bool isColumn = state.Font() && state.Font()->IsVertical();
        CPdfPoint offset;
        if (!TextSpaceOffset(Translated(m_lineMatrix, 0, -m_raise), m_textMatrix, offset) ||
            std::abs(offset.y) > 1e-6 * std::max(1.0, std::abs(offset.x)))
            return TPdfError::Unsupported;
        const double ahead = isColumn ? m_columnDown : offset.x;
        // Text of size 0 that character spacing moved on is moved to in size 1.
        double unit = size;
        if (size == 0 && ahead != 0) {
            unit = 1;
            PDF_TRY(root.LoadedStyles().Share(state.FontResourceName(), moveFont));
        }
        const double step = unit * (isColumn ? -1 : state.HorizontalScaling() / 100) / 1000;
        if (step == 0 && ahead != 0)
            return TPdfError::Unsupported;
        // Rounded, so that what is written reads as the move that the content made.
        move = step == 0 ? 0 : std::round(-ahead / step * 1e6) / 1e6;
    }
    // Both blocks keep the object as it stands, sections begun in one and ended in the other included.
    PDF_TRY(FoldWordGap());
    m_block->AddFlags(CPdfVariableTextBlock::kParted);
    const int depth = m_markedDepth;
    PDF_TRY(FinishBlock());
    PDF_TRY(Loader().CloseBlock(true));
    PDF_TRY(OpenTextBlock());
    m_block->AddFlags(CPdfVariableTextBlock::kParted);
    m_markedDepth = depth;
    m_isLaterBlock = true;
    m_blockStart = isNextLine ? Translated(m_lineMatrix, 0, state.Leading()) : m_lineMatrix;
    m_blockMove = move;
    m_blockMoveFont = std::move(moveFont);
    m_isGoingOn = true;
    return root.LooseTextObject().AddContinuation(element, m_blockStart, m_blockMove,
                                                  CPdfLayoutRoot::CLooseTextObject::TWhereOpen::GoOn, m_blockMoveFont);
}

bool CPdfTextLoadingContext::IsDrawnBefore(const CElement* element, CPdfLayoutGraphicsState& state, double size,
                                           double& across)
{
    const double em = std::abs(size);
    CPdfPoint offset;
    CPdfPoint fromStart;
    // It stands before a string that the line shows: where the line has shown nothing yet, that string is another
    // block's, which this one does not have before it once written in an object of its own.
    const CPdfVariableLine* line = LastLine();
    if (!element || !line || line->Glyphs().IsEmpty() || !TextSpaceOffset(m_textMatrix, m_lineMatrix, offset) ||
        std::abs(offset.y) > em / 100 || !TextSpaceOffset(m_showStart, m_lineMatrix, fromStart))
        return false;
    // What counts is where its first string stands, after the numbers of an array before it: a word drawn glyph by
    // glyph from its right ends with its first glyph, whatever the moves after it.
    const std::optional<TFirstShown> first = FirstShown(*element, state);
    if (!first || !RoomBeforeShown(offset.x + first->lead, fromStart.x + first->lead, first->advance, em))
        return false;
    across = offset.x;
    return true;
}

TPdfError CPdfTextLoadingContext::MoveToString(const CPdfObject& string, CPdfLayoutGraphicsState& state, double move)
{
    double size = 0;
    PDF_TRY(state.FontSize(size));
    // A string placed just before the string shown last on the line, a word gap from it, begins with a space
    // between them: it goes to where the string ends, the gap follows, and the move back to its start.
    CPdfPoint fromStart;
    std::optional<double> advance;
    double spacing = 0;
    std::optional<double> room;
    // The moves since that text count whole, as readers place the string, however many arrays they stand in.
    if (m_wordGap == 0 && LastLine() && !LastLine()->Glyphs().IsEmpty() &&
        TextSpaceOffset(m_showStart, m_textMatrix, fromStart) && std::abs(fromStart.y) <= std::abs(size) / 100 &&
        (advance = StringAdvance(string, state, false, &spacing)))
        room = RoomBeforeShown(move + m_movedSinceShown.along, fromStart.x, *advance, std::abs(size));
    // The gap begins where the string's last glyph ends as drawn, before the spacing that its advance carries.
    if (room)
        *room += spacing;
    if (!room || *room <= WordGapWidth(state, size, spacing))
        return move != 0 ? MoveAlongLine(state, move) : TPdfError::None;
    m_letterGap = {};  // The spacing stays with its glyph, which the string goes back before.
    PDF_TRY(AdvanceLine(state, size, move + *advance - spacing));
    m_wordGap = *room;
    m_backAfterGap = spacing - *room - *advance;
    m_wordGapShown = ShownMove(state, size, spacing - *advance);
    return TPdfError::None;
}

double CPdfTextLoadingContext::WordGapWidth(const CPdfLayoutGraphicsState& state, double size, double spacing)
{
    double height = 1000;
    if (const CPdfLayoutFont* font = state.Font()) {
        double ascent = 0;
        double descent = 0;
        font->GetAscentDescent(ascent, descent);
        if (ascent > descent)
            height = ascent - descent;
    }
    return std::max(kPdfWordGap * height / 1000 * std::abs(size), kSpacedWordGap * spacing);
}

TPdfError CPdfTextLoadingContext::MoveAlongLine(const CPdfLayoutGraphicsState& state, double move)
{
    double size = 0;
    PDF_TRY(state.FontSize(size));
    // Forwards along the block's lines, which a negative size turns and a negative horizontal scaling mirrors.
    // Wide character spacing after the glyph before is part of the gap, which it leaves to a space.
    const double forwards = std::copysign(1.0, TextScale()) * AlongSign();
    const double spacing = forwards > 0 ? LetterGap() : 0;
    const TLetterGap letterGap = m_letterGap;
    // Moves since the text shown last make one gap with this one, as readers see it, across arrays and the rises
    // between them; what they advanced the line by goes into the gap. It begins where the glyph before ends as
    // drawn, so the spacing that the glyph's advance carries is part of it, however narrow.
    const TMoveSinceShown before = m_movedSinceShown;
    // In text space, as the moves are, whichever way the line runs.
    const double carried = SpacingCarried();
    if (m_wordGap != 0 ||
        (before.along + move + carried) * forwards > WordGapWidth(state, size, spacing != 0 ? 0 : carried * forwards)) {
        m_letterGap = {};
        if (before.along != 0) {
            LastLine()->AddAdvance(-before.along * TextScale() * Along());
            PDF_TRY(m_block->Paragraph(m_block->ParagraphCount() - 1).AddShownMove(-before.thousandths, false));
            m_movedSinceShown = {};
            m_wordGap += before.along;
            m_wordGapShown += before.thousandths;
        }
        if (spacing != 0) {
            PDF_TRY(
                m_block->Paragraph(m_block->ParagraphCount() - 1).TakeSpacing(letterGap.width, letterGap.thousandths));
            m_spacingInGap = letterGap;
        }
        m_wordGap += move + spacing;
        m_wordGapShown += ShownMove(state, size, move + spacing);
        return TPdfError::None;
    }
    m_movedSinceShown.along += move;
    m_movedSinceShown.thousandths += ShownMove(state, size, move);
    return AdvanceLine(state, size, move);
}

bool CPdfTextLoadingContext::EndsInWordGap() const
{
    const CPdfVariableLine* line = LastLine();
    if (!line || line->Glyphs().IsEmpty())
        return false;
    const std::u16string_view text = m_block->Paragraph(m_block->ParagraphCount() - 1).Text();
    return (m_wordGap != 0 && m_backAfterGap == 0) || LetterGap() != 0 || (!text.empty() && text.back() == u' ');
}

double CPdfTextLoadingContext::LetterGap() const
{
    return IsAfterLastGlyph(m_letterGap) ? m_letterGap.spacing : 0;
}

double CPdfTextLoadingContext::SpacingCarried() const
{
    return IsAfterLastGlyph(m_letterGap) ? m_letterGap.carried : 0;
}

bool CPdfTextLoadingContext::IsAfterLastGlyph(const TLetterGap& gap) const
{
    const CPdfVariableLine* line = LastLine();
    return gap.line && gap.line == line && line->Length() == gap.length;
}

TPdfError CPdfTextLoadingContext::AdvanceLine(const CPdfLayoutGraphicsState& state, double size, double move)
{
    if (move == 0)
        return TPdfError::None;
    LastLine()->AddAdvance(move * TextScale() * Along());
    return m_block->Paragraph(m_block->ParagraphCount() - 1).AddShownMove(ShownMove(state, size, move), false);
}

double CPdfTextLoadingContext::ShownMove(const CPdfLayoutGraphicsState& state, double size, double move)
{
    const double em = size * state.AdvanceScaling() / 100;
    return em == 0 ? 0 : move * 1000 / em;
}

TPdfError CPdfTextLoadingContext::FoldWordGap()
{
    const double back = std::exchange(m_backAfterGap, 0);
    const TLetterGap taken = std::exchange(m_spacingInGap, {});
    double gap = std::exchange(m_wordGap, 0) + back;
    double shown = std::exchange(m_wordGapShown, 0);
    m_movedSinceShown = {};
    if (gap == 0 || !LastLine())
        return TPdfError::None;
    CPdfVariableParagraph& paragraph = m_block->Paragraph(m_block->ParagraphCount() - 1);
    // Spacing that the gap took from its glyph goes back to it, as no space follows.
    if (IsAfterLastGlyph(taken)) {
        PDF_TRY(paragraph.TakeSpacing(-taken.width, -taken.thousandths));
        gap -= taken.spacing;
        shown -= taken.thousandths;
    }
    // The gap widens the glyph before it, as the sizes that measured it counted it, for the text after it to stay
    // where it stood when the line is laid out again.
    LastLine()->AddAdvance(gap * TextScale() * Along());
    return paragraph.AddShownMove(shown, false);
}

void CPdfTextLoadingContext::PlaceInBlock(double size, bool isColumn, double& gap, double& across,
                                          std::optional<double>& indent) const
{
    gap = 0;
    across = 0;
    // Along the baseline, the line goes on, however far the move. Anywhere else a paragraph begins there. A column
    // that does not go on is one of its own, wherever the move puts it.
    if (CPdfPoint offset; !isColumn && TextSpaceOffset(m_textMatrix, m_lineMatrix, offset) &&
                          std::abs(offset.y) <= std::abs(size) / 100) {
        across = offset.x;
        return;
    }
    const CPdfMatrix& start = m_block->TextMatrix();
    CPdfMatrix inverse;
    if (!CPdfMatrix{start.a, start.b, start.c, start.d, 0, 0}.Inverse(inverse))
        return;  // The block draws nothing, and its lines cannot be told apart.
    const CPdfPoint from = inverse.Transform({m_lineMatrix.e - start.e, m_lineMatrix.f - start.f});
    if (isColumn) {
        // A block's columns run down from its start and follow each other to the left, from axis to axis.
        gap = inverse.Transform({m_columnStart.e - m_lineMatrix.e, m_columnStart.f - m_lineMatrix.f}).x;
        indent = -from.y;
        return;
    }
    gap = inverse.Transform({m_textMatrix.e - m_lineMatrix.e, m_textMatrix.f - m_lineMatrix.f}).y;
    indent = from.x;
}

bool CPdfTextLoadingContext::BeginsBlock(const CPdfMatrix& start, const CPdfMatrix& text, const CPdfMatrix& next,
                                         double size, double& gap, double& across)
{
    return NeedsNewBlock(start, text, next, size, gap, across) || gap != 0;
}

bool CPdfTextLoadingContext::NeedsNewBlock(const CPdfMatrix& start, const CPdfMatrix& text, const CPdfMatrix& next,
                                           double size, double& gap, double& across)
{
    gap = 0;
    across = 0;
    // On the same baseline, in any orientation, text goes on unless it jumps far ahead or back: ahead is where the
    // text runs in text space, backwards for a negative `size`, which a negative size or horizontal scaling gives.
    const double em = std::abs(size);
    if (CPdfPoint offset; TextSpaceOffset(text, next, offset) && std::abs(offset.y) <= em / 100) {
        // Text of no size draws nothing: how far it moves along its line parts nothing, as the block writes its
        // lines of no height one on another.
        const double ahead = size < 0 ? -offset.x : offset.x;
        if (em > 0 && (ahead > kJoinGap * em || ahead < -kBackStep * em))
            return true;
        across = offset.x;
        return false;
    }
    if (!IsUniformScale(text) || !IsUniformScale(next))
        return !IsLineBelowStart(start, text, next, size, gap);
    const double h = next.d * em / 100;
    if (next.f > text.f + h)
        return true;  // The new line lies above the one before.
    if (std::abs(text.f - next.f) > h) {
        gap = (text.f - next.f) / (start.d != 0 ? start.d : 1);
        return std::abs(next.e - start.e) > h;  // It does not start at the block's left edge.
    }
    // On the same baseline, a jump sideways away from where the text ended.
    return std::abs(next.e - text.e) > next.d * em / 10;
}

bool CPdfTextLoadingContext::IsLineBelowStart(const CPdfMatrix& start, const CPdfMatrix& text, const CPdfMatrix& next,
                                              double size, double& gap)
{
    // Under a stretched, slanted or turned matrix, only a line that starts straight below the block's start, in the
    // text's own space, goes on in the block: where the block writes its next line.
    const auto isSameShape = [&](const CPdfMatrix& m) {
        return m.a == next.a && m.b == next.b && m.c == next.c && m.d == next.d;
    };
    if (!isSameShape(text) || !isSameShape(start))
        return false;
    CPdfMatrix inverse;
    if (!CPdfMatrix{next.a, next.b, next.c, next.d, 0, 0}.Inverse(inverse))
        return true;  // It draws nothing, and no line of it can be told from another: it goes on on the same line.
    const double down = inverse.Transform({text.e - next.e, text.f - next.f}).y;
    const double across = inverse.Transform({next.e - start.e, next.f - start.f}).x;
    const double tolerance = std::abs(size) / 100;
    if (down <= tolerance || std::abs(across) > tolerance)
        return false;
    gap = down;
    return true;
}

size_t CPdfTextLoadingContext::LastParagraphLength() const
{
    return m_block->Paragraph(m_block->ParagraphCount() - 1).Lines().Last()->Glyphs().Size();
}

TPdfError CPdfTextLoadingContext::BreakParagraph(double gap, double indent)
{
    m_block->Paragraph(m_block->ParagraphCount() - 1).spaceAfter = gap;
    PDF_TRY(NewParagraph());
    LastLine()->xOffset = indent;
    return TPdfError::None;
}

TPdfError CPdfTextLoadingContext::NewParagraph()
{
    CPdfVariableParagraphPtr paragraph;
    PDF_TRY(CPdfVariableParagraph::Create(*m_block, nullptr, nullptr, paragraph));
    CPdfAutoReleasePtr<CPdfVariableLine> line;
    PDF_TRY(CPdfVariableLine::Create(line));
    PDF_TRY(paragraph->AddLine(std::move(line)));
    PDF_TRY(m_block->AppendParagraph(std::move(paragraph)));
    CPdfRichTextElement* root = nullptr;
    PDF_TRY(m_block->GetRichTextRoot(root));
    CPdfRichTextElement* element = nullptr;
    PDF_TRY(root->InsertElement(root->ChildCount(), "p", element));
    PDF_TRY(element->Extension().EnsureStyle());
    m_paragraphElement = element;
    return TPdfError::None;
}

TPdfError CPdfTextLoadingContext::StartRun(CPdfLayoutRoot& root, CPdfLayoutGraphicsState& state)
{
    PDF_TRY(state.ResolveFont(root));
    CPdfVariableParagraph& paragraph = m_block->Paragraph(m_block->ParagraphCount() - 1);
    // A run holds text of one size and stretch: a text matrix that changes either begins the next.
    const double scale = TextScale();
    const double along = Along();
    if (paragraph.FirstNode() && !m_isStyleChanged && scale == m_runScale && along == m_runAlong)
        return TPdfError::None;
    PDF_TRY(paragraph.BeginTextRun(root, *m_paragraphElement, state, scale, along, m_raise));
    m_isStyleChanged = false;
    m_runScale = scale;
    m_runAlong = along;
    if (paragraph.Lines().Size() != 1 || !state.Font())
        return TPdfError::None;
    double size = 0;
    PDF_TRY(state.FontSize(size));
    double ascent = 0;
    double descent = 0;
    state.Font()->GetAscentDescent(ascent, descent);
    const double rise = state.TextRise() + m_raise;
    CPdfVariableLine& line = *paragraph.Lines()[0];
    line.top = std::max(line.top, (rise + ascent / 1000 * size) * scale);
    line.bottom = std::min(line.bottom, (rise + descent / 1000 * size) * scale);
    return TPdfError::None;
}

TPdfError CPdfTextLoadingContext::ShowString(CPdfLayoutRoot& root, const CPdfObject* operand,
                                             CPdfLayoutGraphicsState& state, double move, size_t& count)
{
    CPdfByteString codes;
    if (!operand || operand->Type() != CPdfObject::TType::String || Failed(operand->GetValueEx(codes)))
        return TPdfError::InvalidArgument;
    PDF_TRY(root.RecordFontCodes(state.FontResourceName(), codes, &count));
    if (codes.empty())
        return MoveToString(*operand, state, move);  // The gap waits for the string that shows something.
    if (move == 0 && LetterGap() != 0)
        PDF_TRY(MoveAlongLine(state, 0));  // Spacing alone parts it from the glyph before.
    PDF_TRY(MoveToString(*operand, state, move));
    m_movedSinceShown = {};
    if (const std::optional<double> down = StringAdvance(*operand, state, true))
        m_columnDown += *down;
    m_showStart = m_textMatrix;
    PDF_TRY(state.FontSize(m_shownSize));
    CPdfRichTextElement* span = nullptr;
    for (size_t i = m_paragraphElement->ChildCount(); i-- > 0 && !span;)
        span = m_paragraphElement->Child(i)->AsElement();
    if (!span)
        return TPdfError::Unexpected;
    CPdfVariableParagraph& paragraph = m_block->Paragraph(m_block->ParagraphCount() - 1);
    size_t spaces = 0;
    double spacing = 0;
    m_spacingInGap = {};  // The gap becomes a space, which takes the spacing.
    m_wordGapShown = 0;
    const double along = TextScale() * Along();
    PDF_TRY(paragraph.LoadShownText(root, *span, state, TextScale(), Along(), codes,
                                    std::exchange(m_wordGap, 0) * along, std::exchange(m_backAfterGap, 0) * along,
                                    m_textMatrix, spaces, spacing));
    count += spaces;
    double carried = 0;
    StringAdvance(*operand, state, false, &carried);
    m_letterGap = {LastLine(), LastLine()->Length(), spacing, 0, spacing * along, carried};
    if (spacing != 0) {
        double size = 0;
        PDF_TRY(state.FontSize(size));
        m_letterGap.thousandths = spacing * 1000 / (size * state.AdvanceScaling() / 100);
    }
    return TPdfError::None;
}

TPdfError CPdfTextLoadingContext::ShowStringOnNextLine(CPdfLayoutRoot& root, CElement& element, size_t operand,
                                                       CPdfLayoutGraphicsState& state)
{
    PDF_TRY(BeginShow(root, state, true, &element));
    size_t count = 0;
    PDF_TRY(ShowString(root, element.Operand(operand), state, std::exchange(m_moveToShow, 0), count));
    return LastLine()->AddElement(element, count);
}

TPdfError CPdfTextLoadingContext::ShowArray(CPdfLayoutRoot& root, CElement& element, CPdfLayoutGraphicsState& state)
{
    PDF_TRY(BeginShow(root, state, false, &element));
    const CPdfArray* items = nullptr;
    const CPdfObject* operand = element.Operand(0);
    if (!operand || Failed(operand->GetValueEx(items)))
        return TPdfError::InvalidArgument;
    size_t total = 0;
    // The numbers before a string move it together, placed as one move, as the pen stands where they put it.
    double move = std::exchange(m_moveToShow, 0);
    for (size_t i = 0; i < items->Size(); ++i) {
        const CPdfObject* entry = items->Find(i);  // A null in the array is no object.
        if (!entry)
            continue;
        const CPdfObject& item = *entry;
        if (item.Type() == CPdfObject::TType::String) {
            size_t count = 0;
            PDF_TRY(ShowString(root, &item, state, std::exchange(move, 0), count));
            total += count;
        } else if (item.IsNumber()) {
            double n = 0;
            double size = 0;
            PDF_TRY(item.GetValueEx(n));
            PDF_TRY(state.FontSize(size));
            // A number moves the text back along a line, and on down a column.
            const bool isColumn = state.Font() && state.Font()->IsVertical();
            const double step = (isColumn ? n : -n) / 1000 * size * state.AdvanceScaling() / 100;
            move += step;
            m_textMatrix = Translated(m_textMatrix, step, 0);
            if (isColumn)
                m_columnDown += n / 1000 * size;
        } else {
            // Passed over, as readers do, by a block that is written as it stands.
            m_block->AddFlags(CPdfVariableTextBlock::kCutShort);
        }
    }
    if (move != 0)
        PDF_TRY(MoveAlongLine(state, move));
    return LastLine()->AddElement(element, total);
}

void CPdfTextLoadingContext::EndBefore(CElement& element)
{
    CElement* previous = element.Previous();
    if (!previous || m_block->First() == &element)
        return;
    CPdfVariableParagraph& paragraph = m_block->Paragraph(m_block->ParagraphCount() - 1);
    const auto isFromElement = [&](const CElement* entry) {
        for (const CElement* at = &element; at; at = at->Next()) {
            if (at == entry)
                return true;
            if (at == m_block->Last())
                break;
        }
        return false;
    };
    const std::span<CPdfVariableLine::TContentInfo> entries = paragraph.Entries();
    size_t count = 0;
    while (count < entries.size() && isFromElement(entries[entries.size() - 1 - count].element.Ptr()))
        ++count;
    paragraph.RemoveLastEntries(count);
    if (paragraph.First() && paragraph.First() != &element)
        paragraph.SetRange(paragraph.First(), previous);
    m_block->SetRange(m_block->First(), previous);
}

TPdfError CPdfTextLoadingContext::FinishBlock()
{
    // A block of one line, which a later one may join, is read in its order once it has joined them: right to left
    // its objects join in the order drawn, as the text of one object does.
    const bool isJoinable = m_block->ParagraphCount() == 1 && m_block->Paragraph(0).Lines().Size() == 1;
    if (isJoinable)
        m_block->AddFlags(CPdfVariableTextBlock::kReadLater);
    for (size_t i = 0; i < m_block->ParagraphCount(); ++i) {
        CPdfVariableParagraph& paragraph = m_block->Paragraph(i);
        if (!isJoinable)
            PDF_TRY(paragraph.ReadLoadedLinesInOrder());
        paragraph.Compact();
        if (paragraph.Lines().Size() == 1) {
            CPdfVariableLine& line = *paragraph.Lines()[0];
            line.top = std::max(line.top, 1.2 * line.top);
            line.bottom = std::min(line.bottom, 1.2 * line.bottom);
        }
        if (m_block->ParagraphCount() > 1)
            PDF_TRY(paragraph.KeepPlacedExtent());
    }
    return m_block->KeepParagraphPlaces();
}
