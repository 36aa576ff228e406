#include "layout/variable_text_block.h"

#include <cmath>

#include "core/failure_note.h"
#include "layout/layout_root.h"
#include "layout/text_clip.h"
#include "layout/text_loading_context.h"

namespace {

using CElement = CPdfContentStreamElement;
using TType = CElement::TType;

/// The line matrix through the moves of a text object, as readers follow it.
struct TLinePosition {
    CPdfMatrix line;
    std::optional<double> leading;
    bool isKnown = true;  ///< False from a move whose operands, or the leading that it moves by, are not known.

    /// Whether the element moves to a line.
    bool Follow(const CElement& element)
    {
        double m[6] = {};
        switch (element.Type()) {
        case TType::TD:
        case TType::Td:
            isKnown = isKnown && Succeeded(element.GetNumber(0, m[0])) && Succeeded(element.GetNumber(1, m[1]));
            if (element.Type() == TType::TD)
                leading = -m[1];
            line = CPdfMatrix{1, 0, 0, 1, m[0], m[1]} * line;
            return true;
        case TType::TL:
            // One whose operand is no number sets no leading, as the graphics state reads it.
            leading = Succeeded(element.GetNumber(0, m[0])) ? m[0] : 0;
            return false;
        case TType::TStar:
        case TType::Quote:
        case TType::DoubleQuote:
            isKnown = isKnown && leading;
            line = CPdfMatrix{1, 0, 0, 1, 0, -leading.value_or(0)} * line;
            return true;
        case TType::Tm:
            for (size_t k = 0; k < 6; ++k)
                isKnown = isKnown && Succeeded(element.GetNumber(k, m[k]));
            line = CPdfMatrix{m[0], m[1], m[2], m[3], m[4], m[5]};
            return true;
        case TType::BT: line = CPdfMatrix(); return true;
        default: return false;
        }
    }
};

}  // namespace

void CPdfVariableTextBlock::LinkBefore(CElement& element, CElement& anchor)
{
    for (const auto& paragraph : m_paragraphs) {
        if (paragraph->First() == &anchor)
            paragraph->SetRange(&element, paragraph->Last());
    }
    CPdfLayoutBlock::InsertBefore(element, anchor);
}

void CPdfVariableTextBlock::UnlinkElement(CElement& element)
{
    const CPdfContentElementPtr keep = PdfRetain(&element);
    CElement* previous = element.Previous();
    CElement* next = element.Next();
    CPdfLayoutBlock::ReplaceContentRange(&element, &element, First() == &element ? next : First(),
                                         Last() == &element ? previous : Last());
    CElement::Unlink(element);
}

template <typename Visit>
TPdfError CPdfVariableTextBlock::ForEachInnerElement(const CElement* stop, Visit&& visit)
{
    size_t k = 0;
    CPdfVariableParagraph* holder = nullptr;
    for (CElement* element = m_startElement ? m_startElement->Next() : nullptr; element && stop;) {
        while (!holder && k < m_paragraphs.Size() && !m_paragraphs[k]->First())
            ++k;
        if (!holder && k < m_paragraphs.Size() && m_paragraphs[k]->First() == element)
            holder = m_paragraphs[k];
        const bool endsHolder = holder && holder->Last() == element;
        const bool isStop = element == stop;
        CElement* next = element->Next();  // What a visit links goes before the element.
        PDF_TRY(visit(*element, holder));
        if (isStop)
            break;
        if (endsHolder) {
            holder = nullptr;
            ++k;
        }
        element = next;
    }
    return TPdfError::None;
}

void CPdfVariableTextBlock::Substitute(CElement& element, CElement* replacement, CPdfVariableParagraph* holder)
{
    const CPdfContentElementPtr keep = PdfRetain(&element);
    if (replacement)
        CElement::InsertBefore(*replacement, element);
    if (holder && (holder->First() == &element || holder->Last() == &element)) {
        if (!replacement && holder->First() == holder->Last())
            holder->SetRange(nullptr, nullptr);
        else
            holder->SetRange(
                holder->First() == &element ? (replacement ? replacement : element.Next()) : holder->First(),
                holder->Last() == &element ? (replacement ? replacement : element.Previous()) : holder->Last());
    }
    // The element is neither end of the block, so only the notification is due.
    CPdfLayoutBlock::ReplaceContentRange(&element, &element, &element, &element);
    CElement::Unlink(element);
    for (const auto& paragraph : m_paragraphs)
        paragraph->DropStartState();
}

size_t CPdfVariableTextBlock::OpenGroups() const
{
    // While loading judges a join, the scan of the joined line knows them without walking it again.
    if (m_rare && m_rare->isJoining && m_rare->sections.first == First() && m_rare->sections.through == Last())
        return ChildrenCount() > 0 ? 0 : m_rare->sections.groups;
    return CPdfLayoutBlock::OpenGroups();
}

bool CPdfVariableTextBlock::FindOuterSections(const CPdfLayoutBlock& first, const CPdfLayoutBlock& last,
                                              CPdfVector<CElement*>& opening, CPdfVector<CElement*>& closing,
                                              TSectionScan* scan)
{
    opening.Clear();
    closing.Clear();
    const auto isBegin = [](const CElement& e) { return e.Type() == TType::BDC || e.Type() == TType::BMC; };
    TSectionScan own;
    TSectionScan& state = scan && scan->first == first.First() && scan->through ? *scan : own;
    state.first = first.First();
    size_t& begun = state.begun;  // Begun in the text and ended after it.
    size_t& ends = state.ended;   // Ended in the text and begun before it.
    CElement* element = state.through ? state.through->Next() : first.First();
    state.through = nullptr;
    for (; element; element = element->Next()) {
        if (isBegin(*element))
            ++begun;
        else if (element->Type() == TType::EMC && begun == 0)
            ++ends;
        else if (element->Type() == TType::EMC)
            --begun;
        else if (element->Type() == TType::q)
            ++state.groups;
        else if (element->Type() == TType::Q && state.groups > 0)
            --state.groups;
        if (element == last.Last()) {
            state.through = element;
            break;
        }
    }
    if (scan && &state == &own)
        *scan = own;
    const CPdfLayoutElement* parent = first.Parent();
    if (ends == 0 && begun == 0)
        return true;
    if (!parent || !first.First() || !last.Last())
        return false;
    const size_t before = first.IndexInParent();
    const size_t after = last.IndexInParent() + 1;
    const auto find = [&](CElement* from, const CElement* stop, bool backwards, size_t count,
                          CPdfVector<CElement*>& found) {
        size_t depth = 0;
        for (CElement* e = from; e && e != stop && found.Size() < count; e = backwards ? e->Previous() : e->Next()) {
            const bool opens = backwards ? e->Type() == TType::EMC : isBegin(*e);
            const bool closes = backwards ? isBegin(*e) : e->Type() == TType::EMC;
            if (opens)
                ++depth;
            else if (closes && depth > 0)
                --depth;
            else if (closes && Failed(found.Add(e)))
                return false;
            else if (!closes && (e->Category() & ~(CElement::kGeneralState | CElement::kColor | CElement::kTextState |
                                                   CElement::kMarkedContent)))
                break;
        }
        return found.Size() == count;
    };
    return find(first.First()->Previous(), before > 0 ? parent->Child(before - 1)->Last() : nullptr, true, ends,
                opening) &&
           find(last.Last()->Next(), after < parent->ChildrenCount() ? parent->Child(after)->First() : nullptr, false,
                begun, closing);
}

TPdfError CPdfVariableTextBlock::EnsureTextObject()
{
    PDF_TRY(EnsureTree());
    if (!First())
        return TPdfError::Unexpected;
    if (First()->Type() != TType::BT) {
        const CPdfContentElementPtr bt = CElement::Create(TType::BT, "BT", {});
        if (!bt)
            return TPdfError::NoMemory;
        CPdfLayoutBlock::InsertBefore(*bt, *First());
        const CPdfMatrix matrix = StartMatrix();
        if (matrix != CPdfMatrix()) {
            const CPdfContentElementPtr tm = CElement::CreateTm(matrix);
            TLinearPart linear;
            if (!tm || Failed(MakeLinearPart(matrix, linear)))
                return TPdfError::NoMemory;
            CPdfLayoutBlock::InsertAfter(*tm, *bt);
            SetTextMatrix(matrix, std::move(linear));
            if (!m_startElement)
                m_startElement = tm;
        } else if (!m_startElement) {
            m_startElement = bt;
        }
    }
    if (Last()->Type() != TType::ET) {
        const CPdfContentElementPtr et = CElement::Create(TType::ET, "ET", {});
        if (!et)
            return TPdfError::NoMemory;
        CPdfLayoutBlock::InsertAfter(*et, *Last());
    }
    if (m_flags & kInnerTextObjects) {
        // A "cm" between the joined objects, which joining let through only where it moves the page, cannot stand
        // inside one: the text after it is placed by as much further, and the move goes on after the object.
        CPdfMatrix moved;
        PDF_TRY(ForEachInnerElement(Last()->Previous(), [&](CElement& element, CPdfVariableParagraph* holder) {
            if (element.Type() == TType::Tm) {
                m_flags |= kInnerTextMatrix;
                CPdfMatrix tm;
                double* const entries[] = {&tm.a, &tm.b, &tm.c, &tm.d, &tm.e, &tm.f};
                bool isRead = moved != CPdfMatrix();
                for (size_t i = 0; i < std::size(entries) && isRead; ++i)
                    isRead = Succeeded(element.GetNumber(i, *entries[i]));
                if (isRead) {
                    const CPdfContentElementPtr placed = CElement::CreateTm(tm * moved);
                    if (!placed)
                        return TPdfError::NoMemory;
                    Substitute(element, placed, holder);
                }
            }
            if (CPdfMatrix cm; element.Type() == TType::cm && Succeeded(element.GetMatrix(cm))) {
                moved = cm * moved;
                Substitute(element, nullptr, holder);
            } else if (element.Type() == TType::ET) {
                Substitute(element, nullptr, holder);
            } else if (element.Type() == TType::BT) {
                // "BT" put the text position back to the start: without a "Tm" of its own, say so with one.
                const CElement* next = element.Next();
                while (next && next != Last() &&
                       !(next->Category() & (CElement::kTextPositioning | CElement::kTextShowing)))
                    next = next->Next();
                CPdfContentElementPtr tm;
                if (next && next != Last() && next->Type() != TType::Tm) {
                    tm = CElement::CreateTm(moved);
                    if (!tm)
                        return TPdfError::NoMemory;
                    m_flags |= kInnerTextMatrix;
                }
                Substitute(element, tm, holder);
            }
            return TPdfError::None;
        }));
        m_flags &= ~kInnerTextObjects;
        if (moved != CPdfMatrix()) {
            const CPdfContentElementPtr cm = CElement::CreateConcatMatrix(moved);
            if (!cm)
                return TPdfError::NoMemory;
            CElement* const next = Last()->Next();
            CElement::InsertAfter(*cm, *Last());
            if (CPdfLayoutElement* parent = Parent(); next && parent && parent->AsLayoutBlock())
                parent->AsLayoutBlock()->RetargetRuns(next, cm, nullptr, nullptr, 0xFFFFFF00);
        }
        // Sections that enclosed the joined objects one by one, the first begun before the block and the last
        // ended after it, would cross its one object: their ends outside move inside it, which joining made sure
        // that they can, so that the object holds each section whole.
        const auto moveInside = [this](CElement& element, bool isBegin) {
            const CPdfContentElementPtr keep = PdfRetain(&element);
            for (CPdfLayoutElement* holder = Parent(); holder; holder = holder->Parent()) {
                if (holder->First() == &element || holder->Last() == &element)
                    holder->SetRange(holder->First() == &element ? element.Next() : holder->First(),
                                     holder->Last() == &element ? element.Previous() : holder->Last());
            }
            CElement::Unlink(element);
            if (isBegin)
                CPdfLayoutBlock::InsertAfter(element, *First());
            else
                CPdfLayoutBlock::InsertBefore(element, *Last());
        };
        CPdfVector<CElement*> opening, closing;
        if (FindOuterSections(*this, *this, opening, closing)) {
            for (CElement* element : opening)  // Innermost first, each before the one moved in ahead of it.
                moveInside(*element, true);
            for (CElement* element : closing)
                moveInside(*element, false);
        }
    }
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::PositionParagraph(size_t index)
{
    PDF_TRY(EnsureTree());
    CPdfVariableParagraph& paragraph = *m_paragraphs[index];
    if (paragraph.Lines().IsEmpty() || !paragraph.First())
        return TPdfError::None;
    // The lines' offsets are in the block's line frame; the moves that the content writes are in its text space, where
    // a column mirrored by its scaling stands unmirrored.
    CPdfMatrix frame;
    PDF_TRY(LineFrame(frame));
    frame = CPdfMatrix{frame.a, frame.b, frame.c, frame.d, 0, 0};
    if (m_flags & kMirroredColumn)
        frame = frame * CPdfMatrix{-1, 0, 0, 1, 0, 0};
    CPdfMatrix toFrame;
    if (!frame.Inverse(toFrame))
        return TPdfError::Unexpected;
    double dx = paragraph.Lines()[0]->xOffset;
    double dy = 0;
    if (index > 0) {
        // A paragraph of an empty text object has no lines: the pen then stands where the one before left it.
        const CPdfVariableParagraph& previous = *m_paragraphs[index - 1];
        if (!previous.Lines().IsEmpty()) {
            const CPdfVariableLine& last = *previous.Lines().Last();
            dx -= last.xOffset;
            // The line's own "Td" moved the pen already.
            for (CElement* element = last.ContentInfos().IsEmpty() ? nullptr : last.ContentInfos()[0].element.Ptr();
                 element && element != last.ContentInfos().Last().element; element = element->Next()) {
                if (element->Type() == TType::Td) {
                    double tx = 0;
                    double ty = 0;
                    PDF_TRY(element->GetNumber(0, tx));
                    PDF_TRY(element->GetNumber(1, ty));
                    dx -= toFrame.Transform({tx, ty}).x;
                }
            }
        }
        dy = ParagraphGap(index - 1) - previous.spaceAfter - paragraph.spaceBefore;
    }
    CElement* preceding = PrecedingElement(paragraph);
    for (CElement* walk = preceding ? preceding->Next() : First(); walk && walk != paragraph.First();) {
        CElement* next = walk->Next();
        if (walk->Type() == TType::TD) {
            // Its move goes into the paragraph's; the leading that it set stays.
            double ty = 0;
            PDF_TRY(walk->GetNumber(1, ty));
            const CPdfContentElementPtr leading = CElement::CreateWithReal("TL", -ty);
            if (!leading)
                return TPdfError::NoMemory;
            CElement::InsertAfter(*leading, *walk);
        }
        if (walk->Type() == TType::Td || walk->Type() == TType::TD || walk->Type() == TType::Tm)
            UnlinkElement(*walk);
        walk = next;
    }
    if (dx == 0 && dy == 0)
        return TPdfError::None;
    const CPdfPoint move = frame.Transform({dx, -dy});
    const CPdfContentElementPtr td = CElement::CreateTd(move.x, move.y);
    if (!td)
        return TPdfError::NoMemory;
    // Only this paragraph begins there.
    CElement& first = *paragraph.First();
    paragraph.SetRange(td, paragraph.Last());
    CPdfLayoutBlock::InsertBefore(*td, first);
    return TPdfError::None;
}

/// Rewrites the positioning of the text inside a block relative to its text matrix T. Two states follow the text
/// state: `m_asWas` the operators as they stood, `m_asIs` as they are rewritten. Two line matrices start as T:
/// `m_shown` follows the operands as they stood, `m_line` the rewritten positions. Their ratio is the scale of the
/// text relative to T, by which the rewrite multiplies spacings, sizes and moves.
class CPdfVariableTextBlock::CMatrixAbsorber {
public:
    CMatrixAbsorber(CPdfVariableTextBlock& block, CPdfLayoutRoot& root)
        : m_block(block), m_root(root), m_shown(block.TextMatrix()), m_line(m_shown)
    {}

    TPdfError Run()
    {
        CPdfLayoutGraphicsState initial;
        PDF_TRY(m_block.GetGraphicsState(initial));
        PDF_TRY(m_asWas.Assign(initial));
        PDF_TRY(m_asIs.Assign(initial));
        PDF_TRY(m_block.CalcGraphicsState(initial));
        // The block's own "Tf" and spacing before its first text are in force for all of it.
        for (CElement* element = m_block.First(); element; element = element->Next()) {
            PDF_TRY(FeedText(m_asWas, *element));
            PDF_TRY(FeedText(m_asIs, *element));
            if (element == m_block.m_startElement || element == m_block.Last())
                break;
        }
        // What the rewrite cannot take fails it before it changes anything: the block keeps the content, and what
        // follows it the state, that it had.
        PDF_TRY(m_block.ForEachInnerElement(
            LastParagraphElement(), [&](CElement& element, CPdfVariableParagraph*) { return CanRewrite(element); }));
        if (m_block.m_flags & (kTurned | kMirrored | kScaled))
            PDF_TRY(TurnStart());
        CElement* stop = LastParagraphElement();
        PDF_TRY(m_block.ForEachInnerElement(
            stop, [&](CElement& element, CPdfVariableParagraph* holder) { return Visit(element, holder); }));
        // A visit may have replaced the last element itself; the state goes back after what ends the text now.
        CElement* const end = stop ? LastParagraphElement() : nullptr;
        return end ? Restore(initial, *end) : TPdfError::None;
    }

private:
    static TPdfError FeedText(CPdfLayoutGraphicsState& state, CElement& element, CPdfLayoutRoot& root)
    {
        bool handled = false;
        PDF_TRY(state.ProcessExtGStateOperator(root, element, CPdfLayoutGraphicsState::kTextState, handled));
        if (!handled)
            PDF_TRY(state.ProcessTextStateOperator(element, CPdfLayoutGraphicsState::kTextState, handled));
        return TPdfError::None;
    }
    TPdfError FeedText(CPdfLayoutGraphicsState& state, CElement& element) { return FeedText(state, element, m_root); }

    CElement* LastParagraphElement() const
    {
        for (size_t k = m_block.m_paragraphs.Size(); k-- > 0;) {
            if (CElement* last = m_block.m_paragraphs[k]->Last())
                return last;
        }
        return nullptr;
    }

    static double FontSizeOr(const CPdfLayoutGraphicsState& state, double fallback)
    {
        double size = fallback;
        return Succeeded(state.FontSize(size)) ? size : fallback;
    }

    /// A copy of the element with each number operand multiplied by its factor; a factor of 1 keeps the operand.
    /// The states hold the element as it stands, so it is not changed in place.
    static TPdfError ScaledCopy(const CElement& element, std::initializer_list<double> factors,
                                CPdfContentElementPtr& copy)
    {
        std::array<CPdfObjectPtr, 4> made;
        std::array<const CPdfObject*, 4> operands = {};
        if (element.OperandCount() > operands.size())
            return TPdfError::InvalidArgument;
        for (size_t i = 0; i < element.OperandCount(); ++i) {
            operands[i] = element.Operand(i);
            const double factor = i < factors.size() ? factors.begin()[i] : 1;
            if (factor == 1)
                continue;
            double value = 0;
            PDF_TRY(element.GetNumber(i, value));
            made[i] = CPdfSimpleObject::Create(value * factor);
            if (!made[i])
                return TPdfError::NoMemory;
            operands[i] = made[i];
        }
        copy = CElement::Create(element.Type(), element.Name(), std::span(operands.data(), element.OperandCount()));
        return copy ? TPdfError::None : TPdfError::NoMemory;
    }

    TPdfError Visit(CElement& element, CPdfVariableParagraph* holder)
    {
        if (element.Type() == TType::Tm)
            return AbsorbTextMatrix(element, holder);
        // How much longer the content's units are than the rewritten ones, along the line and across it; under a
        // quarter turn the matrices' diagonals are zero.
        const auto ratio = [](double shownX, double shownY, double lineX, double lineY) {
            const double length = lineX * lineX + lineY * lineY;
            return length == 0 ? 1 : (shownX * lineX + shownY * lineY) / length;
        };
        const double j = ratio(m_shown.a, m_shown.b, m_line.a, m_line.b);
        const double k = ratio(m_shown.c, m_shown.d, m_line.c, m_line.d);
        PDF_TRY(FeedText(m_asWas, element));
        CPdfContentElementPtr rewritten;
        switch (element.Type()) {
        case TType::Tc:
        case TType::Tw:
            if (j != 1)
                PDF_TRY(ScaledCopy(element, {j}, rewritten));
            break;
        case TType::TL:
        case TType::Ts:
            if (k != 1)
                PDF_TRY(ScaledCopy(element, {k}, rewritten));
            break;
        case TType::Tf:
            if (CPdfName name; !element.Operand(0) || Failed(element.Operand(0)->GetValueEx(name)))
                return TPdfError::InvalidArgument;
            if (k != 1)
                PDF_TRY(ScaledCopy(element, {1, k}, rewritten));
            break;
        case TType::Td:
        case TType::TD: {
            double tx = 0;
            double ty = 0;
            PDF_TRY(element.GetNumber(0, tx));
            PDF_TRY(element.GetNumber(1, ty));
            if (j != 1 || k != 1)
                PDF_TRY(ScaledCopy(element, {j, k}, rewritten));
            m_shown = CPdfMatrix{1, 0, 0, 1, tx, ty} * m_shown;
            m_line = CPdfMatrix{1, 0, 0, 1, tx * j, ty * k} * m_line;
            break;
        }
        case TType::DoubleQuote:
            if (j != 1)
                PDF_TRY(ScaledCopy(element, {j, j}, rewritten));
            NextLine();
            break;
        case TType::TStar:
        case TType::Quote: NextLine(); break;
        default: break;
        }
        if (rewritten)
            m_block.Substitute(element, rewritten, holder);
        return FeedText(m_asIs, rewritten ? *rewritten : element);
    }

    /// Text in a negative size stands in a block turned half round, whose edits write positive sizes: the block's own
    /// matrix goes after its start, and sizes, spacings and moves from there on change sign.
    TPdfError TurnStart()
    {
        CElement* start = m_block.m_startElement;
        if (!start)
            return TPdfError::Unexpected;
        // The content showed the text in a negative size, horizontal scaling or both, under the block's matrix
        // turned, mirrored or flipped: the block's own matrix and positive values stand in their place.
        const CPdfMatrix t = m_block.TextMatrix();
        const double scale = m_block.m_flags & kScaled ? m_block.ContentScale() : 1;
        const double across = (m_block.m_flags & kTurned ? -1 : 1) / scale;
        const double along = (m_block.m_flags & kMirrored ? -1 : 1) * across;
        m_shown = CPdfMatrix{along * t.a, along * t.b, across * t.c, across * t.d, t.e, t.f};
        // A column stays mirrored by its scaling: a mirrored matrix draws each glyph's shape the same, but on the
        // other side of its axis, as the offset of the glyph's position vector is not scaled.
        const bool isMirroredColumn = (m_block.m_flags & kMirrored) && (m_block.m_flags & kVertical);
        const CPdfMatrix written = isMirroredColumn ? CPdfMatrix{-t.a, -t.b, t.c, t.d, t.e, t.f} : t;
        m_line = written;
        CElement* last = start;
        const auto link = [&](CPdfContentElementPtr made) {
            if (!made)
                return TPdfError::NoMemory;
            m_block.CPdfLayoutBlock::InsertAfter(*made, *last);
            last = made;
            return FeedText(m_asIs, *made);
        };
        PDF_TRY(link(CElement::CreateTm(written)));
        if (start->Type() == TType::Tm && start != m_block.First())
            m_block.UnlinkElement(*start);  // The new matrix stands in its place.
        PDF_TRY(RestateScaled(isMirroredColumn ? across : along, across, link));
        m_block.m_startElement = PdfRetain(last);
        for (const auto& paragraph : m_block.m_paragraphs)
            paragraph->DropStartState();
        return TPdfError::None;
    }

    /// Links what makes the rewritten text state that of the text as it stood, scaled across by h and up by v.
    template <typename Link>
    TPdfError RestateScaled(double h, double v, Link&& link)
    {
        const std::string_view font = m_asWas.FontResourceName();
        if (const double size = FontSizeOr(m_asWas, 0) * v;
            !m_asIs.FontResourceName().empty() && FontSizeOr(m_asIs, 0) != size)
            PDF_TRY(link(CElement::CreateTf(font, size)));
        const struct {
            std::string_view name;
            double asIs;
            double wanted;
        } scaled[] = {
            {"TL", m_asIs.Leading(), m_asWas.Leading() * v},
            {"Ts", m_asIs.TextRise(), m_asWas.TextRise() * v},
            {"Tw", m_asIs.WordSpacing(), m_asWas.WordSpacing() * v},
            {"Tc", m_asIs.CharSpacing(), m_asWas.CharSpacing() * v},
            {"Tz", m_asIs.HorizontalScaling(), m_asWas.HorizontalScaling() * h / v},
        };
        for (const auto& [name, asIs, wanted] : scaled) {
            if (asIs != wanted)
                PDF_TRY(link(CElement::CreateWithReal(name, wanted)));
        }
        return TPdfError::None;
    }

    void NextLine()
    {
        m_shown = CPdfMatrix{1, 0, 0, 1, 0, -m_asWas.Leading()} * m_shown;
        m_line = CPdfMatrix{1, 0, 0, 1, 0, -m_asIs.Leading()} * m_line;
    }

    /// The operands of a "Tm" and how much it scales the text across and up relative to the block's matrix;
    /// NotImplemented for one that turns or skews the text otherwise than the block's matrix, or flattens it.
    TPdfError Scales(const CElement& element, double (&m)[6], double& h, double& v) const
    {
        const CPdfMatrix t = m_block.TextMatrix();
        for (size_t i = 0; i < 6; ++i)
            PDF_TRY(element.GetNumber(i, m[i]));
        // Under a block's matrix that flattens its text, no move from one line to the next gives a matrix's place.
        if (CPdfMatrix inverse; !CPdfMatrix{t.a, t.b, t.c, t.d, 0, 0}.Inverse(inverse))
            return PdfNoteFailure(TPdfError::NotImplemented,
                                  "a \"Tm\" follows text whose matrix draws it flattened to a line or a point");
        // The matrix must be the block's own, scaled along the text and across it, whether it turns the text or not.
        // One that stretches the text more along than across stretches it by a horizontal scaling.
        if (m[1] == 0 && m[2] == 0 && t.a != 0 && t.d != 0) {
            h = m[0] / t.a;
            v = m[3] / t.d;
        } else {
            const double along = t.a * t.a + t.b * t.b;
            const double across = t.c * t.c + t.d * t.d;
            if (along == 0 || across == 0)
                return TPdfError::NotImplemented;
            h = (m[0] * t.a + m[1] * t.b) / along;
            v = (m[2] * t.c + m[3] * t.d) / across;
            const auto isNear = [](double a, double b) {
                return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
            };
            if (!isNear(m[0], h * t.a) || !isNear(m[1], h * t.b) || !isNear(m[2], v * t.c) || !isNear(m[3], v * t.d))
                return PdfNoteFailure(TPdfError::NotImplemented,
                                      "a \"Tm\" in the text object turns or skews its text otherwise than the text "
                                      "before");
        }
        return v == 0 || !std::isfinite(h / v) ? TPdfError::NotImplemented : TPdfError::None;
    }

    /// NotImplemented for a matrix that cannot become a move, InvalidArgument for operands that Visit cannot read.
    TPdfError CanRewrite(const CElement& element) const
    {
        double m[6];
        double h = 0;
        double v = 0;
        switch (element.Type()) {
        case TType::Tm: return Scales(element, m, h, v);
        case TType::Tf:
            if (CPdfName name; !element.Operand(0) || Failed(element.Operand(0)->GetValueEx(name)))
                return TPdfError::InvalidArgument;
            return TPdfError::None;
        case TType::Td:
        case TType::TD: PDF_TRY(element.GetNumber(0, h)); return element.GetNumber(1, v);
        default: return TPdfError::None;
        }
    }

    /// One "Tm": the text state is scaled to the matrix, and the matrix becomes a move from the line before.
    TPdfError AbsorbTextMatrix(CElement& element, CPdfVariableParagraph* holder)
    {
        const CPdfMatrix t = m_block.TextMatrix();
        double m[6] = {};
        double h = 0;
        double v = 0;
        PDF_TRY(Scales(element, m, h, v));
        CPdfMatrix inverse;
        if (!CPdfMatrix{t.a, t.b, t.c, t.d, 0, 0}.Inverse(inverse))
            return TPdfError::NotImplemented;
        m_shown = CPdfMatrix{m[0], m[1], m[2], m[3], m[4], m[5]};

        const auto link = [&](CPdfContentElementPtr made) {
            if (!made)
                return TPdfError::NoMemory;
            m_block.LinkBefore(*made, element);
            return FeedText(m_asIs, *made);
        };
        PDF_TRY(RestateScaled(h, v, link));
        const CPdfPoint move = inverse.Transform({m[4] - m_line.e, m[5] - m_line.f});
        const bool isAlone = holder && holder->First() == &element && holder->Last() == &element;
        CPdfContentElementPtr td;
        if (move.x != 0 || move.y != 0 || isAlone) {
            td = CElement::CreateTd(move.x, move.y);
            if (!td)
                return TPdfError::NoMemory;
        }
        m_block.Substitute(element, td, holder);
        m_line = CPdfMatrix{1, 0, 0, 1, move.x, move.y} * m_line;
        return TPdfError::None;
    }

    /// Brings the text state back to what it was after the block, for the content that follows.
    TPdfError Restore(const CPdfLayoutGraphicsState& initial, CElement& after)
    {
        const auto link = [&](CPdfContentElementPtr made) {
            if (!made)
                return TPdfError::NoMemory;
            m_block.CPdfLayoutBlock::InsertAfter(*made, after);
            return TPdfError::None;
        };
        // Each goes right after the text, so they stand in the reverse order of making.
        if (const double size = FontSizeOr(initial, 0);
            !m_asIs.FontResourceName().empty() && FontSizeOr(m_asIs, 0) != size)
            PDF_TRY(link(CElement::CreateTf(m_asWas.FontResourceName(), size)));
        const struct {
            std::string_view name;
            double asIs;
            double wanted;
        } restored[] = {
            {"TL", m_asIs.Leading(), initial.Leading()},
            {"Tw", m_asIs.WordSpacing(), initial.WordSpacing()},
            {"Tc", m_asIs.CharSpacing(), initial.CharSpacing()},
            {"Tz", m_asIs.HorizontalScaling(), initial.HorizontalScaling()},
            {"Ts", m_asIs.TextRise(), initial.TextRise()},
        };
        for (const auto& [name, asIs, wanted] : restored) {
            if (asIs != wanted)
                PDF_TRY(link(CElement::CreateWithReal(name, wanted)));
        }
        return TPdfError::None;
    }

    CPdfVariableTextBlock& m_block;
    CPdfLayoutRoot& m_root;
    CPdfLayoutGraphicsState m_asWas;
    CPdfLayoutGraphicsState m_asIs;
    CPdfMatrix m_shown;
    CPdfMatrix m_line;
};

TPdfError CPdfVariableTextBlock::AbsorbInnerTextMatrices()
{
    PDF_TRY(EnsureTree());
    if (!(m_flags & (kInnerTextMatrix | kTurned | kMirrored | kScaled)))
        return TPdfError::None;
    CPdfLayoutRoot* root = LayoutRoot();
    if (!root)
        return TPdfError::Unexpected;
    PDF_TRY(CMatrixAbsorber(*this, *root).Run());
    if ((m_flags & kMirrored) && (m_flags & kVertical))
        m_flags |= kMirroredColumn;
    m_flags &= ~(kInnerTextMatrix | kTurned | kMirrored | kScaled);
    PDF_TRY(SetContentScale(1));
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::AddLoadingBreaks(CPdfSet<const CElement*>& breaks) const
{
    // What loading sees, followed through the elements: where each line of the paragraphs begins, and the size that
    // its text shows.
    const CPdfLayoutGraphicsState* state = KnownGraphicsState();
    TLinePosition position{TextMatrix(), state ? std::optional(state->Leading()) : std::nullopt};
    std::optional<double> size;
    if (double known = 0; state && Succeeded(state->FontSize(known)))
        size = known;
    CPdfMatrix start = TextMatrix();      // Of the block that loading reads.
    CPdfMatrix text = start;              // Where its last line began.
    size_t next = 0;                      // The paragraph that comes next.
    CPdfSet<const CElement*> lineStarts;  // The first element of each of its lines.
    const CElement* move = nullptr;       // The last move since text was shown.
    bool isParagraphStart = false;
    for (const CElement* element = First(); element; element = element->Next()) {
        if (next < m_paragraphs.Size() && element == m_paragraphs[next]->First()) {
            lineStarts.Clear();
            for (const auto& line : m_paragraphs[next++]->Lines()) {
                if (!line->ContentInfos().IsEmpty())
                    PDF_TRY(lineStarts.Insert(line->ContentInfos()[0].element.Ptr()));
            }
            isParagraphStart = true;
        }
        if (element->Type() == TType::Tf) {
            double known = 0;
            size = Succeeded(element->GetNumber(1, known)) ? std::optional(known) : std::nullopt;
        }
        if (position.Follow(*element))
            move = element;
        if (!position.isKnown)
            return TPdfError::None;
        if (element->Category() != CElement::kTextShowing) {
            if (element == Last())
                break;
            continue;
        }
        bool begins = isParagraphStart;
        // A paragraph after the first begins an object where its move to its place stands, after any state that
        // the paragraph before set back.
        if (isParagraphStart && next > 1 && move && move->Type() == TType::Td)
            PDF_TRY(breaks.Insert(move));
        if (!isParagraphStart && move && position.line != text && size && lineStarts.Contains(element)) {
            double gap = 0;
            double across = 0;
            const double direction = m_flags & (kMirrored | kMirroredLater) ? -1 : 1;
            if (CPdfTextLoadingContext::BeginsBlock(start, text, position.line, *size * direction, gap, across) &&
                move->Type() == TType::Td) {
                PDF_TRY(breaks.Insert(move));
                begins = true;
            }
        }
        if (begins)
            start = position.line;
        if (move)
            text = position.line;
        move = nullptr;
        isParagraphStart = false;
        if (element == Last())
            break;
    }
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::Serialize(CPdfAsciiStringBuffer& out) const
{
    // A block that a change of sign parted from the block before goes on in that block's text object.
    if (const CPdfLayoutRoot* root = CPdfLayoutElement::LayoutRoot();
        root && !(First() && root->LooseTextObject().GoesOn(*First())))
        PDF_TRY(root->LooseTextObject().EndBefore(out));
    if (IsReadOnly())
        return SerializeAsItStands(out);
    if (!First() || First()->Type() != TType::BT)
        PDF_TRY(CPdfLayoutRoot::CLooseTextObject::Begin(TextMatrix(), out));
    // Text that a paragraph break parts loads as a block for each paragraph, which is written in a text object of
    // its own: each paragraph after the first begins one, where its move to its place stood, and so does each line
    // that loading would read as a paragraph of its own, so that what is written loads and writes the same again.
    // Clipping text keeps its one object, whose end sets the clip of all of it, and so does text placed by a
    // leading that the block does not know.
    CPdfSet<const CElement*> breaks;
    if (!IsClipping())
        PDF_TRY(AddLoadingBreaks(breaks));
    const CPdfLayoutGraphicsState* start = KnownGraphicsState();
    TLinePosition position{TextMatrix(), start ? std::optional(start->Leading()) : std::nullopt};
    int markedDepth = 0;
    for (const CElement* element = First(); element; element = element->Next()) {
        position.Follow(*element);
        if (!position.isKnown)
            breaks.Clear();
        if (element->Type() == TType::BMC || element->Type() == TType::BDC)
            ++markedDepth;
        else if (element->Type() == TType::EMC && markedDepth > 0)
            --markedDepth;  // One that ends a section begun before the block ends none of the block's own.
        if (markedDepth == 0 && breaks.Contains(element)) {
            PDF_TRY(out.Append("ET\n"));
            PDF_TRY(CPdfLayoutRoot::CLooseTextObject::Begin(position.line, out));
        } else {
            PDF_TRY(element->Serialize(out));
        }
        if (element == Last())
            break;
    }
    return Last() && Last()->Type() == TType::ET ? TPdfError::None : out.Append("ET\n");
}

TPdfError CPdfVariableTextBlock::SerializeAsItStands(CPdfAsciiStringBuffer& out) const
{
    // A later block of its object begins the object again where it began, in the content's own terms; the object
    // goes on after the block as the content has it, and the root ends it where another begins.
    const CPdfLayoutRoot* root = CPdfLayoutElement::LayoutRoot();
    if (!root)
        return TPdfError::Unexpected;
    CPdfLayoutRoot::CLooseTextObject& loose = root->LooseTextObject();
    // One that goes on in the object of the block before begins it again, where that is not open, as its
    // continuation says.
    if (First() && First()->Type() != TType::BT && !loose.HasContinuation(*First())) {
        CPdfMatrix start = TextMatrix();
        const double across = (m_flags & kTurnedLater ? -1 : 1) / ContentScale();
        const double along = (m_flags & kMirroredLater ? -1 : 1) * across;
        start = {along * start.a, along * start.b, across * start.c, across * start.d, start.e, start.f};
        PDF_TRY(loose.Open(start, out));
    }
    for (const CElement* element = First(); element; element = element->Next()) {
        PDF_TRY(loose.Write(*element, out));
        if (element == Last())
            break;
    }
    return TPdfError::None;
}

// Clipping and transparency

bool CPdfVariableTextBlock::AnswerFromRenderingModes(uint32_t flag,
                                                     bool (*decide)(const CPdfLayoutGraphicsState&, bool& answer),
                                                     bool answerAtEnd) const
{
    auto& self = const_cast<CPdfVariableTextBlock&>(*this);
    CPdfLayoutRoot* root = self.LayoutRoot();
    if (!root || !First())
        return false;
    if (m_stateValid & flag)
        return m_stateValues & flag;
    CPdfLayoutGraphicsState state;
    if (Failed(self.GetGraphicsState(state)))
        return false;
    bool answer = answerAtEnd;
    for (CElement* element = First(); element; element = element->Next()) {
        if (Failed(Feed(*root, *element, state)))
            return false;
        if (element->Category() == CElement::kTextShowing && decide(state, answer))
            break;
        if (element == Last())
            break;
    }
    m_stateValid = uint8_t(m_stateValid | flag);
    m_stateValues = uint8_t(answer ? m_stateValues | flag : m_stateValues & ~flag);
    return answer;
}

bool CPdfVariableTextBlock::IsClipping() const
{
    return AnswerFromRenderingModes(
        kClipping,
        [](const CPdfLayoutGraphicsState& state, bool& answer) { return answer = state.TextRenderingMode() > 3; },
        false);
}

bool CPdfVariableTextBlock::IsTransparent() const
{
    // Only invisible (3) and clip-only (7) text leaves what lies below to show; a missing or odd mode paints.
    return AnswerFromRenderingModes(
        kTransparent,
        [](const CPdfLayoutGraphicsState& state, bool& answer) {
            const int32_t mode = state.TextRenderingMode();
            return !(answer = mode == 3 || mode == 7);
        },
        true);
}

TPdfError CPdfVariableTextBlock::CopyClip(CPdfLayoutBlockPtr& clip) const
{
    clip = nullptr;
    if (!IsClipping())
        return TPdfError::None;
    // Text kept as it stands whose object goes on after it clips with the rest, which the layout could not read: a
    // copy of the block would clip to less, and ending the object after the block would take that rest out of it.
    if (IsReadOnly() && !(First() && First()->Type() == TType::BT && Last()->Type() == TType::ET))
        return PdfNoteFailure(TPdfError::Unsupported,
                              "the text lies under the clip of a text object that the layout cannot read whole");
    PDF_TRY(EnsureTree());
    PDF_TRY(const_cast<CPdfVariableTextBlock&>(*this).EnsureTextObject());
    return BuildTextClip(clip);
}

TPdfError CPdfVariableTextBlock::BuildTextClip(CPdfLayoutBlockPtr& clip) const
{
    auto& self = const_cast<CPdfVariableTextBlock&>(*this);
    CPdfLayoutRoot* root = self.LayoutRoot();
    if (!root || !First())
        return TPdfError::InvalidArgument;
    CPdfAutoReleasePtr<CPdfTextClip> made;
    PDF_TRY(PdfCreate(made, Matrix(), BoundingBox()));
    CPdfLayoutGraphicsState state;
    PDF_TRY(self.GetGraphicsState(state));

    TPdfElementChain chain;
    // Painted text is repeated invisibly, clipping text as a pure clip; the last "Tr" restores the mode.
    for (CElement* element = First(); element; element = element->Next()) {
        bool handled = false;
        PDF_TRY(state.ProcessExtGStateOperator(*root, *element, CPdfLayoutGraphicsState::kTextState, handled));
        if (!handled)
            PDF_TRY(state.ProcessTextStateOperator(*element, CPdfLayoutGraphicsState::kTextState, handled));
        if (element->Category() == CElement::kTextShowing)
            PDF_TRY(chain.Append(CElement::CreateWithInteger("Tr", state.TextRenderingMode() <= 3 ? 3 : 7)));
        PDF_TRY(chain.Append(element->Clone()));
        if (element == Last())
            break;
    }
    PDF_TRY(chain.Append(CElement::CreateWithInteger("Tr", state.TextRenderingMode())));
    made->SetRange(chain.head, chain.tail);
    clip = std::move(made);
    return TPdfError::None;
}
