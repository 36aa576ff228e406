// Editing a paragraph's text and styles in its DOM, keeping the marked-content entries and the block's observers in
// step, then shaping and laying it out again.

#include "layout/variable_paragraph.h"

#include "core/strings/text.h"
#include "layout/layout_root.h"
#include "richtext/bidi.h"

namespace {

// Accepts null, so that a node's parent can be passed without a test.
bool IsSpan(const CPdfRichTextElement* element)
{
    return element && element->LocalName() == "span";
}

/// Whether a style merged over the effective one changes the family, weight, slant or stretch of the font.
bool SelectsAnotherFont(const CPdfRichTextStyle& effective, const CPdfRichTextStyle& style)
{
    // A property that the style leaves unset never differs. A weight of 700 differs from 400, and
    // also from an effective style that has no weight.
    const auto differs = [](const auto& wanted, const auto& current) { return wanted && wanted != current; };
    return (style.FontFamily().Size() > 0 && !std::ranges::equal(style.FontFamily(), effective.FontFamily())) ||
           differs(style.GetFontWeight(), effective.GetFontWeight()) ||
           differs(style.GetFontStyle(), effective.GetFontStyle()) ||
           differs(style.GetFontStretch(), effective.GetFontStretch());
}

}  // namespace

TPdfError CPdfVariableParagraph::CharacterCheck(size_t offset, size_t count) const
{
    const size_t length = ContentLength();
    // The count is compared with what is left after the offset, because offset + count could
    // overflow. With a length of 10, offset 8 and count 3 are refused, as 3 > 2, while offset 10
    // with count 0 is allowed.
    return offset > length || count > length - offset ? TPdfError::InvalidArgument : TPdfError::None;
}

TPdfError CPdfVariableParagraph::RemoveText(size_t offset, size_t count)
{
    PDF_TRY(CharacterCheck(offset, count));
    if (count == 0)
        return TPdfError::None;
    // Callers count characters, the text nodes UTF-16 units. A character outside the basic plane
    // is one of the former and two of the latter, so both ends are converted separately.
    const size_t u0 = UnitOffset(offset);
    const size_t u1 = UnitOffset(offset + count);
    size_t inNode = 0;
    CPdfRichTextText* first = FindTextNode(u0, inNode);
    if (!first)
        return TPdfError::Unexpected;

    size_t rest = u1 - u0;
    for (CPdfRichTextText* node = first; node && rest > 0;) {
        // Both are settled before the node changes, since a removed node no longer leads to its
        // successor. The walk ends at m_last, so that text behind this paragraph is not touched.
        const bool isLast = node == m_last;
        CPdfRichTextText* next = isLast ? nullptr : PdfNextTextNode(*node);
        const size_t taken = std::min(rest, node->Text().Length() - inNode);
        node->Text().Remove(inNode, taken);
        rest -= taken;
        // Only the first node is cut from its middle; the next ones lose text from their start.
        // Removing 5 units from offset 1 of "abc", "de", "fgh" takes 2, 2 and 1 and leaves "a" and
        // "gh".
        inNode = 0;
        // The first node stays even when it is emptied, so that the paragraph keeps a node, with
        // its style, to type into.
        if (node != first && node->Text().IsEmpty()) {
            // An emptied node takes along the spans that held only it.
            CPdfRichTextNode* removed = node;
            while (removed->Parent() && removed->Parent()->ChildCount() == 1 && IsSpan(removed->Parent()) &&
                   removed->Parent()->Parent())
                removed = removed->Parent();
            // The nodes between the first and the last have been emptied and removed by now, so
            // the first is the last one left.
            if (isLast)
                m_last = first;
            const CPdfAutoReleasePtr<CPdfRichTextNode> keep = PdfRetain(removed);
            PdfIgnore(removed->Parent()->RemoveChild(*removed));  // It is its parent's child.
        }
        node = next;
    }

    // Text() is kept apart from the nodes and still holds the removed characters, so both
    // positions can be counted in it. It must be read before ShapeText runs.
    const size_t c0 = PdfCodePointCount(Text().substr(0, u0));
    NormalizeEntryPositions();
    const size_t c1 = PdfCodePointCount(Text().substr(0, u1));
    for (auto& entry : Entries()) {
        // Entries inside the removed range move to its start, later ones move back by its length.
        // With c0 = 3 and c1 = 5, the counts 3, 4, 5 and 8 become 3, 3, 3 and 6.
        if (entry.count > c0)
            entry.count = entry.count <= c1 ? c0 : entry.count - (c1 - c0);
    }
    // Moves are shifted in UTF-16 units, while the observers are told in characters.
    PDF_TRY(ShiftMoves(u0, -ptrdiff_t(u1 - u0)));
    m_container->OnContentRemoved(*this, c0, c1 - c0);
    PDF_TRY(ShapeText());
    return Relayout();
}

TPdfError CPdfVariableParagraph::InsertText(size_t offset, std::u16string_view text)
{
    PDF_TRY(CharacterCheck(offset, 0));
    const size_t units = UnitOffset(offset);
    size_t inNode = 0;
    // Typed text takes the style of the text before it.
    CPdfRichTextText* node = FindTextNodeBefore(units, inNode);
    if (!node || inNode > node->Text().Length())
        return TPdfError::InvalidArgument;
    // The direction is taken from the text as it was before the insertion, so that Latin letters
    // typed in front of Hebrew do not turn the paragraph round. Text without a clear direction
    // counts as left to right, and a paragraph that is already right to left stays so.
    if (!m_isBaseRightToLeft && !Text().empty())
        m_isBaseRightToLeft = PdfStartsRightToLeft(Text()).value_or(false);
    PDF_TRY(node->Text().Insert(inNode, text));

    // Counted in the old text, which is enough because only the part before the insertion matters.
    const size_t c0 = PdfCodePointCount(Text().substr(0, units));
    NormalizeEntryPositions();
    const size_t count = PdfCodePointCount(text);
    // Typed text joins the text before it: where a section ends at the offset, inside that section, and so before
    // the sections that begin there after it.
    bool isAfterEnd = false;
    // With 2 characters typed at 5, where one section ends and another begins, the EMC and the
    // beginning after it both move to 7, so the text falls into the first section. If only a
    // beginning stands at 5, it stays, and the text falls into that section. At the very start an
    // EMC does not count as an end, since no text stands before it.
    for (auto& entry : Entries()) {
        isAfterEnd = isAfterEnd ||
                     (c0 > 0 && entry.count == c0 && entry.element->Type() == CPdfContentStreamElement::TType::EMC);
        if (entry.count > c0 || isAfterEnd)
            entry.count += count;
    }
    PDF_TRY(ShiftMoves(units, ptrdiff_t(text.size())));
    m_container->OnContentInserted(*this, c0, count);
    // The node and the offset in it still describe the place of the typed text here, and the spans
    // made for it must exist before the text is shaped.
    PDF_TRY(SetApartFromLoadedFont(*node, inNode, text));
    if (units == 0)
        PDF_TRY(SetOnLine(*node, text.size()));
    PDF_TRY(ShapeText());
    return Relayout();
}

/// A mark that begins the paragraph raised or lowered over the line, which the text after it stands on, leaves the
/// text typed before it on the line.
TPdfError CPdfVariableParagraph::SetOnLine(CPdfRichTextText& node, size_t typed)
{
    const CPdfRichTextText* after = PdfNextTextNode(node);
    CPdfRichTextStyle style;
    CPdfRichTextStyle afterStyle;
    std::string_view fontName;
    // Without a following node there is no line to compare with, and a node that holds nothing but
    // the typed text has no mark to separate it from.
    if (!after || typed >= node.Text().Length())
        return TPdfError::None;
    PDF_TRY(StyleOfNode(node, style, fontName));
    PDF_TRY(StyleOfNode(*after, afterStyle, fontName));
    double rise = 0;
    double afterRise = 0;
    PDF_TRY(style.CalcVerticalAlign(CPdfRichTextStyle::Unit::Pt, rise));
    PDF_TRY(afterStyle.CalcVerticalAlign(CPdfRichTextStyle::Unit::Pt, afterRise));
    // Only a raised or lowered mark before text on the line is handled. Typing "a" before a raised
    // "1" gives the node "a1", which is split after the "a"; the "a" gets the vertical alignment 0
    // and the "1" keeps its own.
    if (rise == 0 || afterRise != 0)
        return TPdfError::None;
    PDF_TRY(SplitTextNode(node, typed));
    CPdfRichTextStyle onLine;
    PDF_TRY(onLine.SetVerticalAlign(0, CPdfRichTextStyle::Unit::Pt));
    return ApplyStyleToTextNode(node, onLine, true);
}

/// Loaded text keeps the codes that showed it, whatever their glyphs draw; typed characters take a code of that font
/// only where its glyph draws them, and those that it would misdraw go into a span of their own, whose style then
/// chooses their font as for any character that the page's fonts lack.
TPdfError CPdfVariableParagraph::SetApartFromLoadedFont(CPdfRichTextText& node, size_t inNode,
                                                        std::u16string_view typed)
{
    CPdfRichTextStyle style;
    std::string_view fontName;
    PDF_TRY(StyleOfNode(node, style, fontName));
    CPdfLayoutRoot* root = m_container->LayoutRoot();
    // Without a font resource name the style already chooses the font, so nothing has to be set
    // apart.
    if (fontName.empty() || !root)
        return TPdfError::None;
    struct TRun {
        size_t begin, end;
    };
    CPdfVector<TRun> misdrawn;
    for (size_t i = 0; i < typed.size();) {
        const size_t begin = i;
        std::u16string_view rest = typed.substr(i);
        // GetUtf32Char takes the character off `rest`, so the new index follows from what remains
        // and steps over both halves of a surrogate pair.
        const char32_t codePoint = GetUtf32Char(rest);
        i = typed.size() - rest.size();
        bool draws = true;
        PDF_TRY(root->DrawsCharacter(fontName, codePoint, draws));
        if (draws)
            continue;
        // Neighbouring characters share one run, so that they end up in one span. For "aЖЖb" in a
        // font that cannot draw "Ж", the only run is {1, 3}.
        if (!misdrawn.IsEmpty() && misdrawn.Last().end == begin)
            misdrawn.Last().end = i;
        else
            PDF_TRY(misdrawn.Add({begin, i}));
    }
    // From the last run back, so that the node still begins with the runs before.
    for (size_t k = misdrawn.Size(); k-- > 0;) {
        const TRun run = misdrawn[k];
        CPdfRichTextText* part = &node;
        // The text behind the run is cut off first, as that leaves the offset of its beginning
        // valid. With the run {1, 3} and inNode = 2, the cuts are at 5 and then at 3, and `part`
        // is the piece between them.
        if (inNode + run.end < node.Text().Length())
            PDF_TRY(SplitTextNode(node, inNode + run.end));
        if (inNode + run.begin > 0)
            PDF_TRY(SplitTextNode(node, inNode + run.begin, &part));
        // The empty style changes no property; the call only serves to get the part into a span
        // that holds nothing else. As an empty style selects no other font, the loaded font's name
        // would stay on that span and has to be cleared explicitly.
        PDF_TRY(ApplyStyleToTextNode(*part, CPdfRichTextStyle(), true));
        if (CPdfRichTextElement* span = part->Parent(); IsSpan(span))
            PDF_TRY(span->Extension().SetFontResourceName({}));
    }
    return TPdfError::None;
}

TPdfError CPdfVariableParagraph::ApplyStyle(size_t offset, size_t count, const CPdfRichTextStyle& style,
                                            TStyleMode mode)
{
    PDF_TRY(CharacterCheck(offset, count));
    // The Relayout mode and an empty range leave the DOM alone and only lay out the lines again.
    if (mode != TStyleMode::Relayout && count > 0) {
        const size_t u = UnitOffset(offset);
        size_t rest = UnitOffset(offset + count) - u;
        size_t inNode = 0;
        CPdfRichTextText* node = FindTextNode(u, inNode);
        if (!node)
            return TPdfError::InvalidArgument;
        if (inNode > 0)
            PDF_TRY(SplitTextNode(*node, inNode, &node));
        while (node) {
            // The last node is cut so that it ends with the range. For offset 2 and count 3 in
            // "abcdef", the first split leaves "cdef" and this one "cde", which alone gets the
            // style.
            if (rest < node->Text().Length())
                PDF_TRY(SplitTextNode(*node, rest, nullptr));
            const size_t length = node->Text().Length();
            PDF_TRY(ApplyStyleToTextNode(*node, style, mode == TStyleMode::Modify));
            // Empty nodes go before the next one is looked up, so the loop does not continue on a
            // node that is about to be removed.
            RemoveEmptyNodesAfter(*node);
            if (rest <= length || node == m_last)
                break;
            rest -= length;
            node = PdfNextTextNode(*node);
        }
    }
    return Relayout();
}

TPdfError CPdfVariableParagraph::ApplyStyleToTextNode(CPdfRichTextText& node, const CPdfRichTextStyle& style,
                                                      bool modify)
{
    CPdfRichTextElement* parent = node.Parent();
    if (!parent)
        return TPdfError::InvalidArgument;
    // There are three outcomes: a span around the node is changed in place, a span that adds
    // nothing is dissolved, or the node gets a new span. Changing in place needs the span to hold
    // only this node, hence the cuts below.
    if (modify && IsSpan(parent) && parent->Parent()) {
        CPdfRichTextElement& outer = *parent->Parent();
        size_t position = 0;
        PDF_TRY(outer.IndexOf(*parent, position));
        size_t inSpan = 0;
        PDF_TRY(parent->IndexOf(node, inSpan));
        // The span is cut around the node, each part keeping the old style.
        const auto split = [&](size_t from, size_t to, size_t at) -> TPdfError {
            CPdfRichTextElementPtr part;
            PDF_TRY(CPdfRichTextElement::Create("span", part));
            if (const CPdfRichTextStyle* own = parent->Extension().Style())
                PDF_TRY(part->Extension().SetStyle(*own));
            part->Extension().ShareFontResourceName(parent->Extension().SharedFontResourceName());
            part->Extension().SetRenderingMode(parent->Extension().RenderingMode());
            // InsertChild moves the child out of the old span, so the next one to move is again at
            // `from`.
            for (size_t k = from; k < to; ++k)
                PDF_TRY(part->InsertChild(part->ChildCount(), *parent->Child(from)));
            return outer.InsertChild(at, *part);
        };
        // The part behind the node is cut off first, because removing children in front would
        // change inSpan. A span with the children a, node, b at position 1 ends as three spans: a
        // at 1, the node at 2 and b at 3.
        if (inSpan + 1 < parent->ChildCount())
            PDF_TRY(split(inSpan + 1, parent->ChildCount(), position + 1));
        if (inSpan > 0)
            PDF_TRY(split(0, inSpan, position));
        // Loaded text keeps the font it was shown in until the style selects another.
        CPdfRichTextStyle effective;
        PDF_TRY(GetElementStyle(*parent, effective));
        // Compared before the merge, while the effective style is still the old one.
        if (SelectsAnotherFont(effective, style))
            PDF_TRY(parent->Extension().SetFontResourceName({}));
        return parent->Extension().MergeStyle(style);
    }
    if (!modify && IsSpan(parent) && parent->ChildCount() == 1 && parent->Parent()) {
        CPdfRichTextStyle inherited;
        PDF_TRY(GetElementStyle(*parent->Parent(), inherited));
        CPdfRichTextStyle candidate;
        // The candidate only serves to find out whether the span is still needed. Where something
        // remains in it, the node is wrapped in a new span further down.
        PDF_TRY(candidate.Set(style));
        PDF_TRY(parent->Extension().EnsureStyle());
        if (const CPdfRichTextStyle* own = parent->Extension().Style())
            PDF_TRY(candidate.Merge(*own));
        using enum CPdfRichTextStyle::TFlags;
        if (candidate.GetFontSize() == inherited.GetFontSize())
            candidate.Remove(FontSize);
        // A missing alignment counts as 0 pt, so that an unset value and an explicit zero are
        // equal.
        const auto align = [](const CPdfRichTextStyle& s) {
            return s.GetVerticalAlign().value_or(CPdfRichTextStyle::length_t{0, CPdfRichTextStyle::Unit::Pt});
        };
        if (align(candidate) == align(inherited))
            candidate.Remove(VerticalAlign);
        if (candidate.FontFamily().Size() == 0 && candidate.Flags() == None) {
            // The span adds nothing: the node takes its place.
            CPdfRichTextElement& outer = *parent->Parent();
            size_t position = 0;
            PDF_TRY(outer.IndexOf(*parent, position));
            // The span is held while the node moves out of it and it leaves its own parent. The
            // node goes in first, at the position of the span, so that its place in the text is
            // kept.
            const CPdfAutoReleasePtr<CPdfRichTextElement> keep = PdfRetain(parent);
            PDF_TRY(outer.InsertChild(position, node));
            return outer.RemoveChild(*parent);
        }
    }
    size_t position = 0;
    PDF_TRY(parent->IndexOf(node, position));
    CPdfRichTextElementPtr span;
    PDF_TRY(CPdfRichTextElement::Create("span", span));
    PDF_TRY(span->Extension().SetStyle(style));
    // The new span takes the position of the node and pushes it back by one; moving the node into
    // the span then restores the order.
    PDF_TRY(parent->InsertChild(position, *span));
    return span->InsertChild(0, node);
}

void CPdfVariableParagraph::RemoveEmptyNodesAfter(CPdfRichTextNode& from)
{
    if (&from == m_last)
        return;
    // Goes forward over empty text nodes and empty spans and stops at the first text with content,
    // at an element that is no span, or at m_last, which the paragraph still points to and which
    // must not be removed.
    for (CPdfRichTextNode* node = PdfNextNode(from); node;) {
        if (CPdfRichTextText* text = node->AsText()) {
            if (!text->Text().IsEmpty() || text == m_last)
                return;
            CPdfRichTextNode* next = PdfNextNode(*text);
            PdfIgnore(text->Parent()->RemoveChild(*text));  // A text node always has a parent here.
            node = next;
            continue;
        }
        CPdfRichTextElement& element = *node->AsElement();
        if (!IsSpan(&element) || !element.Parent())
            return;
        if (element.ChildCount() > 0) {
            CPdfRichTextText* child = element.Child(0)->AsText();
            if (!child || !child->Text().IsEmpty() || child == m_last)
                return;
            PdfIgnore(element.RemoveChild(*child));
            // The same span is looked at again until it has no children left; only then is it
            // removed itself.
            continue;
        }
        // Fetched before the removal, after which the span no longer leads to what follows it.
        CPdfRichTextNode* next = PdfNextNode(element);
        PdfIgnore(element.Parent()->RemoveChild(element));
        node = next;
    }
}

TPdfError CPdfVariableParagraph::EndWithGap(double gap, double thousandths, bool isSpace)
{
    if (m_lines.IsEmpty() || (isSpace && (!m_last || m_text.IsEmpty())))
        return TPdfError::Unexpected;
    // A plain gap only widens the last line and records the move. A space also becomes a
    // character, as wide as the gap.
    if (!isSpace) {
        m_lines.Last()->AddAdvance(gap);
        return AddShownMove(thousandths, false);
    }
    // The line, the text node and m_text each get the space, since positions in one are used to
    // find places in the others.
    PDF_TRY(m_lines.Last()->AddGlyph(gap, 1));
    PDF_TRY(m_last->Text().Append(u" "));
    PDF_TRY(m_text.Add(u' '));
    return AddShownMove(thousandths, true);
}

TPdfError CPdfVariableParagraph::MergeWith(CPdfVariableParagraph& other, TJoin join, double gap, double verticalOffset)
{
    // Both checks come before any change, so that this refusal leaves both paragraphs as they
    // were.
    if (other.m_lines.IsEmpty() || (join == TJoin::SameLine && m_lines.IsEmpty()))
        return TPdfError::Unexpected;
    if (!other.Entries().empty()) {
        TEntries* entries = nullptr;
        PDF_TRY(GetEntries(entries));
        // ContentLength() must still be the length without the other text, as the positions of the
        // appended entries build on it. The text is therefore joined further down.
        PDF_TRY(CPdfVariableLine::AppendContentInfos(*entries, ContentLength(), other.Entries()));
    }
    const CPdfVariableLine& joined = *other.m_lines[0];
    if (join == TJoin::SameLine) {
        m_lines[0]->AddAdvance(gap);
        PDF_TRY(m_lines[0]->Append(joined));
        m_container->OnLinesChanged(*this);
    } else {
        CPdfAutoReleasePtr<CPdfVariableLine> line;
        PDF_TRY(CPdfVariableLine::Create(line));
        line->xOffset += gap;
        PDF_TRY(line->Append(joined));
        // The top can only grow: with a top of 10, an offset of -12 makes it 22, while a positive
        // offset leaves it at 10. The bottom likewise ends at 0 or below.
        line->top = std::max(line->top, line->top - verticalOffset);
        line->bottom = std::min(line->bottom, 0.0);
        PDF_TRY(AddLine(std::move(line)));
    }
    // The moves are appended before the text, while m_text.Size() is still the place where the
    // other text will begin.
    PDF_TRY(AppendMoves(other, m_text.Size()));
    PDF_TRY(m_text.Insert(m_text.Size(), std::span<const char16_t>(other.Text().data(), other.Text().size())));
    if (other.Last())
        SetRange(First() ? First() : other.First(), other.Last());
    // The first node changes only for a paragraph that had none; the last one is always that of
    // `other`, whose text now ends this paragraph.
    if (!m_first)
        m_first = other.m_first;
    m_last = other.m_last;
    return TPdfError::None;
}
