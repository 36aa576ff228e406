#include "layout/variable_text_block.h"

#include "core/failure_note.h"
#include "core/strings/text.h"

#include "layout/layout_root.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using CElement = CPdfContentStreamElement;
using TType = CElement::TType;

/// The start of a paragraph: the one before, past that paragraph's `length` and its break. Those known so far are
/// kept in `starts`, so that an edit that asks of many paragraphs in turn walks the block once; without them the
/// start is walked to. `isKept` tells whether the answer is among them.
template <typename Length>
size_t RunningStart(CPdfVector<size_t>* starts, std::span<const CPdfVariableParagraphPtr> paragraphs, size_t paragraph,
                    Length length, bool* isKept = nullptr)
{
    paragraph = std::min(paragraph, paragraphs.size());
    size_t start = !starts || starts->IsEmpty() ? 0 : starts->Last();
    for (size_t k = starts ? starts->Size() : 0; k <= paragraph; ++k) {
        if (k > 0)
            start += length(*paragraphs[k - 1]) + 1;
        if (!starts || Failed(starts->Add(start))) {
            for (size_t rest = k + 1; rest <= paragraph; ++rest)  // Without memory for more, as it comes.
                start += length(*paragraphs[rest - 1]) + 1;
            if (isKept)
                *isKept = false;
            return start;
        }
    }
    if (isKept)
        *isKept = true;
    return (*starts)[paragraph];
}

size_t Glyphs(const CPdfVariableParagraph& paragraph)
{
    return paragraph.ContentLength();
}

size_t Units(const CPdfVariableParagraph& paragraph)
{
    return paragraph.UnitOffset(paragraph.ContentLength());
}

/// The paragraph in which a position lies, counted as `length` counts, and its start: searched among the kept starts,
/// or walked to without them. InvalidArgument beyond the last paragraph.
template <typename Length>
TPdfError FindParagraph(CPdfVector<size_t>* starts, std::span<const CPdfVariableParagraphPtr> paragraphs,
                        size_t position, Length length, size_t& paragraph, size_t& start)
{
    if (paragraphs.empty())
        return TPdfError::InvalidArgument;
    bool isKept = false;
    RunningStart(starts, paragraphs, paragraphs.size() - 1, length, &isKept);
    size_t k = 0;
    size_t at = 0;
    if (isKept) {
        k = size_t(std::upper_bound(starts->begin(), starts->begin() + paragraphs.size(), position) - starts->begin()) -
            1;
        at = (*starts)[k];
    } else {
        for (; k + 1 < paragraphs.size() && position - at > length(*paragraphs[k]); ++k)
            at += length(*paragraphs[k]) + 1;
    }
    if (position - at > length(*paragraphs[k]))
        return TPdfError::InvalidArgument;
    paragraph = k;
    start = at;
    return TPdfError::None;
}

/// The move that brings low..high inside pageLow..pageHigh, which is as long or longer.
double MoveInside(double low, double high, double pageLow, double pageHigh)
{
    return low < pageLow ? pageLow - low : high > pageHigh ? pageHigh - high : 0;
}

bool IsInside(const CPdfRect& box, const CPdfRect& page)
{
    return box.left >= page.left && box.right <= page.right && box.bottom >= page.bottom && box.top <= page.top;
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

namespace {

/// The one child of an element without attributes, when it is an element of that name without attributes.
CPdfRichTextElement* OnlyElement(const CPdfRichTextElement& parent, std::string_view name)
{
    CPdfRichTextElement* child = parent.ChildCount() == 1 ? parent.Child(0)->AsElement() : nullptr;
    return child && child->Name() == name && child->GetAttributeCount() == 0 ? child : nullptr;
}

bool HasNoOwnFormat(const CPdfRichTextElementExtension& extension)
{
    return !extension.SharedStyle() && !extension.SharedFontResourceName() &&
           extension.RenderingMode() == CPdfRichTextElementExtension::kNoRenderingMode;
}

}  // namespace

// A loaded run's tree is "div" > "p" > "span" > text: the "p" with the empty style that EnsureStyle gives it, the
// span with the shared style, font and rendering mode of the text state, the text that of the paragraph.

TPdfError CPdfVariableTextBlock::ReadInOrder()
{
    if (!(m_flags & kReadLater))
        return TPdfError::None;
    m_flags &= ~kReadLater;
    PDF_TRY(EnsureTree());
    for (const auto& paragraph : m_paragraphs)
        PDF_TRY(paragraph->ReadLoadedLinesInOrder());
    // A line read from its right may begin left of where it was drawn from.
    return KeepParagraphPlaces();
}

TPdfError CPdfVariableTextBlock::KeepParagraphPlaces()
{
    // A move before its text may place even the first paragraph apart from the block's left edge.
    const size_t count = ParagraphCount();
    for (size_t i = 0; i < count; ++i) {
        const CPdfVariableParagraph& upper = Paragraph(i);
        const double indent = upper.Lines()[0]->xOffset;
        if (i + 1 == count && indent == 0)
            break;
        CPdfRichTextStyle style;
        style.SetMarginTop(0, CPdfRichTextStyle::Unit::Pt);
        style.SetMarginLeft(indent, CPdfRichTextStyle::Unit::Pt);
        if (i + 1 < count) {
            const CPdfVariableParagraph& lower = Paragraph(i + 1);
            style.SetMarginBottom(lower.spaceBefore + upper.spaceAfter + upper.Lines().Last()->bottom -
                                      lower.Lines()[0]->top,
                                  CPdfRichTextStyle::Unit::Pt);
        }
        CPdfRichTextElement* element = nullptr;
        PDF_TRY(GetParagraphElement(upper, element));
        if (element)
            PDF_TRY(element->Extension().MergeStyle(style));
    }
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::DropLoadedTree(bool& dropped)
{
    dropped = false;
    if (m_loadedRun || m_paragraphs.Size() != 1 || m_root->GetAttributeCount() != 0 ||
        !HasNoOwnFormat(m_root->Extension()))
        return TPdfError::None;
    CPdfVariableParagraph& paragraph = *m_paragraphs[0];
    const CPdfRichTextElement* p = OnlyElement(*m_root, "p");
    const CPdfRichTextElement* span = p ? OnlyElement(*p, "span") : nullptr;
    if (!span || paragraph.Lines().Size() != 1 || !p->Extension().Style() || !HasNoOwnFormat(p->Extension()) ||
        !span->Extension().IsStyleShared() || !span->Extension().SharedStyle())
        return TPdfError::None;
    CPdfRichTextText* text = span->ChildCount() == 1 ? span->Child(0)->AsText() : nullptr;
    if (!text || paragraph.FirstNode() != text || paragraph.LastNode() != text ||
        text->Text().View() != paragraph.Text())
        return TPdfError::None;
    std::unique_ptr<TLoadedRun> run;
    PDF_TRY(PdfCreate(run));
    run->style = span->Extension().SharedStyle();
    run->fontResourceName = span->Extension().SharedFontResourceName();
    run->renderingMode = span->Extension().RenderingMode();
    run->isRootStyleKnown = m_root->Extension().Style() != nullptr;
    paragraph.SetNodes(nullptr, nullptr);
    m_root = nullptr;
    m_loadedRun = std::move(run);
    dropped = true;
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::EnsureTree() const
{
    if (!m_loadedRun)
        return TPdfError::None;
    CPdfRichTextElementPtr root;
    PDF_TRY(CPdfRichTextElement::Create("div", root));
    if (m_loadedRun->isRootStyleKnown)
        PDF_TRY(root->Extension().EnsureStyle());
    CPdfRichTextElement* p = nullptr;
    PDF_TRY(root->InsertElement(0, "p", p));
    PDF_TRY(p->Extension().EnsureStyle());
    CPdfRichTextElement* span = nullptr;
    PDF_TRY(p->InsertElement(0, "span", span));
    PDF_TRY(span->InsertText(0));
    CPdfRichTextText* text = span->Child(0)->AsText();
    CPdfVariableParagraph& paragraph = *m_paragraphs[0];
    PDF_TRY(text->Text().Append(paragraph.Text()));
    PDF_TRY(span->Extension().ShareStyle(m_loadedRun->style));
    span->Extension().SetRenderingMode(m_loadedRun->renderingMode);
    span->Extension().ShareFontResourceName(m_loadedRun->fontResourceName);
    // The tree stands for the record that it replaces: made again, it changes nothing that the block answers.
    auto& self = const_cast<CPdfVariableTextBlock&>(*this);
    paragraph.SetNodes(text, text);
    self.m_root = std::move(root);
    self.m_loadedRun = nullptr;
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::MakeLinearPart(const CPdfMatrix& matrix, TLinearPart& part)
{
    // Alike to the bit, so that the matrix read back is the one set, signed zeros and all.
    const CPdfMatrix linear{matrix.a, matrix.b, matrix.c, matrix.d, 0, 0};
    static constexpr CPdfMatrix kIdentity;
    if (std::memcmp(&linear, &kIdentity, sizeof(CPdfMatrix)) == 0) {
        part = nullptr;
        return TPdfError::None;
    }
    auto made = CPdfRefObject<CPdfMatrix>::Create();
    if (!made)
        return TPdfError::NoMemory;
    static_cast<CPdfMatrix&>(*made) = linear;
    part = std::move(made);
    return TPdfError::None;
}

CPdfVariableTextBlock::~CPdfVariableTextBlock()
{
    // Paragraphs point into the tree, and into this block as their container.
    while (!m_paragraphs.IsEmpty())
        RemoveParagraph(m_paragraphs.Size() - 1);
}

CPdfVariableTextBlock::TRarePart* CPdfVariableTextBlock::Rare() const
{
    if (!m_rare)
        m_rare = PdfMakeUnique<TRarePart>();
    return m_rare.get();
}

CPdfVariableTextBlock::TCaches* CPdfVariableTextBlock::Caches() const
{
    TRarePart* rare = Rare();
    return rare ? &rare->caches : nullptr;
}

TPdfError CPdfVariableTextBlock::SetRareNumber(double TRarePart::*number, double value)
{
    if (!m_rare && value == 0 && !std::signbit(value))
        return TPdfError::None;
    TRarePart* rare = Rare();
    if (!rare)
        return TPdfError::NoMemory;
    rare->*number = value;
    return TPdfError::None;
}

template <typename Visit>
void CPdfVariableTextBlock::ForEachObserver(Visit&& visit) const
{
    if (m_observer)
        visit(*m_observer);
    else if (const TObserverTree* tree = ObserverTree())
        for (const auto& [observer, count] : *tree)
            visit(*observer);
}

TPdfError CPdfVariableTextBlock::AddDataLengthObserver(IDataLengthObserver& observer)
{
    const bool isAlone = !ObserverTree() || ObserverTree()->IsEmpty();
    if (isAlone && (!m_observer || (m_observer == &observer && m_observerCount < UINT32_MAX))) {
        m_observer = &observer;
        ++m_observerCount;
        return TPdfError::None;
    }
    TRarePart* rare = Rare();
    if (!rare || (!rare->observers && !(rare->observers = PdfMakeUnique<TObserverTree>())))
        return TPdfError::NoMemory;
    if (m_observer) {
        PDF_TRY(rare->observers->SetEx(m_observer, m_observerCount));
        m_observer = nullptr;
        m_observerCount = 0;
    }
    uint64_t* count = nullptr;
    PDF_TRY(rare->observers->FindOrAdd(&observer, count));
    ++*count;
    return TPdfError::None;
}

void CPdfVariableTextBlock::RemoveDataLengthObserver(IDataLengthObserver& observer)
{
    if (m_observer == &observer) {
        if (--m_observerCount == 0)
            m_observer = nullptr;
    } else if (TObserverTree* tree = ObserverTree()) {
        if (uint64_t* count = tree->Find(&observer); count && --*count == 0)
            tree->Remove(&observer);
    }
}

TPdfError CPdfVariableTextBlock::NotifyBlockRemoved(CPdfLayoutRoot& root)
{
    // A copy, because an observer may remove itself while it is told.
    CPdfVector<IDataLengthObserver*> observers;
    PDF_TRY(observers.Reserve(m_observer ? 1 : ObserverTree() ? ObserverTree()->Size() : 0));
    ForEachObserver([&](IDataLengthObserver& observer) {
        PdfIgnore(observers.Add(&observer));  // Reserved above.
    });
    for (IDataLengthObserver* observer : observers)
        observer->OnBlockRemoved(root, *this);
    return TPdfError::None;
}

// Finding a paragraph's start takes a walk over those before it, which is left out of typing that nobody observes.

void CPdfVariableTextBlock::OnContentInserted(const CPdfVariableParagraph& paragraph, size_t position, size_t count)
{
    DropElementOffsets();
    const size_t index = IndexOf(paragraph);
    DropStartsFrom(index + 1);
    if (!HasObservers())
        return;
    const size_t offset = ParagraphStart(index) + position;
    ForEachObserver([&](IDataLengthObserver& observer) { observer.OnDataInserted(*this, offset, count); });
}

void CPdfVariableTextBlock::OnContentRemoved(const CPdfVariableParagraph& paragraph, size_t position, size_t count)
{
    DropElementOffsets();
    const size_t index = IndexOf(paragraph);
    DropStartsFrom(index + 1);
    if (!HasObservers())
        return;
    const size_t offset = ParagraphStart(index) + position;
    ForEachObserver([&](IDataLengthObserver& observer) { observer.OnDataRemoved(*this, offset, count); });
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
    return RunningStart(ParagraphCache(&TCaches::starts), m_paragraphs, paragraph, Glyphs);
}

TPdfError CPdfVariableTextBlock::LocateOffset(size_t offset, size_t& paragraph, size_t* offsetInParagraph) const
{
    if (m_hasUntoldChanges)
        DropStartsFrom(0);
    size_t start = 0;
    PDF_TRY(FindParagraph(ParagraphCache(&TCaches::starts), m_paragraphs, offset, Glyphs, paragraph, start));
    if (offsetInParagraph)
        *offsetInParagraph = offset - start;
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::OffsetOfUnit(size_t unit, size_t& offset) const
{
    if (m_hasUntoldChanges)
        DropStartsFrom(0);
    size_t k = 0;
    size_t start = 0;
    PDF_TRY(FindParagraph(ParagraphCache(&TCaches::unitStarts), m_paragraphs, unit, Units, k, start));
    const CPdfVariableParagraph& paragraph = *m_paragraphs[k];
    const size_t glyph = paragraph.GlyphOffset(unit - start);
    if (paragraph.UnitOffset(glyph) != unit - start)
        return TPdfError::InvalidArgument;  // Between the units of one character.
    offset = ParagraphStart(k) + glyph;
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::RangeOfUnits(size_t unit, size_t units, size_t& offset, size_t& length) const
{
    size_t end = 0;
    if (units > SIZE_MAX - unit)
        return TPdfError::InvalidArgument;
    PDF_TRY(OffsetOfUnit(unit, offset));
    PDF_TRY(OffsetOfUnit(unit + units, end));
    length = end - offset;
    return TPdfError::None;
}

size_t CPdfVariableTextBlock::UnitsBefore(size_t offset) const
{
    if (m_paragraphs.IsEmpty())
        return 0;
    size_t k = 0;
    size_t inParagraph = 0;
    if (Failed(LocateOffset(offset, k, &inParagraph))) {
        k = m_paragraphs.Size() - 1;  // Beyond the text: all of them.
        inParagraph = m_paragraphs[k]->ContentLength();
    }
    return RunningStart(ParagraphCache(&TCaches::unitStarts), m_paragraphs, k, Units) +
           m_paragraphs[k]->UnitOffset(inParagraph);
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
    double gap =
        lower.PlacedTop().value_or(lower.Lines()[0]->top) - upper.PlacedBottom().value_or(upper.Lines().Last()->bottom);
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

double CPdfVariableTextBlock::ParagraphOffset(size_t paragraph) const
{
    // Each offset is the one before, less the extent of that paragraph from its first to its last baseline and the
    // gap after it.
    const auto next = [&](size_t k, double y) {
        const CPdfVariableParagraph& p = *m_paragraphs[k];
        const double extent =
            p.Lines().IsEmpty() ? 0 : p.BoundingBox().Height() - p.Lines()[0]->top + p.Lines().Last()->bottom;
        return y - extent - ParagraphGap(k);
    };
    CPdfVector<double>* offsets = ParagraphCache(&TCaches::offsets);
    double y = !offsets || offsets->IsEmpty() ? 0 : offsets->Last();
    for (size_t k = offsets ? offsets->Size() : 0; k <= paragraph; ++k) {
        if (k > 0)
            y = next(k - 1, y);
        if (!offsets || Failed(offsets->Add(y))) {
            for (size_t rest = k + 1; rest <= paragraph; ++rest)  // Without the cache, as it comes.
                y = next(rest - 1, y);
            return y;
        }
    }
    return (*offsets)[paragraph];
}

void CPdfVariableTextBlock::OnLinesChanged(const CPdfVariableParagraph& paragraph)
{
    DropElementOffsets();
    const size_t index = IndexOf(paragraph);
    if (m_rare && m_rare->caches.isExtentKnown && index < m_rare->caches.extents.Size() &&
        Failed(m_rare->caches.changedExtents.Add(index)))
        ForgetExtent();
    DropOffsetsFrom(index + 1);
    DropStartsFrom(index + 1);
}

CPdfRect CPdfVariableTextBlock::BoundingBox() const
{
    if (m_paragraphs.IsEmpty())
        return {ParagraphLeft(), 0, ParagraphLeft() + ParagraphWidth(), 0};
    TExtent extent = ParagraphsExtent();
    if (ParagraphWidth() != 0) {
        extent.left = std::min(extent.left, ParagraphLeft());
        extent.right = std::max(extent.right, ParagraphLeft() + ParagraphWidth());
    }
    const double top = m_paragraphs[0]->BoundingBox().top;
    const double bottom = ParagraphOffset(m_paragraphs.Size() - 1) + m_paragraphs.Last()->BoundingBox().bottom;
    return CPdfRect::FromCorners({extent.left, bottom}, {extent.right, top});
}

CPdfRect CPdfVariableTextBlock::VisibleBox() const
{
    CPdfRect box = BoundingBox();
    if (m_paragraphs.IsEmpty())
        return box;
    box.left = std::numeric_limits<double>::infinity();
    box.right = -std::numeric_limits<double>::infinity();
    for (const auto& paragraph : m_paragraphs) {
        const CPdfRect shown = paragraph->VisibleBox();
        box.left = std::min(box.left, shown.left);
        box.right = std::max(box.right, shown.right);
    }
    return box;
}

CPdfVariableTextBlock::TExtent CPdfVariableTextBlock::ParagraphsExtent() const
{
    const auto read = [&](size_t k) {
        const CPdfRect box = m_paragraphs[k]->BoundingBox();
        return TExtent{box.left, box.right};
    };
    TCaches* caches = m_paragraphs.Size() > 1 ? Caches() : nullptr;
    if (caches && caches->isExtentKnown && !m_hasUntoldChanges && caches->extents.Size() == m_paragraphs.Size()) {
        bool holds = true;
        for (const size_t k : caches->changedExtents) {
            const TExtent was = caches->extents[k];
            const TExtent now = read(k);
            // A paragraph that reached the edge and now falls short of it may leave the edge to another one.
            if ((was.left <= caches->extent.left && now.left > was.left) ||
                (was.right >= caches->extent.right && now.right < was.right)) {
                holds = false;
                break;
            }
            caches->extent = {std::min(caches->extent.left, now.left), std::max(caches->extent.right, now.right)};
            caches->extents[k] = now;
        }
        caches->changedExtents.Clear();
        if (holds)
            return caches->extent;
    }

    ForgetExtent();
    if (caches)
        caches->extents.Clear();
    bool isKept = caches && !m_hasUntoldChanges && Succeeded(caches->extents.Reserve(m_paragraphs.Size()));
    TExtent extent{INFINITY, -INFINITY};
    for (size_t k = 0; k < m_paragraphs.Size(); ++k) {
        const TExtent now = read(k);
        extent = {std::min(extent.left, now.left), std::max(extent.right, now.right)};
        isKept = isKept && Succeeded(caches->extents.Add(now));
    }
    if (caches) {
        caches->extent = extent;
        caches->isExtentKnown = isKept;
    }
    return extent;
}

CPdfMatrix CPdfVariableTextBlock::StartMatrix() const
{
    CPdfMatrix matrix = TextMatrix();
    if (!m_paragraphs.IsEmpty() && !m_paragraphs[0]->Lines().IsEmpty() && m_paragraphs[0]->spaceBefore != 0) {
        matrix.e += matrix.c * m_paragraphs[0]->spaceBefore;
        matrix.f += matrix.d * m_paragraphs[0]->spaceBefore;
    }
    return matrix;
}

CPdfMatrix CPdfVariableTextBlock::Matrix() const
{
    CPdfMatrix inner;
    if (m_startElement)
        ConcatOwnMatrices(inner, m_startElement);
    return StartMatrix() * inner;
}

// What the paragraphs ask

TPdfError CPdfVariableTextBlock::GetFont(const CPdfRichTextStyle& style, size_t level, CPdfCMap::TWritingMode mode,
                                         std::string_view& name)
{
    CPdfLayoutRoot* root = LayoutRoot();
    return root ? root->GetStyleFont(style, level, mode, name) : TPdfError::Unexpected;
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

CPdfVariableParagraph* CPdfVariableTextBlock::ParagraphBefore(const CPdfVariableParagraph& paragraph)
{
    const size_t index = IndexOf(paragraph);
    return index > 0 && index < m_paragraphs.Size() ? &*m_paragraphs[index - 1] : nullptr;
}

// Layout and content

void CPdfVariableTextBlock::Invalidate(uint32_t mask)
{
    CPdfLayoutBlock::Invalidate(mask);
    if (mask & ~uint32_t(CElement::kSpecialState)) {
        m_stateValid = 0;
        for (const auto& paragraph : m_paragraphs)
            paragraph->DropStartState();
    }
}

void CPdfVariableTextBlock::NotifyChanged(CPdfLayoutElement& source, uint32_t& mask)
{
    DropElementOffsets();
    // What changed in a paragraph moves the start of those after it.
    if (source.Parent() == this) {
        for (size_t k = source.IndexInParent() + 1; k < m_paragraphs.Size(); ++k)
            m_paragraphs[k]->DropStartState();
    }
    CPdfLayoutBlock::NotifyChanged(source, mask);
}

TPdfError CPdfVariableTextBlock::RefuseIfReadOnly() const
{
    if (m_flags & kCutShort)
        return PdfNoteFailure(TPdfError::Unsupported,
                              "the text object of this text goes on with content that the layout cannot read");
    if (m_flags & kParted)
        return PdfNoteFailure(TPdfError::Unsupported,
                              "the size or horizontal scaling of the text of this text object changes its sign, its "
                              "size grows beyond what the layout holds, or a matrix turns or slants it inside a block");
    if (m_flags & kTurnedLater)
        return PdfNoteFailure(TPdfError::Unsupported,
                              "text in a negative size after the first block of its text object cannot be edited");
    if (m_flags & kMirroredLater)
        return PdfNoteFailure(
            TPdfError::Unsupported,
            "text in a negative horizontal scaling after the first block of its text object cannot be edited");
    if (m_flags & kScaledLater)
        return PdfNoteFailure(TPdfError::Unsupported,
                              "text in a size beyond the editable ones after the first block of its text object cannot "
                              "be edited");
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::Prepare()
{
    PDF_TRY(RefuseIfReadOnly());
    if (m_hasUntoldChanges)
        DropStartsFrom(0);  // Loading and joining change paragraphs without telling the block.
    PDF_TRY(EnsureTextObject());
    return AbsorbInnerTextMatrices();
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
    PDF_TRY(EnsureTree());
    if (width < 0)
        return TPdfError::InvalidArgument;
    PDF_TRY(SetRareNumber(&TRarePart::paragraphWidth, width));
    PDF_TRY(Prepare());
    return RelayoutFrom(0);
}

TPdfError CPdfVariableTextBlock::SetParagraphWidth(double width)
{
    PDF_TRY(EnsureTree());
    PDF_TRY(ReformatParagraphs(width));
    CPdfRect box;
    CPdfRect page;
    CPdfMatrix toRoot;
    return GetPagePlacement(box, page, toRoot) ? MoveOntoPage(box, page) : TPdfError::None;
}

TPdfError CPdfVariableTextBlock::MoveOntoPage(const CPdfRect& box, const CPdfRect& page)
{
    PDF_TRY(EnsureTree());
    // Where it does not fit, by the smaller of the two corrections, the one to the low edge on a tie. Vertically
    // the top comes first.
    const auto correction = [](double low, double high, double pageLow, double pageHigh) {
        if (high - low < pageHigh - pageLow)
            return MoveInside(low, high, pageLow, pageHigh);
        const double toLow = pageLow - low;
        const double toHigh = pageHigh - high;
        return std::abs(toHigh) < std::abs(toLow) ? toHigh : toLow;
    };
    const double dx = correction(box.left, box.right, page.left, page.right);
    const double dy = -correction(-box.top, -box.bottom, -page.top, -page.bottom);
    return Translate(dx, dy);
}

TPdfError CPdfVariableTextBlock::Translate(double dx, double dy)
{
    PDF_TRY(EnsureTree());
    if (dx == 0 && dy == 0)
        return TPdfError::None;
    return LayoutRoot()->Transform(*this, CPdfMatrix{1, 0, 0, 1, dx, dy});
}

bool CPdfVariableTextBlock::GetPagePlacement(CPdfRect& box, CPdfRect& page, CPdfMatrix& toRoot, CPdfRect* own)
{
    CPdfLayoutRoot* root = LayoutRoot();
    if (!root || root->IsXObjectContent() || Failed(CPdfLayoutRoot::CalcCTM(*this, toRoot)))
        return false;
    CPdfRect measured = BoundingBox();
    box = toRoot.TransformBounds(measured);
    page = root->BoundingBox();
    // The text that shows lies inside the box: only a box that leaves the page is measured again, line by line.
    if (own && !IsInside(box, page)) {
        measured = VisibleBox();
        box = toRoot.TransformBounds(measured);
    }
    if (own)
        *own = measured;
    return true;
}

TPdfError CPdfVariableTextBlock::KeepOnPage()
{
    PDF_TRY(EnsureTree());
    // Text that writes down the page runs across the boxes of its lines, which say nothing of where it meets the
    // page's edge: wrapped there, each glyph would take a line of its own.
    if (m_flags & kVertical)
        return GrowParagraphWidth();
    PDF_TRY(WrapAtPageEdge());
    PDF_TRY(GrowParagraphWidth());
    // Text grows from the block's top left corner, as its lines run and follow each other. Where that corner lies
    // on the page, lines that the edit pushed past the page's edge move the block back onto it.
    CPdfRect box;
    CPdfRect page;
    CPdfMatrix toRoot;
    CPdfRect own;
    if (!GetPagePlacement(box, page, toRoot, &own) || IsInside(box, page))
        return TPdfError::None;
    const CPdfPoint corner = toRoot.Transform({own.left, own.top});
    if (!(corner.x >= page.left && corner.x <= page.right && corner.y >= page.bottom && corner.y <= page.top))
        return TPdfError::None;
    // A block that does not fit keeps every baseline on the page where the page holds them: what is cut comes off
    // the room above the first baseline and below the last, each in proportion to its size. Else the text shows
    // from its start, the corner's sides at the page's edges.
    const bool hasLines = !m_paragraphs.IsEmpty() && !m_paragraphs.Last()->Lines().IsEmpty();
    const double lastBaseline = hasLines ? own.bottom - m_paragraphs.Last()->Lines().Last()->bottom : own.bottom;
    const CPdfRect baselines = toRoot.TransformBounds(CPdfRect::FromCorners({own.left, lastBaseline}, {own.right, 0}));
    const auto correction = [](double low, double high, double pageLow, double pageHigh, double textLow,
                               double textHigh, double start) {
        const double pageExtent = pageHigh - pageLow;
        if (high - low <= pageExtent)
            return MoveInside(low, high, pageLow, pageHigh);
        if (textHigh - textLow <= pageExtent) {
            const double below = textLow - low;
            const double above = high - textHigh;
            return pageLow - (high - low - pageExtent) * below / (below + above) - low;
        }
        return start - low <= high - start ? pageLow - low : pageHigh - high;
    };
    return Translate(correction(box.left, box.right, page.left, page.right, baselines.left, baselines.right, corner.x),
                     correction(box.bottom, box.top, page.bottom, page.top, baselines.bottom, baselines.top, corner.y));
}

namespace {

/// Where the line through a line's box, taken to the root's space, leaves the page ahead of its start and behind it,
/// as shares of its length; false where its start lies off the page.
bool FindPageEdges(const CPdfMatrix& toRoot, const CPdfRect& page, const CPdfRect& line, double& ahead, double& behind)
{
    const double y = (line.bottom + line.top) / 2;
    const CPdfPoint start = toRoot.Transform({line.left, y});
    const CPdfPoint d = toRoot.Transform({line.right, y}) - start;
    ahead = 2;
    behind = -std::numeric_limits<double>::infinity();
    for (const auto& [edge, from, along] : {std::tuple{page.left, start.x, d.x},
                                            {page.right, start.x, d.x},
                                            {page.bottom, start.y, d.y},
                                            {page.top, start.y, d.y}}) {
        if (along != 0) {
            const double at = (edge - from) / along;
            if (at >= 0 && at <= 1)
                ahead = std::min(ahead, at);
            else if (at < 0)
                behind = std::max(behind, at);
        }
    }
    return start.x > page.left && start.x < page.right && start.y > page.bottom && start.y < page.top;
}

}  // namespace

TPdfError CPdfVariableTextBlock::CoversOtherTextIn(const CPdfMatrix& toRoot, CPdfRect area, double height,
                                                   size_t paragraph, bool& covers)
{
    // A line's box reaches past its glyphs by what its line height adds to the font's extent, a sixth of it: text
    // covers other text where the two meet inside that.
    covers = false;
    area.bottom += height / 12;
    area.top -= height / 12;
    return area.bottom < area.top ? CoversOtherText(toRoot.TransformBounds(area), covers, paragraph) : TPdfError::None;
}

TPdfError CPdfVariableTextBlock::CoversBehindAfterMoving(const CPdfMatrix& toRoot, const CPdfRect& line, double height,
                                                         size_t paragraph, double behind, double back, bool& covers)
{
    covers = true;
    if (back > -behind)
        return TPdfError::None;
    const double shift = back * line.Width();
    return CoversOtherTextIn(toRoot, {line.left - shift, line.bottom, line.left, line.top}, height, paragraph, covers);
}

TPdfError CPdfVariableTextBlock::EndShortOfTextBeside(const CPdfMatrix& blockToRoot, const CPdfRect& page,
                                                      const CPdfRect& own, double lineHeight, bool& isEnded)
{
    isEnded = false;
    if (!m_editStart)
        return TPdfError::None;
    // The line is the block, or of a block of several paragraphs the one whose text grew: that paragraph alone moves
    // and narrows, and the block's other paragraphs are text beside it as well. It grew at its end, or at its start
    // where it writes from right to left: there it is measured mirrored, its start at its right.
    const CPdfRect shown = VisibleBox();
    const CPdfMatrix mirror{-1, 0, 0, 1, 0, 0};
    bool isMirrored = shown.right <= m_editStart->right && shown.left < m_editStart->left;
    TEditedLine line{SIZE_MAX, own, shown.right, m_editStart->right};
    CPdfRichTextElement* element = nullptr;
    if (m_paragraphs.Size() > 1 && m_editStart->rights.Size() == m_paragraphs.Size()) {
        line.shownRight = line.rightBefore = 0;
        for (size_t k = 0; k < m_paragraphs.Size() && line.paragraph == SIZE_MAX; ++k) {
            const CPdfVariableParagraph& paragraph = *m_paragraphs[k];
            const CPdfRect measured = paragraph.BoundingBox();
            const CPdfRect visible = paragraph.VisibleBox();
            const bool grew = visible.right > m_editStart->rights[k];
            if ((!grew && visible.left >= m_editStart->lefts[k]) || paragraph.Lines().IsEmpty())
                continue;
            isMirrored = !grew;
            const double offset = ParagraphOffset(k);
            line = {k,
                    {measured.left, measured.bottom + offset, measured.right, measured.top + offset},
                    visible.right,
                    m_editStart->rights[k]};
            if (isMirrored) {
                line.shownRight = visible.left;
                line.rightBefore = m_editStart->lefts[k];
            }
            // Only a paragraph that has its element to itself moves and narrows alone.
            element = ParagraphElement(paragraph);
            if (element && ((k > 0 && ParagraphElement(*m_paragraphs[k - 1]) == element) ||
                            (k + 1 < m_paragraphs.Size() && ParagraphElement(*m_paragraphs[k + 1]) == element)))
                element = nullptr;
        }
        if (line.paragraph == SIZE_MAX || !element)
            return TPdfError::None;
    } else if (isMirrored) {
        line.shownRight = shown.left;
        line.rightBefore = m_editStart->left;
    }
    const bool isParagraph = line.paragraph != SIZE_MAX;
    if (isMirrored) {
        line.box = mirror.TransformBounds(line.box);
        line.shownRight = -line.shownRight;
        line.rightBefore = -line.rightBefore;
    }
    const CPdfMatrix toRoot = isMirrored ? mirror * blockToRoot : blockToRoot;
    CPdfMatrix fromRoot;
    double ahead = 2;
    double behind = -std::numeric_limits<double>::infinity();
    const CPdfRect& box = line.box;
    if (!toRoot.Inverse(fromRoot) || !FindPageEdges(toRoot, page, box, ahead, behind) ||
        !(line.shownRight > line.rightBefore && line.shownRight > box.left))
        return TPdfError::None;
    const double height =
        isParagraph ? m_paragraphs[line.paragraph]->Lines()[0]->top - m_paragraphs[line.paragraph]->Lines()[0]->bottom
                    : lineHeight;
    // Moves the line back along itself by block units. A paragraph of several moves by its margin, which only a line
    // that writes from the left follows.
    const auto moveBack = [&](double units) {
        if (!isParagraph) {
            const CPdfPoint back = CPdfMatrix{toRoot.a, toRoot.b, toRoot.c, toRoot.d, 0, 0}.Transform({-units, 0});
            return Translate(back.x, back.y);
        }
        // The element's margins are set together: the others stay as they are.
        CPdfRichTextStyle moved;
        PDF_TRY(element->Extension().EnsureStyle());
        if (const CPdfRichTextStyle* style = element->Extension().Style())
            PDF_TRY(moved.Set(*style));
        moved.SetMarginLeft(m_paragraphs[line.paragraph]->MarginLeft() - units, CPdfRichTextStyle::Unit::Pt);
        PDF_TRY(element->Extension().SetStyle(moved));
        return ReformatParagraphs(ParagraphWidth());
    };
    // The gaps that the line keeps are a quarter of its height as the page drew it: letters typed in a font of
    // taller lines than the line's own make its box taller, not its gaps wider.
    const double heightBefore = isParagraph ? m_editStart->lineHeights[line.paragraph] : m_editStart->lineHeight;
    const double keep = (heightBefore > 0 ? std::min(heightBefore, height) : height) / 4;
    const bool canMove = !isParagraph || !isMirrored;
    const double slack = height / 12;
    double left = line.shownRight;
    double right = box.left + behind * box.Width();
    PDF_TRY(FindTextBeside(fromRoot, isMirrored ? mirror : CPdfMatrix(), line,
                           {box.left, box.bottom + slack, line.shownRight, box.top - slack}, right, left));
    // Text that stood in a gap of the line before keeps no gap of its own to it.
    const double gap = left >= line.rightBefore ? left - line.rightBefore : keep;
    const double end = left - std::min(gap, keep);
    if (!(left < line.shownRight && (end - box.left) / box.Width() < std::min(ahead, 1.0)))
        return TPdfError::None;
    isEnded = true;
    // The glyphs that stood before the edit stay where they stand, where the text after them holds the room left;
    // else the line moves back or narrows, rather than cover the text beside it.
    if (!isMirrored && (isParagraph || m_paragraphs.Size() == 1)) {
        bool isNarrowed = false;
        PDF_TRY(NarrowAfterKeptGlyphs(isParagraph ? line.paragraph : 0, line.shownRight, end, isNarrowed));
        if (!isNarrowed && !isParagraph)
            PDF_TRY(WrapAfterKeptGlyphs(end - box.left, lineHeight, isNarrowed));
        if (isNarrowed)
            return TPdfError::None;
    }
    const double back = (line.shownRight - end) / box.Width();
    bool coversBehind = true;
    if (canMove)
        PDF_TRY(CoversBehindAfterMoving(toRoot, box, height, line.paragraph, behind, back, coversBehind));
    if (!coversBehind)
        return moveBack(back * box.Width());
    const double share = std::max(end - box.left, 0.0) / (line.shownRight - box.left);
    if (share >= kNarrowestSetting)
        return ScaleHorizontally(share, element);
    const double room = box.left - right - std::min(box.left - right, keep);
    const double narrowed = std::min((end - box.left + room) / (line.shownRight - box.left), 1.0);
    if (canMove && std::isfinite(room) && narrowed >= kNarrowestSetting) {
        PDF_TRY(ScaleHorizontally(narrowed, element));
        return moveBack(room);
    }
    isEnded = false;
    return TPdfError::None;
}

size_t CPdfVariableTextBlock::UnitsBeforeEdit(size_t paragraph) const
{
    if (!m_editStart || paragraph >= m_editStart->texts.Size() || paragraph >= m_paragraphs.Size())
        return 0;
    const std::u16string_view was = m_editStart->texts[paragraph].View();
    const std::u16string_view now = m_paragraphs[paragraph]->Text();
    size_t same = 0;
    while (same < was.size() && same < now.size() && was[same] == now[same])
        ++same;
    return same;
}

TPdfError CPdfVariableTextBlock::WrapAfterKeptGlyphs(double width, double lineHeight, bool& isWrapped)
{
    isWrapped = false;
    const size_t same = UnitsBeforeEdit(0);
    if (m_paragraphs.Size() != 1 || IsWordWrap() || m_keepsWordWrap || (m_flags & kVertical) || same == 0 ||
        !(width > 0) || m_paragraphs[0]->BaseDirection().value_or(false))
        return TPdfError::None;
    const CPdfVariableParagraph& paragraph = *m_paragraphs[0];
    CPdfRect box;
    CPdfRect page;
    CPdfRect own;
    CPdfMatrix toRoot;
    if (!GetPagePlacement(box, page, toRoot, &own))
        return TPdfError::None;
    const double unwrappedBottom = own.bottom;
    const double was = ParagraphWidth();
    m_flags |= kWordWrap;
    PDF_TRY(ReformatParagraphs(width));
    // The wrap is kept where its first line still holds the glyphs before the edit, it parts no word, and the lines
    // that it adds below stand on the page clear of its other text.
    TWrap wrap;
    JudgeWrap(width, wrap);
    bool covers = true;
    if (wrap.reads && wrap.isWhole && paragraph.Lines().Size() > 1 && paragraph.Lines()[0]->Length() >= same &&
        GetPagePlacement(box, page, toRoot, &own) && box.left >= page.left && box.right <= page.right &&
        box.bottom >= page.bottom && box.top <= page.top)
        PDF_TRY(CoversOtherTextIn(toRoot, {own.left, own.bottom, own.right, unwrappedBottom}, lineHeight, SIZE_MAX,
                                  covers));
    if (!covers) {
        isWrapped = true;
        return TPdfError::None;
    }
    m_flags &= ~kWordWrap;
    return ReformatParagraphs(was);
}

TPdfError CPdfVariableTextBlock::NarrowAfterKeptGlyphs(size_t paragraph, double right, double end, bool& isNarrowed)
{
    isNarrowed = false;
    if (paragraph >= m_editStart->texts.Size())
        return TPdfError::None;
    CPdfVariableParagraph& text = *m_paragraphs[paragraph];
    const std::u16string_view now = text.Text();
    const size_t same = UnitsBeforeEdit(paragraph);
    // The caret stands where the first glyph after it begins, a space too.
    const size_t first = text.GlyphOffset(same);
    CPdfMatrix frame;
    CPdfVector<CPdfVariableParagraph::TGlyphBox> shapes;
    PDF_TRY(LineFrame(frame));
    PDF_TRY(text.GlyphBoxes(shapes));
    double from = std::numeric_limits<double>::infinity();
    for (const auto& [glyph, unit, quad] : shapes) {
        if (glyph == first)
            from = std::min(from, frame.TransformBounds(quad.BoundingRect()).left);
    }
    if (same == 0 || same >= now.size() || !std::isfinite(from))
        return TPdfError::None;
    const double share = (end - from) / (right - from);
    if (!(right > from) || share < kNarrowestSetting)
        return TPdfError::None;
    isNarrowed = true;
    // Each run of one scaling keeps its own, narrowed alike.
    const size_t start = ParagraphStart(paragraph);
    const size_t count = text.ContentLength();
    for (size_t run = first; run < count;) {
        CPdfRichTextStyle style;
        PDF_TRY(GetStyle(start + run, style));
        const auto scale = style.GetXfaFontHorizontalScale();
        const double value = scale ? scale->value : 100;
        size_t after = run + 1;
        for (CPdfRichTextStyle next; after < count; ++after) {
            PDF_TRY(GetStyle(start + after, next));
            const auto nextScale = next.GetXfaFontHorizontalScale();
            if ((nextScale ? nextScale->value : 100) != value)
                break;
        }
        CPdfRichTextStyle narrowed;
        PDF_TRY(narrowed.SetXfaFontHorizontalScale(value * share, CPdfRichTextStyle::Unit::Percent));
        PDF_TRY(text.ApplyStyle(run, after - run, narrowed, CPdfVariableParagraph::TStyleMode::Modify));
        run = after;
    }
    return ReformatParagraphs(ParagraphWidth());
}

TPdfError CPdfVariableTextBlock::WrapAtPageEdge()
{
    PDF_TRY(EnsureTree());
    CPdfRect box;
    CPdfRect page;
    CPdfRect own;
    CPdfMatrix toRoot;
    if (IsWordWrap() || m_keepsWordWrap || !GetPagePlacement(box, page, toRoot, &own))
        return TPdfError::None;
    const bool hasLines = !m_paragraphs.IsEmpty() && !m_paragraphs[0]->Lines().IsEmpty();
    const double lineHeight =
        hasLines ? m_paragraphs[0]->Lines()[0]->top - m_paragraphs[0]->Lines()[0]->bottom : own.Height();
    // Text of the page that the edit made the line run into, short of the page's edge, ends the line short of it by
    // the gap that the line kept before, at most a quarter of its height: the line moves back to end there where the
    // room behind its start holds it and covers nothing, else stays where it starts set narrower, else takes what
    // room there is behind its start, short of the text or the page's edge there, and is set narrower for the rest.
    // Else it runs on.
    bool isEnded = false;
    PDF_TRY(EndShortOfTextBeside(toRoot, page, own, lineHeight, isEnded));
    if (isEnded)
        return TPdfError::None;
    // A line that grew at its left, writing from right to left, meets the edge at its left: it is measured mirrored,
    // its start at its right.
    const CPdfRect shown = VisibleBox();
    const bool isMirrored = m_editStart && shown.right <= m_editStart->right && shown.left < m_editStart->left;
    const auto place = [&] {
        if (!GetPagePlacement(box, page, toRoot, &own))
            return false;
        if (isMirrored) {
            own = CPdfMatrix{-1, 0, 0, 1, 0, 0}.TransformBounds(own);
            toRoot = CPdfMatrix{-1, 0, 0, 1, 0, 0} * toRoot;
        }
        return true;
    };
    double ahead = 2;
    double behind = -std::numeric_limits<double>::infinity();
    if (!place() || !FindPageEdges(toRoot, page, own, ahead, behind) || ahead > 1)
        return TPdfError::None;
    const double y = (own.bottom + own.top) / 2;
    const CPdfPoint d = toRoot.Transform({own.right, y}) - toRoot.Transform({own.left, y});
    CPdfMatrix inverse;
    if (!toRoot.Inverse(inverse))
        return TPdfError::Unexpected;
    const CPdfRect unwrapped = own;
    const auto widthOf = [&](double share) {
        const CPdfPoint back = CPdfMatrix{inverse.a, inverse.b, inverse.c, inverse.d, 0, 0}.Transform(d * share);
        return std::hypot(back.x, back.y);
    };
    // Text that ends at the edge ends a hair inside it, which the rounding of its numbers leaves on the page: a glyph
    // past the edge by the least amount is cut from the text that readers extract.
    const double atEdge = ahead * (1 - 1e-9);
    const double width = ParagraphWidth();
    m_flags |= kWordWrap;
    // A wrap reads where each line shows its glyphs inside the room and none stands alone as a piece of a word:
    // wrapped a glyph a line, the text would run down the page. One that parts words is taken only where it fits on
    // the page, or where no room behind the line's start takes the line whole.
    const auto judge = [&](double share, TWrap& wrap) {
        PDF_TRY(ReformatParagraphs(widthOf(share)));
        JudgeWrap(widthOf(share), wrap);
        wrap.fits = wrap.reads && place() && box.Width() <= page.Width() && box.Height() <= page.Height();
        wrap.height = BoundingBox().Height();
        return TPdfError::None;
    };
    TWrap edge;
    PDF_TRY(judge(ahead, edge));
    bool movesBack = !edge.fits;
    bool condenses = false;
    if (edge.fits) {
        bool coversBelow = false;
        // The lines that wrapping adds stand below the text, where the page may show other text: where they would
        // cover it, or part its words, the text moves back to end at the edge as one line instead, if the page holds
        // that and it covers none.
        PDF_TRY(CoversOtherTextIn(toRoot, {own.left, own.bottom, own.right, unwrapped.bottom}, lineHeight, SIZE_MAX,
                                  coversBelow));
        bool coversBehind = true;
        if (coversBelow || !edge.isWhole)
            PDF_TRY(CoversBehindAfterMoving(toRoot, unwrapped, lineHeight, SIZE_MAX, behind, 1 - ahead, coversBehind));
        movesBack = (coversBelow || !edge.isWhole) && !coversBehind;
        condenses = coversBelow && coversBehind;
    }
    // Where neither the room below nor the room behind takes the text, it stays one line from its start, set
    // narrower to end at the edge, as far as it still reads as its type; further than that the edit is refused.
    const auto condense = [&](TPageRefusal refusal) {
        m_flags &= ~kWordWrap;
        PDF_TRY(ReformatParagraphs(width));
        if (atEdge < kNarrowestSetting) {
            m_pageRefusal = refusal;
            return TPdfError::Unsupported;
        }
        return ScaleHorizontally(atEdge);
    };
    if (condenses)
        return condense(TPageRefusal::CoversText);
    if (!movesBack)
        return TPdfError::None;
    // Wrapped at the edge, the text would not fit on the page, would cover other text or part its words: it takes the
    // room behind its start as well, as one line that moves back to end at the edge where that holds it, else
    // wrapped at the page's whole width from the edge behind, where that takes fewer lines or the wrap at the edge
    // does not read.
    if (ahead - behind >= 1) {
        m_flags &= ~kWordWrap;
        PDF_TRY(ReformatParagraphs(width));
        return Translate(d.x * (atEdge - 1), d.y * (atEdge - 1));
    }
    const auto isTaken = [](const TWrap& wrap) { return wrap.reads && (wrap.isWhole || wrap.fits); };
    TWrap wide;
    PDF_TRY(judge(ahead - behind, wide));
    if (isTaken(wide) && (!isTaken(edge) || wide.height < edge.height))
        return Translate(d.x * behind, d.y * behind);
    if (isTaken(edge))
        return ReformatParagraphs(widthOf(ahead));
    // No wrap reads: a line whose glyphs or words are wider than the page stays one line.
    return condense(TPageRefusal::PartsWords);
}

void CPdfVariableTextBlock::JudgeWrap(double width, TWrap& wrap) const
{
    wrap.reads = wrap.isWhole = true;
    for (const CPdfVariableParagraphPtr& paragraph : m_paragraphs) {
        const std::u16string_view text = paragraph->Text();
        const auto& lines = paragraph->Lines();
        size_t start = 0;
        for (size_t k = 0; k < lines.Size(); ++k) {
            const CPdfVariableLine& line = *lines[k];
            const CPdfVariableParagraph::TVisibleExtent visible = paragraph->VisibleExtent(line, start);
            start += line.Length();
            wrap.reads = wrap.reads && visible.right - visible.left <= width * (1 + 1e-9);
            if (k + 1 == lines.Size() || PdfIsWordBreak(text, start))
                continue;
            wrap.isWhole = false;
            wrap.reads = wrap.reads && line.Glyphs().Size() > 1 && lines[k + 1]->Glyphs().Size() > 1;
        }
    }
}

TPdfError CPdfVariableTextBlock::ForEachOwnStyle(
    const std::function<TPdfError(CPdfRichTextElement&, const CPdfRichTextStyle&)>& visit, CPdfRichTextElement* from)
{
    CPdfRichTextNode* after = nullptr;
    for (CPdfRichTextNode* node = from; node && !(after = node->NextSibling());)
        node = node->Parent();
    for (CPdfRichTextNode* node = from ? from : m_root; node && node != after; node = node->Next()) {
        CPdfRichTextElement* element = node->AsElement();
        if (!element)
            continue;
        PDF_TRY(element->Extension().EnsureStyle());
        if (const CPdfRichTextStyle* own = element->Extension().Style())
            PDF_TRY(visit(*element, *own));
    }
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::ScaleHorizontally(double factor, CPdfRichTextElement* paragraph)
{
    // The block's own setting, or the paragraph element's, and each element's under it that differs from it narrow
    // alike; the rest inherits them.
    const auto scaled = [factor](const CPdfRichTextStyle& style, CPdfRichTextStyle& result) {
        PDF_TRY(result.Set(style));
        const auto scale = style.GetXfaFontHorizontalScale();
        return result.SetXfaFontHorizontalScale((scale ? scale->value : 100) * factor,
                                                CPdfRichTextStyle::Unit::Percent);
    };
    bool isParagraphScaled = false;
    PDF_TRY(ForEachOwnStyle(
        [&](CPdfRichTextElement& element, const CPdfRichTextStyle& own) {
            if (!own.GetXfaFontHorizontalScale())
                return TPdfError::None;
            isParagraphScaled |= &element == paragraph;
            CPdfRichTextStyle narrowed;
            PDF_TRY(scaled(own, narrowed));
            return element.Extension().SetStyle(narrowed);
        },
        paragraph));
    if (paragraph) {
        if (isParagraphScaled)
            return ReformatParagraphs(ParagraphWidth());
        // The paragraph takes the setting that it inherited, narrowed.
        CPdfRichTextStyle inherited;
        PDF_TRY(inherited.Set(DefaultStyle()));
        for (CPdfRichTextElement* above = paragraph->Parent(); above; above = above->Parent()) {
            PDF_TRY(above->Extension().EnsureStyle());
            const CPdfRichTextStyle* own = above->Extension().Style();
            if (own && own->GetXfaFontHorizontalScale()) {
                PDF_TRY(inherited.Set(*own));
                break;
            }
        }
        CPdfRichTextStyle narrowed;
        PDF_TRY(scaled(inherited, narrowed));
        CPdfRichTextStyle scale;
        PDF_TRY(scale.SetXfaFontHorizontalScale(narrowed.GetXfaFontHorizontalScale()->value,
                                                CPdfRichTextStyle::Unit::Percent));
        PDF_TRY(paragraph->Extension().MergeStyle(scale));
        return ReformatParagraphs(ParagraphWidth());
    }
    CPdfRichTextStyle narrowed;
    PDF_TRY(scaled(DefaultStyle(), narrowed));
    PDF_TRY(PdfShareRichTextStyle(narrowed, m_defaultStyle));
    return ReformatParagraphs(ParagraphWidth());
}

TPdfError CPdfVariableTextBlock::ForEachOtherText(
    const std::function<bool(const CPdfRect&, CPdfVariableTextBlock* block, size_t paragraph)>& visit, size_t paragraph)
{
    CPdfLayoutRoot* root = LayoutRoot();
    if (!root)
        return TPdfError::Unexpected;
    if (paragraph != SIZE_MAX) {
        CPdfMatrix toRoot;
        PDF_TRY(CPdfLayoutRoot::CalcCTM(*this, toRoot));
        for (size_t k = 0; k < m_paragraphs.Size(); ++k) {
            const CPdfVariableParagraph& other = *m_paragraphs[k];
            if (k == paragraph || other.Lines().IsEmpty() || other.ContentLength() == 0)
                continue;
            const double offset = ParagraphOffset(k);
            CPdfRect box = other.VisibleBox();
            box.bottom += offset;
            box.top += offset;
            if (!visit(toRoot.TransformBounds(box), this, k))
                return TPdfError::None;
        }
    }
    CPdfVector<CPdfRect> annotations;
    PDF_TRY(OnlyFatal(root->GetAnnotationTextBoxes(annotations)));
    for (const CPdfRect& box : annotations) {
        if (!visit(box, nullptr, SIZE_MAX))
            return TPdfError::None;
    }
    CPdfVector<CPdfLayoutElement*> pending;
    PDF_TRY(pending.Add(root));
    while (!pending.IsEmpty()) {
        CPdfLayoutElement* element = pending.Last();
        pending.RemoveLast();
        if (CPdfVariableTextBlock* text = element->AsVariableTextBlock()) {
            CPdfMatrix toRoot;
            if (text != this && text->ContentLength() > 0 && Succeeded(CPdfLayoutRoot::CalcCTM(*text, toRoot)) &&
                !visit(toRoot.TransformBounds(text->BoundingBox()), text, SIZE_MAX))
                return TPdfError::None;
        } else if (element->AsLayoutBlock()) {
            for (size_t i = 0; i < element->ChildrenCount(); ++i)
                PDF_TRY(pending.Add(element->Child(i)));
        }
    }
    return TPdfError::None;
}

namespace {

/// Whether two boxes of text share more than a touch of their extents along a line.
bool MeetAlong(const CPdfRect& a, const CPdfRect& b)
{
    return std::min(a.right, b.right) - std::max(a.left, b.left) > 0.01;
}

/// Text beside a line shares most of the height of one of the two; the lines above and below it only meet it.
bool StandsBeside(const CPdfRect& box, const CPdfRect& band)
{
    const double shared = std::min(box.top, band.top) - std::max(box.bottom, band.bottom);
    return shared > std::min(box.Height(), band.Height()) / 2;
}

bool IsSameBox(const CPdfRect& a, const CPdfRect& b)
{
    constexpr double kTolerance = 0.01;
    return std::abs(a.left - b.left) < kTolerance && std::abs(a.right - b.right) < kTolerance &&
           std::abs(a.bottom - b.bottom) < kTolerance && std::abs(a.top - b.top) < kTolerance;
}

}  // namespace

TPdfError CPdfVariableTextBlock::GlyphBoxes(size_t paragraph, CPdfVector<CPdfRect>& boxes)
{
    boxes.Clear();
    CPdfMatrix frame;
    PDF_TRY(LineFrame(frame));
    CPdfVariableParagraph& text = *m_paragraphs[paragraph];
    PDF_TRY(boxes.SetSize(text.ContentLength()));
    std::ranges::fill(boxes, CPdfRect{0, 0, 0, 0});
    CPdfVector<CPdfVariableParagraph::TGlyphBox> shapes;
    PDF_TRY(text.GlyphBoxes(shapes));
    for (const auto& [glyph, unit, quad] : shapes) {
        // A space shows nothing where it stands: a gap of the line.
        if (glyph >= boxes.Size() || (unit < text.Text().size() && text.Text()[unit] <= u' '))
            continue;
        CPdfRect& box = boxes[glyph];
        const CPdfRect shape = frame.TransformBounds(quad.BoundingRect());
        if (box.Width() > 0) {
            box.Include(shape.LowerLeft());
            box.Include(shape.UpperRight());
        } else {
            box = shape;
        }
    }
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::FindTextBeside(const CPdfMatrix& fromRoot, const CPdfMatrix& fromBlock,
                                                const TEditedLine& line, const CPdfRect& band, double& right,
                                                double& left)
{
    CPdfVector<CPdfRect> glyphs;
    for (size_t k = line.paragraph == SIZE_MAX ? 0 : line.paragraph;
         k < (line.paragraph == SIZE_MAX ? m_paragraphs.Size() : line.paragraph + 1); ++k) {
        CPdfVector<CPdfRect> more;
        PDF_TRY(GlyphBoxes(k, more));
        for (const CPdfRect& glyph : more)
            PDF_TRY(glyphs.Add(fromBlock.TransformBounds(glyph)));
    }
    const auto movesWithGap = [&](const CPdfVariableTextBlock* block, size_t paragraph) {
        return m_editStart && std::ranges::any_of(m_editStart->inGaps, [&](const auto& in) {
                   return in.block == block && in.otherParagraph == paragraph;
               });
    };
    const auto metBefore = [&](const CPdfRect& other) {
        return m_editStart &&
               std::ranges::any_of(m_editStart->met, [&](const CPdfRect& met) { return IsSameBox(met, other); });
    };
    return ForEachOtherText(
        [&](const CPdfRect& other, CPdfVariableTextBlock* block, size_t paragraph) {
            const CPdfRect box = fromRoot.TransformBounds(other);
            const bool moves = block && movesWithGap(block, paragraph);
            // What the line's glyphs meet now ahead of its start inside the band, and met nowhere before, it runs
            // into, even text of another baseline.
            const bool beside = StandsBeside(box, band);
            const bool meets =
                box.left > band.left && box.bottom < band.top && box.top > band.bottom && !metBefore(other) &&
                std::ranges::any_of(glyphs, [&](const CPdfRect& glyph) { return MeetAlong(glyph, box); });
            if (!moves && ((beside && box.left >= line.rightBefore) || meets) && box.left < left)
                left = box.left;
            if (beside && box.left < band.left && box.right > right)
                right = std::min(box.right, band.left);
            return true;
        },
        line.paragraph);
}

TPdfError CPdfVariableTextBlock::CoversOtherText(const CPdfRect& area, bool& covers, size_t paragraph)
{
    covers = false;
    return ForEachOtherText(
        [&](const CPdfRect& other, CPdfVariableTextBlock*, size_t) { return !(covers = other.Overlaps(area)); },
        paragraph);
}

TPdfError CPdfVariableTextBlock::NoteEditStart(TEditStart& start)
{
    start.right = VisibleBox().right;
    start.left = VisibleBox().left;
    const auto firstLineHeight = [](const CPdfVariableParagraph& paragraph) {
        return paragraph.Lines().IsEmpty() ? 0.0 : paragraph.Lines()[0]->top - paragraph.Lines()[0]->bottom;
    };
    start.lineHeight = m_paragraphs.IsEmpty() ? 0.0 : firstLineHeight(*m_paragraphs[0]);
    CPdfRect box;
    CPdfRect page;
    CPdfMatrix toRoot;
    CPdfMatrix fromRoot;
    if (!GetPagePlacement(box, page, toRoot) || !toRoot.Inverse(fromRoot))
        return TPdfError::None;
    PDF_TRY(start.rights.Reserve(m_paragraphs.Size()));
    PDF_TRY(start.lefts.Reserve(m_paragraphs.Size()));
    PDF_TRY(start.lineHeights.Reserve(m_paragraphs.Size()));
    // The other text of the page, and the block's paragraphs, once.
    struct TOther {
        CPdfRect box;
        CPdfVariableTextBlock* block = nullptr;
        size_t paragraph = SIZE_MAX;
    };
    CPdfVector<TOther> around;
    TPdfError failure = TPdfError::None;
    PDF_TRY(ForEachOtherText(
        [&](const CPdfRect& other, CPdfVariableTextBlock* block, size_t j) {
            return Succeeded(failure = around.Add({other, block, j}));
        },
        kEveryParagraph));
    PDF_TRY(failure);
    CPdfVector<CPdfRect> glyphs;
    CPdfVector<CPdfRect> others;
    for (size_t k = 0; k < m_paragraphs.Size(); ++k) {
        const CPdfVariableParagraph& paragraph = *m_paragraphs[k];
        CPdfRect shown = paragraph.VisibleBox();
        PDF_TRY(start.rights.Add(shown.right));
        PDF_TRY(start.lefts.Add(shown.left));
        PDF_TRY(start.lineHeights.Add(firstLineHeight(paragraph)));
        PDF_TRY(start.texts.Add({}));
        PDF_TRY(start.texts.Last().Set(paragraph.Text()));
        if (paragraph.Lines().IsEmpty() || paragraph.ContentLength() == 0)
            continue;
        const double offset = ParagraphOffset(k);
        shown.bottom += offset;
        shown.top += offset;
        glyphs.Clear();
        bool hasGlyphs = false;
        const auto meetsLine = [&](const CPdfRect& near) {
            return std::ranges::any_of(
                glyphs, [&](const CPdfRect& glyph) { return MeetAlong(glyph, near) && glyph.Overlaps(near); });
        };
        // Text that stands between two glyphs of a line of one, beside them and under or over none, stands in its gap.
        const auto noteIfInGap = [&](const CPdfRect& near, CPdfVariableTextBlock* block, size_t other, size_t glyph,
                                     bool& noted) {
            noted = false;
            if (paragraph.Lines().Size() != 1 || !StandsBeside(near, shown) || near.left <= shown.left ||
                near.right >= shown.right ||
                std::ranges::any_of(glyphs, [&](const CPdfRect& glyph) { return MeetAlong(glyph, near); }))
                return TPdfError::None;
            size_t before = SIZE_MAX;
            for (size_t i = 0; i < glyphs.Size(); ++i) {
                if (glyphs[i].Width() > 0 && glyphs[i].right <= near.left)
                    before = i;
            }
            if (before == SIZE_MAX)
                return TPdfError::None;
            TEditStart::TInGap in{block, k, paragraph.UnitOffset(before), glyphs[before], {}, other, 0, 0};
            if (other != SIZE_MAX) {
                in.otherUnit = block->m_paragraphs[other]->UnitOffset(glyph);
                in.otherEnd = block->m_paragraphs[other]->UnitOffset(glyph + 1);
            }
            PDF_TRY(in.text.Set(paragraph.Text()));
            noted = true;
            return start.inGaps.Add(std::move(in));
        };
        // A block that stands in the gap whole moves whole; else glyphs of its paragraphs may stand in it, the rest
        // of them elsewhere.
        const auto noteGlyphsInGap = [&](CPdfVariableTextBlock& block, size_t only) {
            CPdfMatrix toThis = fromRoot;
            if (&block != this) {
                CPdfMatrix blockToRoot;
                PDF_TRY(CPdfLayoutRoot::CalcCTM(block, blockToRoot));
                toThis = blockToRoot * fromRoot;
            }
            for (size_t j = only == SIZE_MAX ? 0 : only; j < (only == SIZE_MAX ? block.m_paragraphs.Size() : only + 1);
                 ++j) {
                PDF_TRY(block.GlyphBoxes(j, others));
                for (size_t g = 0; g < others.Size(); ++g) {
                    bool noted = false;
                    if (others[g].Width() > 0)
                        PDF_TRY(noteIfInGap(toThis.TransformBounds(others[g]), &block, j, g, noted));
                }
            }
            return TPdfError::None;
        };
        for (const auto& [other, block, j] : around) {
            const CPdfRect near = fromRoot.TransformBounds(other);
            if ((block == this && j == k) || !near.Overlaps(shown))
                continue;
            if (!hasGlyphs)
                PDF_TRY(GlyphBoxes(k, glyphs));
            hasGlyphs = true;
            if (meetsLine(near))
                PDF_TRY(start.met.Add(other));
            bool noted = false;
            if (block && block != this)
                PDF_TRY(noteIfInGap(near, block, SIZE_MAX, 0, noted));
            if (block && !noted) {
                PDF_TRY(block->EnsureTree());
                PDF_TRY(noteGlyphsInGap(*block, j));
            }
        }
    }
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::MoveTextInGaps(const TEditStart& start)
{
    CPdfLayoutRoot* root = LayoutRoot();
    CPdfMatrix toRoot;
    if (start.inGaps.IsEmpty() || !root || start.rights.Size() != m_paragraphs.Size() ||
        Failed(CPdfLayoutRoot::CalcCTM(*this, toRoot)))
        return TPdfError::None;
    CPdfVector<CPdfRect> glyphs;
    // Where a glyph of a paragraph of this block stands, in the block's space; an empty box for none.
    const auto glyphAt = [&](size_t paragraph, size_t unit, CPdfRect& box) {
        box = {};
        PDF_TRY(GlyphBoxes(paragraph, glyphs));
        const size_t glyph = m_paragraphs[paragraph]->GlyphOffset(unit);
        if (glyph < glyphs.Size())
            box = glyphs[glyph];
        return TPdfError::None;
    };
    for (const auto& in : start.inGaps) {
        // The glyph before the gap, found again past what the edit changed of its paragraph's text.
        const std::u16string_view was = in.text.View();
        const std::u16string_view now = m_paragraphs[in.paragraph]->Text();
        const size_t most = std::min(was.size(), now.size());
        size_t same = 0;
        while (same < most && was[same] == now[same])
            ++same;
        size_t sameAtEnd = 0;
        while (sameAtEnd < most - same && was[was.size() - 1 - sameAtEnd] == now[now.size() - 1 - sameAtEnd])
            ++sameAtEnd;
        size_t unit = in.unit;
        if (unit >= same) {
            if (unit < was.size() - sameAtEnd)
                continue;  // The edit changed the text around the gap.
            unit += now.size() - was.size();
        }
        CPdfRect before;
        PDF_TRY(glyphAt(in.paragraph, unit, before));
        if (before.Width() <= 0)
            continue;
        const double dx = before.right - in.glyphBox.right;
        const double dy = before.bottom - in.glyphBox.bottom;
        if (std::abs(dx) < 0.001 && std::abs(dy) < 0.001)
            continue;
        const CPdfPoint moved = CPdfMatrix{toRoot.a, toRoot.b, toRoot.c, toRoot.d, 0, 0}.Transform({dx, dy});
        if (in.otherParagraph == SIZE_MAX)
            PDF_TRY(root->Transform(*in.block, CPdfMatrix{1, 0, 0, 1, moved.x, moved.y}));
        else
            PDF_TRY(OnlyFatal(in.block->MoveGlyphAlong(in.otherParagraph, in.otherUnit, in.otherEnd, moved)));
    }
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::MoveGlyphAlong(size_t paragraph, size_t unit, size_t end, CPdfPoint shift)
{
    PDF_TRY(EnsureTree());
    PDF_TRY(Prepare());
    CPdfVariableParagraph& text = *m_paragraphs[paragraph];
    CPdfMatrix toRoot;
    PDF_TRY(CPdfLayoutRoot::CalcCTM(*this, toRoot));
    CPdfVector<CPdfRect> glyphs;
    const auto glyphAt = [&](CPdfPoint& corner) {
        PDF_TRY(GlyphBoxes(paragraph, glyphs));
        const size_t glyph = text.GlyphOffset(unit);
        if (glyph >= glyphs.Size() || glyphs[glyph].Width() <= 0)
            return TPdfError::NotFound;
        corner = toRoot.Transform(glyphs[glyph].LowerLeft());
        return TPdfError::None;
    };
    // The move before the glyph is measured on a trial one: the size and scaling that turn it into a distance are
    // the glyph's own. A line that runs another way than the shift takes none.
    constexpr double kTrial = 1000;
    CPdfPoint untried;
    CPdfPoint tried;
    PDF_TRY(glyphAt(untried));
    PDF_TRY(text.MoveTextAlong(unit, end, kTrial));
    PDF_TRY(RelayoutFrom(paragraph));
    const bool isMeasured = Succeeded(glyphAt(tried));
    const CPdfPoint perTrial = tried - untried;
    const double length = perTrial.x * perTrial.x + perTrial.y * perTrial.y;
    const bool isAlong = isMeasured && length > 1e-12 &&
                         std::abs(perTrial.x * shift.y - perTrial.y * shift.x) <
                             1e-3 * std::sqrt(length) * std::hypot(shift.x, shift.y) + 1e-9;
    const double share = isAlong ? (perTrial.x * shift.x + perTrial.y * shift.y) / length : 0;
    PDF_TRY(text.MoveTextAlong(unit, end, kTrial * (share - 1)));
    return RelayoutFrom(paragraph);
}

TPdfError CPdfVariableTextBlock::GrowParagraphWidth()
{
    PDF_TRY(EnsureTree());
    if (IsWordWrap())
        return TPdfError::None;
    double width = ParagraphWidth();
    for (const auto& paragraph : m_paragraphs)
        width = std::max(width, paragraph->BoundingBox().Width());
    return width > ParagraphWidth() ? ReformatParagraphs(width) : TPdfError::None;
}

TPdfError CPdfVariableTextBlock::UpdateDefaultStyle(const CPdfRichTextStyle& style, TElementStyles elements)
{
    PDF_TRY(EnsureTree());
    if (&style == &DefaultStyle())
        return ReformatParagraphs(ParagraphWidth());
    CPdfRichTextStyle merged;
    PDF_TRY(merged.Set(style));
    PDF_TRY(merged.Merge(DefaultStyle()));
    if (elements == TElementStyles::Clear) {
        PDF_TRY(ForEachOwnStyle([&](CPdfRichTextElement& element, const CPdfRichTextStyle& own) {
            const bool sharesFamily = own.FontFamily().Size() > 0 && style.FontFamily().Size() > 0;
            if (!sharesFamily && (uint32_t(own.Flags()) & uint32_t(style.Flags())) == 0)
                return TPdfError::None;
            CPdfRichTextStyle cleared;
            PDF_TRY(cleared.Set(own));
            cleared.Remove(style.Flags());
            if (style.FontFamily().Size() > 0)
                cleared.FontFamily().Clear();
            return element.Extension().SetStyle(cleared);
        }));
    }
    PDF_TRY(PdfShareRichTextStyle(merged, m_defaultStyle));
    return ReformatParagraphs(ParagraphWidth());
}

TPdfError CPdfVariableTextBlock::SetWordWrap(bool isOn, bool isKept)
{
    PDF_TRY(EnsureTree());
    m_keepsWordWrap |= isKept;
    if (isOn == IsWordWrap())
        return TPdfError::None;
    m_flags = isOn ? m_flags | kWordWrap : m_flags & ~kWordWrap;
    return ReformatParagraphs(ParagraphWidth());
}

TPdfError CPdfVariableTextBlock::SetDefaultStyle(const CPdfRichTextStyle& style)
{
    PDF_TRY(EnsureTree());
    PDF_TRY(PdfShareRichTextStyle(style, m_defaultStyle));
    return ReformatParagraphs(ParagraphWidth());
}

// Paragraph list

TPdfError CPdfVariableTextBlock::InsertParagraph(size_t index, CPdfVariableParagraphPtr paragraph)
{
    PDF_TRY(EnsureTree());
    if (m_paragraphs.Size() >= kMaxLayoutChildren)
        return TPdfError::NoMemory;
    paragraph->m_parent = this;
    PDF_TRY(m_paragraphs.Insert(index, std::move(paragraph)));
    Renumber(index);
    return TPdfError::None;
}

void CPdfVariableTextBlock::Renumber(size_t from)
{
    DropElementOffsets();
    ForgetExtent();
    DropOffsetsFrom(from);
    DropStartsFrom(from);
    for (size_t k = from; k < m_paragraphs.Size(); ++k)
        m_paragraphs[k]->m_index = uint32_t(k);
}

void CPdfVariableTextBlock::RemoveParagraph(size_t index)
{
    m_paragraphs[index]->m_parent = nullptr;
    m_paragraphs[index]->Detach();
    m_paragraphs.Remove(index, index + 1);
    Renumber(index);
}
