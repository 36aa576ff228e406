#include "layout/variable_text_block.h"

#include "layout/layout_root.h"

namespace {

using CElement = CPdfContentStreamElement;
using TType = CElement::TType;

bool IsBreak(char16_t unit)
{
    return unit == u'\r' || unit == u'\n';
}

}  // namespace

TPdfError CPdfVariableTextBlock::Create(CPdfVariableTextBlockPtr& block)
{
    CPdfVariableTextBlockPtr made;
    PDF_TRY(PdfCreate(made));
    PDF_TRY(CPdfRichTextElement::Create("div", made->m_root));
    block = std::move(made);
    return TPdfError::None;
}

CPdfVariableTextBlock::~CPdfVariableTextBlock()
{
    // Paragraphs point into the tree, and into this block as their container.
    while (!m_paragraphs.IsEmpty())
        RemoveParagraph(m_paragraphs.Size() - 1);
}

TPdfError CPdfVariableTextBlock::AddDataLengthObserver(IDataLengthObserver& observer)
{
    uint64_t* count = nullptr;
    PDF_TRY(m_observers.FindOrAdd(&observer, count));
    ++*count;
    return TPdfError::None;
}

void CPdfVariableTextBlock::RemoveDataLengthObserver(IDataLengthObserver& observer)
{
    if (uint64_t* count = m_observers.Find(&observer); count && --*count == 0)
        m_observers.Remove(&observer);
}

void CPdfVariableTextBlock::OnContentInserted(const CPdfVariableParagraph& paragraph, size_t position, size_t count)
{
    const size_t offset = ParagraphStart(IndexOf(paragraph)) + position;
    for (const auto& [observer, n] : m_observers)
        observer->OnDataInserted(*this, offset, count);
}

void CPdfVariableTextBlock::OnContentRemoved(const CPdfVariableParagraph& paragraph, size_t position, size_t count)
{
    const size_t offset = ParagraphStart(IndexOf(paragraph)) + position;
    for (const auto& [observer, n] : m_observers)
        observer->OnDataRemoved(*this, offset, count);
}

void CPdfVariableTextBlock::SetPassword(bool isPassword)
{
    m_flags = isPassword ? m_flags | kPassword : m_flags & ~kPassword;
}

// Offsets

size_t CPdfVariableTextBlock::IndexOf(const CPdfVariableParagraph& paragraph) const
{
    // A paragraph being made by a split is not in the list yet; it follows the last one asked about.
    const size_t index = paragraph.IndexInParent();
    return index < m_paragraphs.Size() && m_paragraphs[index] == &paragraph ? index : m_paragraphs.Size();
}

size_t CPdfVariableTextBlock::ContentLength() const
{
    if (m_paragraphs.IsEmpty())
        return 0;
    return ParagraphStart(m_paragraphs.Size() - 1) + m_paragraphs.Last()->ContentLength();
}

size_t CPdfVariableTextBlock::ParagraphStart(size_t paragraph) const
{
    size_t start = 0;
    for (size_t i = 0; i < std::min(paragraph, m_paragraphs.Size()); ++i)
        start += m_paragraphs[i]->ContentLength() + 1;
    return start;
}

TPdfError CPdfVariableTextBlock::LocateOffset(size_t offset, size_t& paragraph, size_t* offsetInParagraph) const
{
    for (size_t i = 0; i < m_paragraphs.Size(); ++i) {
        const size_t length = m_paragraphs[i]->ContentLength();
        if (offset <= length) {
            paragraph = i;
            if (offsetInParagraph)
                *offsetInParagraph = offset;
            return TPdfError::None;
        }
        offset -= length + 1;
    }
    return TPdfError::InvalidArgument;
}

/// Visits the part (paragraph, offset in it, count) of each paragraph that the range covers, in order.
/// InvalidArgument, before any visit, for a range beyond the text.
template <typename Visit>
TPdfError CPdfVariableTextBlock::ForEachParagraphPart(size_t offset, size_t length, Visit&& visit) const
{
    const size_t total = ContentLength();
    if (offset > total || length > total - offset)
        return TPdfError::InvalidArgument;
    size_t k = 0;
    size_t p = 0;
    PDF_TRY(LocateOffset(offset, k, &p));
    for (;; ++k, p = 0) {
        const size_t n = std::min(m_paragraphs[k]->ContentLength() - p, length);
        PDF_TRY(visit(k, p, n));
        if (n == length)
            return TPdfError::None;
        length -= n + 1;
    }
}

// Geometry

CPdfRichTextElement* CPdfVariableTextBlock::ParagraphElement(const CPdfVariableParagraph& paragraph) const
{
    CPdfRichTextElement* element = paragraph.FirstNode() ? paragraph.FirstNode()->Parent() : nullptr;
    while (element && !element->Extension().IsParagraphElement())
        element = element->Parent();
    return element;
}

double CPdfVariableTextBlock::ParagraphGap(size_t paragraph) const
{
    const CPdfVariableParagraph& upper = *m_paragraphs[paragraph];
    const CPdfVariableParagraph& lower = *m_paragraphs[paragraph + 1];
    if (upper.Lines().IsEmpty() || lower.Lines().IsEmpty())
        return 0;
    double gap = lower.Lines()[0]->top - upper.Lines().Last()->bottom;
    const CPdfRichTextElement* upperElement = ParagraphElement(upper);
    const CPdfRichTextElement* lowerElement = ParagraphElement(lower);
    if (upperElement == lowerElement)
        return gap;
    // A margin in a unit other than points counts nothing.
    double margin = 0;
    if (const CPdfRichTextStyle* style = upperElement ? upperElement->Extension().Style() : nullptr;
        style && Succeeded(style->CalcMarginBottom(CPdfRichTextStyle::Unit::Pt, margin)))
        gap += margin;
    if (const CPdfRichTextStyle* style = lowerElement ? lowerElement->Extension().Style() : nullptr;
        style && Succeeded(style->CalcMarginTop(CPdfRichTextStyle::Unit::Pt, margin)))
        gap += margin;
    return gap;
}

double CPdfVariableTextBlock::ParagraphOffset(size_t paragraph)
{
    double y = 0;
    for (size_t k = 0; k < paragraph; ++k) {
        const CPdfVariableParagraph& p = *m_paragraphs[k];
        const CPdfRect box = p.BoundingBox();
        const double extent = p.Lines().IsEmpty() ? 0 : box.Height() - p.Lines()[0]->top + p.Lines().Last()->bottom;
        y -= extent + ParagraphGap(k);
    }
    return y;
}

CPdfRect CPdfVariableTextBlock::BoundingBox() const
{
    if (m_paragraphs.IsEmpty())
        return {m_paragraphLeft, 0, m_paragraphLeft + m_paragraphWidth, 0};
    CPdfRect box = m_paragraphs[0]->BoundingBox();
    if (m_paragraphWidth != 0) {
        box.left = std::min(box.left, m_paragraphLeft);
        box.right = std::max(box.right, m_paragraphLeft + m_paragraphWidth);
    }
    for (size_t i = 1; i < m_paragraphs.Size(); ++i) {
        const CPdfRect other = m_paragraphs[i]->BoundingBox();
        box.left = std::min(box.left, other.left);
        box.right = std::max(box.right, other.right);
    }
    const double bottom = const_cast<CPdfVariableTextBlock*>(this)->ParagraphOffset(m_paragraphs.Size() - 1) +
                          m_paragraphs.Last()->BoundingBox().bottom;
    return CPdfRect::FromCorners({box.left, bottom}, {box.right, box.top});
}

CPdfMatrix CPdfVariableTextBlock::Matrix() const
{
    CPdfMatrix matrix = m_textMatrix;
    if (!m_paragraphs.IsEmpty() && !m_paragraphs[0]->Lines().IsEmpty() && m_paragraphs[0]->spaceBefore != 0) {
        matrix.e += matrix.c * m_paragraphs[0]->spaceBefore;
        matrix.f += matrix.d * m_paragraphs[0]->spaceBefore;
    }
    return matrix;
}

// What the paragraphs ask

TPdfError CPdfVariableTextBlock::GetFont(const CPdfRichTextStyle& style, size_t level, std::string_view& name)
{
    CPdfLayoutRoot* root = LayoutRoot();
    return root ? root->GetStyleFont(style, level, name) : TPdfError::Unexpected;
}

TPdfError CPdfVariableTextBlock::FindFont(const CPdfRichTextStyle& style, size_t level, std::string_view& name)
{
    CPdfLayoutRoot* root = LayoutRoot();
    return root ? root->FindStyleFont(style, level, name) : TPdfError::Unexpected;
}

CElement* CPdfVariableTextBlock::PrecedingElement(const CPdfVariableParagraph& paragraph)
{
    const size_t index = IndexOf(paragraph);
    if (index == m_paragraphs.Size())
        return nullptr;
    for (size_t k = index; k-- > 0;) {
        if (m_paragraphs[k]->Last())
            return m_paragraphs[k]->Last();
    }
    return m_startElement;
}

// Layout and content

void CPdfVariableTextBlock::Invalidate(uint32_t mask)
{
    CPdfLayoutBlock::Invalidate(mask);
    if (mask & ~uint32_t(CElement::kSpecialState)) {
        for (const auto& paragraph : m_paragraphs)
            paragraph->DropStartState();
    }
}

void CPdfVariableTextBlock::NotifyChanged(CPdfLayoutElement& source, uint32_t& mask)
{
    // What changed in a paragraph moves the start of those after it.
    if (source.Parent() == this) {
        for (size_t k = source.IndexInParent() + 1; k < m_paragraphs.Size(); ++k)
            m_paragraphs[k]->DropStartState();
    }
    CPdfLayoutBlock::NotifyChanged(source, mask);
}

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

TPdfError CPdfVariableTextBlock::EnsureTextObject()
{
    if (!First())
        return TPdfError::Unexpected;
    if (First()->Type() != TType::BT) {
        const CPdfContentElementPtr bt = CElement::Create(TType::BT, "BT", {});
        if (!bt)
            return TPdfError::NoMemory;
        CPdfLayoutBlock::InsertBefore(*bt, *First());
        const CPdfMatrix matrix = Matrix();
        if (matrix != CPdfMatrix()) {
            const CPdfContentElementPtr tm = CElement::CreateTm(matrix);
            if (!tm)
                return TPdfError::NoMemory;
            CPdfLayoutBlock::InsertAfter(*tm, *bt);
            m_textMatrix = matrix;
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
        for (CElement* element = m_startElement ? m_startElement->Next() : nullptr; element && element != Last();) {
            CElement* next = element->Next();
            if (element->Type() == TType::BT || element->Type() == TType::ET)
                UnlinkElement(*element);
            else if (element->Type() == TType::Tm)
                m_flags |= kInnerTextMatrix;
            element = next;
        }
        m_flags &= ~kInnerTextObjects;
    }
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::PositionParagraph(size_t index)
{
    CPdfVariableParagraph& paragraph = *m_paragraphs[index];
    if (paragraph.Lines().IsEmpty() || !paragraph.First())
        return TPdfError::None;
    double dx = paragraph.Lines()[0]->xOffset;
    double dy = 0;
    CElement* walk = m_startElement ? m_startElement->Next() : First();
    if (index > 0) {
        const CPdfVariableParagraph& previous = *m_paragraphs[index - 1];
        const CPdfVariableLine& last = *previous.Lines().Last();
        dx -= last.xOffset;
        // The line's own "Td" moved the pen already.
        for (CElement* element = last.ContentInfos().IsEmpty() ? nullptr : last.ContentInfos()[0].element.Ptr();
             element && element != last.ContentInfos().Last().element; element = element->Next()) {
            if (element->Type() == TType::Td) {
                double tx = 0;
                PDF_TRY(element->GetNumber(0, tx));
                dx -= tx;
            }
        }
        dy = ParagraphGap(index - 1) - previous.spaceAfter - paragraph.spaceBefore;
        if (previous.Last())
            walk = previous.Last()->Next();
    }
    while (walk && walk != paragraph.First()) {
        CElement* next = walk->Next();
        if (walk->Type() == TType::TD)
            return TPdfError::NotImplemented;
        if (walk->Type() == TType::Td || walk->Type() == TType::Tm)
            UnlinkElement(*walk);
        walk = next;
    }
    if (dx == 0 && dy == 0)
        return TPdfError::None;
    const CPdfContentElementPtr td = CElement::CreateTd(dx, -dy);
    if (!td)
        return TPdfError::NoMemory;
    LinkBefore(*td, *paragraph.First());
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::Prepare()
{
    return EnsureTextObject();
}

TPdfError CPdfVariableTextBlock::RelayoutFrom(size_t first)
{
    for (size_t i = first; i < m_paragraphs.Size(); ++i) {
        PDF_TRY(m_paragraphs[i]->Relayout());
        PDF_TRY(PositionParagraph(i));
    }
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::ReformatParagraphs(double width)
{
    if (width < 0)
        return TPdfError::InvalidArgument;
    m_paragraphWidth = width;
    PDF_TRY(Prepare());
    return RelayoutFrom(0);
}

TPdfError CPdfVariableTextBlock::SetWordWrap(bool isOn)
{
    if (isOn == IsWordWrap())
        return TPdfError::None;
    m_flags = isOn ? m_flags | kWordWrap : m_flags & ~kWordWrap;
    return ReformatParagraphs(m_paragraphWidth);
}

TPdfError CPdfVariableTextBlock::SetDefaultStyle(const CPdfRichTextStyle& style)
{
    PDF_TRY(m_defaultStyle.Set(style));
    return ReformatParagraphs(m_paragraphWidth);
}

TPdfError CPdfVariableTextBlock::Serialize(CPdfAsciiStringBuffer& out) const
{
    if (!First() || First()->Type() != TType::BT) {
        PDF_TRY(out.Append("BT\n"));
        if (m_textMatrix != CPdfMatrix())
            PDF_TRY(out.AppendFormatted("%f %f %f %f %f %f Tm\n", m_textMatrix.a, m_textMatrix.b, m_textMatrix.c,
                                        m_textMatrix.d, m_textMatrix.e, m_textMatrix.f));
    }
    for (const CElement* element = First(); element; element = element->Next()) {
        PDF_TRY(element->Serialize(out));
        if (element == Last())
            break;
    }
    return Last() && Last()->Type() == TType::ET ? TPdfError::None : out.Append("ET\n");
}

// Paragraph list

TPdfError CPdfVariableTextBlock::InsertParagraph(size_t index, CPdfVariableParagraphPtr paragraph)
{
    paragraph->m_parent = this;
    PDF_TRY(m_paragraphs.Insert(index, std::move(paragraph)));
    Renumber(index);
    return TPdfError::None;
}

void CPdfVariableTextBlock::Renumber(size_t from)
{
    for (size_t k = from; k < m_paragraphs.Size(); ++k)
        m_paragraphs[k]->m_index = k;
}

void CPdfVariableTextBlock::RemoveParagraph(size_t index)
{
    m_paragraphs[index]->m_parent = nullptr;
    m_paragraphs.Remove(index, index + 1);
    Renumber(index);
}

// Editing

TPdfError CPdfVariableTextBlock::Replace(size_t offset, size_t length, std::u16string_view text, size_t* end,
                                         bool useSoftBreaks)
{
    const size_t total = ContentLength();
    if (offset > total || length > total - offset)
        return TPdfError::InvalidArgument;
    PDF_TRY(Prepare());
    std::optional<CPdfRichTextStyle> style;
    if (length > 0 && !text.empty())
        PDF_TRY(GetStyle(offset, style.emplace()));

    size_t k = 0;
    size_t p = 0;
    PDF_TRY(LocateOffset(offset, k, &p));
    const size_t removed = std::min(length, m_paragraphs[k]->ContentLength() - p);
    size_t at = m_paragraphs[k]->SnapOffset(p);
    if (removed > 0) {
        PDF_TRY(m_paragraphs[k]->RemoveText(p, removed));
        length -= removed;
    }
    while (length > 0) {
        if (k + 1 == m_paragraphs.Size())
            return TPdfError::Unexpected;
        --length;  // the break
        CPdfVariableParagraph& next = *m_paragraphs[k + 1];
        const size_t taken = std::min(length, next.ContentLength());
        const size_t snapped = next.SnapOffset(taken);
        length -= taken;
        PDF_TRY(m_paragraphs[k]->Append(next));
        RemoveParagraph(k + 1);
        PDF_TRY(m_paragraphs[k]->RemoveText(at, snapped));
    }

    const auto insert = [&](std::u16string_view piece) {
        PDF_TRY(m_paragraphs[k]->InsertText(at, piece));
        const size_t count = PdfCodePointCount(piece);
        if (style && count > 0)
            PDF_TRY(m_paragraphs[k]->ApplyStyle(at, count, *style, CPdfVariableParagraph::TStyleMode::Modify));
        at += count;
        return TPdfError::None;
    };
    for (size_t breakAt; (breakAt = std::ranges::find_if(text, IsBreak) - text.begin()) < text.size();) {
        PDF_TRY(insert(text.substr(0, breakAt)));
        CPdfVariableParagraphPtr tail;
        PDF_TRY(m_paragraphs[k]->Split(at, useSoftBreaks, tail));
        PDF_TRY(PositionParagraph(k));
        PDF_TRY(InsertParagraph(k + 1, std::move(tail)));
        PDF_TRY(m_paragraphs[k + 1]->Relayout());
        ++k;
        at = 0;
        const bool isCrLf = text[breakAt] == u'\r' && breakAt + 1 < text.size() && text[breakAt + 1] == u'\n';
        text.remove_prefix(breakAt + 1 + isCrLf);
    }
    PDF_TRY(insert(text));
    if (end)
        *end = ParagraphStart(k) + at;
    return RelayoutFrom(k);
}

TPdfError CPdfVariableTextBlock::Format(size_t offset, size_t length, const CPdfRichTextStyle& style, bool override)
{
    const size_t total = ContentLength();
    if (offset > total || length > total - offset)
        return TPdfError::InvalidArgument;
    PDF_TRY(Prepare());
    const auto mode = override ? CPdfVariableParagraph::TStyleMode::Modify : CPdfVariableParagraph::TStyleMode::Layer;
    size_t first = SIZE_MAX;
    PDF_TRY(ForEachParagraphPart(offset, length, [&](size_t k, size_t p, size_t n) {
        first = std::min(first, k);
        return m_paragraphs[k]->ApplyStyle(p, n, style, mode);
    }));
    return RelayoutFrom(first);
}

TPdfError CPdfVariableTextBlock::SetRichText(CPdfRichTextElement& root)
{
    if (!First())
        return TPdfError::Unexpected;
    if (First()->Type() != TType::BT || Last()->Type() != TType::ET)
        return TPdfError::Unsupported;
    while (!m_paragraphs.IsEmpty())
        RemoveParagraph(m_paragraphs.Size() - 1);
    if (First()->Next() != Last()) {
        CElement& first = *First()->Next();
        CElement& last = *Last()->Previous();
        const CPdfContentElementPtr keep = PdfRetain(&first);
        CElement::UnlinkRange(first, last);
        uint32_t mask = CElement::kTextShowing;
        NotifyChanged(*this, mask);
    }
    m_startElement = PdfRetain(First());
    m_flags &= ~(kInnerTextMatrix | kInnerTextObjects);
    if (m_textMatrix != CPdfMatrix()) {
        const CPdfContentElementPtr tm = CElement::CreateTm(m_textMatrix);
        if (!tm)
            return TPdfError::NoMemory;
        CPdfLayoutBlock::InsertAfter(*tm, *First());
        m_startElement = tm;
    }

    CPdfRichTextText* first = nullptr;
    CPdfRichTextText* last = nullptr;
    CPdfRichTextElement* lastElement = &root;
    const auto make = [&] {
        CPdfVariableParagraphPtr paragraph;
        PDF_TRY(CPdfVariableParagraph::Create(*this, first, last, paragraph));
        PDF_TRY(InsertParagraph(m_paragraphs.Size(), std::move(paragraph)));
        first = last = nullptr;
        return TPdfError::None;
    };
    for (CPdfRichTextNode* node = &root; node; node = node->Next()) {
        if (CPdfRichTextText* text = node->AsText()) {
            if (!first)
                first = text;
            last = text;
            const std::u16string_view units = text->Text().View();
            if (const size_t cr = units.find(u'\r'); cr != units.npos) {
                CPdfRichTextElement& parent = *text->Parent();
                size_t position = 0;
                PDF_TRY(parent.IndexOf(*text, position));
                CPdfRichTextElement* br = nullptr;
                PDF_TRY(parent.InsertElement(position + 1, "br", br));
                if (cr + 1 < units.size())
                    PDF_TRY(parent.InsertText(position + 2, units.substr(cr + 1)));
                text->Text().Remove(cr, units.size() - cr);
            }
            continue;
        }
        CPdfRichTextElement& element = *node->AsElement();
        if (element.LocalName() == "p") {
            if (first)
                PDF_TRY(make());
        } else if (element.LocalName() == "br") {
            if (!first) {
                CPdfRichTextElement* parent = element.Parent();
                size_t position = 0;
                if (!parent || Failed(parent->IndexOf(element, position)))
                    return TPdfError::InvalidArgument;
                PDF_TRY(parent->InsertText(position));
                first = last = parent->Child(position)->AsText();
            }
            PDF_TRY(make());
        } else if (!first) {
            lastElement = &element;
        }
    }
    if (!first) {
        PDF_TRY(lastElement->InsertText(lastElement->ChildCount()));
        first = last = lastElement->Child(lastElement->ChildCount() - 1)->AsText();
    }
    PDF_TRY(make());
    m_root = PdfRetain(&root);
    return TPdfError::None;
}

// Queries

TPdfError CPdfVariableTextBlock::GetText(size_t offset, size_t length, CPdfStringBuffer& text) const
{
    bool isFirst = true;
    return ForEachParagraphPart(offset, length, [&](size_t k, size_t p, size_t n) {
        if (!std::exchange(isFirst, false))
            PDF_TRY(text.AppendChar(u'\n'));
        return m_paragraphs[k]->ExtractText(p, n, text);
    });
}

TPdfError CPdfVariableTextBlock::GetStyle(size_t offset, CPdfRichTextStyle& style) const
{
    size_t k = 0;
    size_t p = 0;
    PDF_TRY(LocateOffset(offset, k, &p));
    const CPdfVariableParagraph& paragraph = *m_paragraphs[k];
    size_t inNode = 0;
    CPdfRichTextText* node = paragraph.FindTextNode(paragraph.UnitOffset(p), inNode);
    if (!node || !node->Parent())
        return TPdfError::Unexpected;
    return paragraph.GetElementStyle(*node->Parent(), style);
}

TPdfError CPdfVariableTextBlock::CaretPosition(size_t offset, bool keep, CPdfPoint& top, CPdfPoint& bottom)
{
    size_t k = 0;
    size_t p = 0;
    PDF_TRY(LocateOffset(offset, k, &p));
    PDF_TRY(m_paragraphs[k]->CaretPosition(p, keep, top, bottom));
    const double y = ParagraphOffset(k);
    top.y += y;
    bottom.y += y;
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::OffsetAtPoint(CPdfPoint point, size_t& offset)
{
    if (m_paragraphs.IsEmpty())
        return TPdfError::InvalidArgument;
    // The line whose band around its baseline holds the point, or the nearest one above or below.
    for (size_t k = 0; k < m_paragraphs.Size(); ++k) {
        CPdfVariableParagraph& paragraph = *m_paragraphs[k];
        double baseline = ParagraphOffset(k);
        const size_t lineCount = paragraph.Lines().Size();
        for (size_t i = 0; i < lineCount; ++i) {
            if (i > 0)
                baseline -= paragraph.LineDistance(i - 1);
            const bool isLast = k + 1 == m_paragraphs.Size() && i + 1 == lineCount;
            if (point.y < baseline + paragraph.Lines()[i]->bottom && !isLast)
                continue;
            bool lineEnd = false;
            size_t inParagraph = 0;
            PDF_TRY(paragraph.GetContentOffset(i, point.x, inParagraph, lineEnd));
            offset = ParagraphStart(k) + inParagraph;
            return TPdfError::None;
        }
    }
    return TPdfError::InvalidArgument;
}

TPdfError CPdfVariableTextBlock::TextBoxes(size_t offset, size_t length, CPdfVector<CPdfQuadrilateral>& boxes)
{
    return ForEachParagraphPart(offset, length, [&](size_t k, size_t p, size_t n) {
        const size_t before = boxes.Size();
        PDF_TRY(m_paragraphs[k]->TextBoxes(p, n, boxes));
        const double y = ParagraphOffset(k);
        for (size_t b = before; b < boxes.Size(); ++b) {
            for (CPdfPoint& corner : boxes[b].corners)
                corner.y += y;
        }
        return TPdfError::None;
    });
}
