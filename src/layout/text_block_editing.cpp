#include "layout/variable_text_block.h"

#include "core/failure_note.h"
#include "layout/layout_root.h"

#include <algorithm>
#include <cstdio>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace {

using CElement = CPdfContentStreamElement;
using TType = CElement::TType;

bool IsBreak(char16_t unit)
{
    return unit == u'\r' || unit == u'\n';
}

/// Takes from the end of a paragraph that a typed break ends at `at`, in characters, the entries that the typed text
/// goes before: from the first section that ends there on, as typed text joins the text before it.
TPdfError TakeEntriesAfterTyping(CPdfVariableParagraph& paragraph, size_t at,
                                 CPdfVector<CPdfVariableLine::TContentInfo>& carried)
{
    const std::span<CPdfVariableLine::TContentInfo> entries = paragraph.Entries();
    size_t first = entries.size();
    while (first > 0 && entries[first - 1].count == at)
        --first;
    while (first < entries.size() && entries[first].element->Type() != TType::EMC)
        ++first;
    if (at == 0 || first == entries.size())
        return TPdfError::None;
    for (size_t i = first; i < entries.size(); ++i)
        PDF_TRY(carried.Add(entries[i]));
    paragraph.RemoveLastEntries(entries.size() - first);
    return paragraph.Relayout();
}

/// Puts the carried entries back after the text typed into the paragraph, which ends at `at` characters, before its
/// own.
TPdfError PutEntriesAfterTyping(CPdfVariableParagraph& paragraph, size_t at,
                                CPdfVector<CPdfVariableLine::TContentInfo>& carried)
{
    for (auto& entry : carried)
        PDF_TRY(paragraph.AddEntry({std::move(entry.element), at}));
    const std::span<CPdfVariableLine::TContentInfo> entries = paragraph.Entries();
    const auto added = entries.end() - ptrdiff_t(carried.Size());
    std::rotate(std::find_if(entries.begin(), added, [&](const auto& entry) { return entry.count > at; }), added,
                entries.end());
    carried.Clear();
    return TPdfError::None;
}

/// Gathers the range that a format covers, part by part, before each part is laid out again, and answers it once
/// they are: a glyph of loaded text that showed several characters becomes a glyph each where the format takes it
/// out of the font that showed it.
class CFormattedRange {
public:
    explicit CFormattedRange(CPdfVariableTextBlock::TTextRange* result) : m_result(result) {}

    TPdfError Add(const CPdfVariableParagraph& paragraph, size_t offset, size_t p, size_t n)
    {
        if (!m_result)
            return TPdfError::None;
        if (m_parts.IsEmpty())
            m_start = offset - p;
        return m_parts.Add({&paragraph, paragraph.UnitOffset(p), paragraph.UnitOffset(p + n)});
    }

    void Finish()
    {
        if (!m_result || m_parts.IsEmpty())
            return;
        const TPart& first = m_parts[0];
        *m_result = {m_start + first.paragraph->GlyphOffset(first.start), m_parts.Size() - 1};  // with the breaks
        for (const TPart& part : m_parts)
            m_result->length += part.paragraph->GlyphOffset(part.end) - part.paragraph->GlyphOffset(part.start);
    }

private:
    struct TPart {
        const CPdfVariableParagraph* paragraph;
        size_t start;  ///< Units of its text
        size_t end;
    };
    CPdfVariableTextBlock::TTextRange* m_result;
    size_t m_start = 0;
    CPdfVector<TPart> m_parts;
};

/// A loaded glyph may stand for several characters, and stays one glyph laid out again where its font still shows
/// them by its code; else they become a glyph each. Lays out a loaded paragraph that holds such glyphs again, and
/// moves the range [offset, offset + length) of its glyphs to the offsets that the same text has then, as the edit
/// that follows counts them.
TPdfError SettleGlyphs(CPdfVariableParagraph& paragraph, size_t& offset, size_t& length)
{
    if (paragraph.SnapOffset(paragraph.ContentLength()) == paragraph.ContentLength())
        return TPdfError::None;
    const size_t start = paragraph.UnitOffset(offset);
    const size_t end = paragraph.UnitOffset(offset + length);
    PDF_TRY(paragraph.Relayout());
    offset = paragraph.GlyphOffset(start);
    length = paragraph.GlyphOffset(end) - offset;
    return TPdfError::None;
}

/// Refuses text that no font can show, naming its characters: typed into a page, it would be drawn as nothing.
TPdfError RefuseUnshownCharacters(CPdfLayoutRoot& root, std::u16string_view text)
{
    std::string named;
    for (size_t i = 0; i < text.size();) {
        char32_t codePoint = text[i++];
        if (U16_IS_LEAD(codePoint) && i < text.size() && U16_IS_TRAIL(text[i]))
            codePoint = U16_GET_SUPPLEMENTARY(codePoint, text[i++]);
        bool canShow = true;
        if (codePoint >= 0x20 && !PdfShowsNoGlyph(codePoint))
            PDF_TRY(root.CanShowCharacter(codePoint, canShow));
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", unsigned(codePoint));
        if (canShow || named.find(code) != std::string::npos)
            continue;
        named += named.empty() ? " " : ", ";
        char8_t utf8[U8_MAX_LENGTH];
        size_t length = 0;
        U8_APPEND_UNSAFE(utf8, length, codePoint);
        named.append(reinterpret_cast<const char*>(utf8), length);
        named += std::string(" (") + code + ")";
    }
    return named.empty() ? TPdfError::None
                         : PdfNoteFailure(TPdfError::InvalidArgument, "no installed font shows" + named);
}

}  // namespace

TPdfError CPdfVariableTextBlock::Replace(size_t offset, size_t length, std::u16string_view text, size_t* end,
                                         bool useSoftBreaks)
{
    return KeepingPageOnRefusal([&] { return ReplaceText(offset, length, text, end, useSoftBreaks); });
}

TPdfError CPdfVariableTextBlock::KeepingPageOnRefusal(const std::function<TPdfError()>& edit)
{
    PDF_TRY(EnsureTree());
    // A column grows down the page from its top, where its text begins: text that it pushes past the page's edge would
    // show nowhere. A line that wraps at the page's edge may find no room for what it wraps.
    const bool isVertical = m_flags & kVertical;
    if (!isVertical && (IsWordWrap() || m_keepsWordWrap))
        return edit();
    size_t offPage = 0;
    TSavedText saved;
    if (isVertical)
        PDF_TRY(CountGlyphsOffPage(offPage));
    PDF_TRY(SaveText(saved));
    m_pageRefusal = TPageRefusal::None;
    TEditStart start;
    if (!isVertical)
        PDF_TRY(NoteEditStart(start));
    m_editStart = isVertical ? nullptr : &start;
    const TPdfError error = edit();
    m_editStart = nullptr;
    size_t after = 0;
    if (isVertical && Succeeded(error))
        PDF_TRY(CountGlyphsOffPage(after));
    if (m_pageRefusal == TPageRefusal::None && after <= offPage) {
        // Other text that stood in a gap of a line moves with it, once the edit holds.
        if (Succeeded(error))
            PDF_TRY(MoveTextInGaps(start));
        return error;
    }
    const TPageRefusal refusal = std::exchange(m_pageRefusal, TPageRefusal::None);
    PDF_TRY(RestoreText(saved));
    PDF_TRY(RelayoutFrom(0));
    return PdfNoteFailure(TPdfError::Unsupported,
                          refusal == TPageRefusal::CoversText
                              ? "the text would cover other text of the page: the line is too long for the page's "
                                "width, and no room below or behind its start takes what it wraps"
                          : refusal == TPageRefusal::PartsWords
                              ? "the text would run off the page: the line is too long for the page's width, and "
                                "wrapped there it would part its words"
                              : "the text would run off the page: a column that writes down the page does not wrap");
}

TPdfError CPdfVariableTextBlock::CountGlyphsOffPage(size_t& count)
{
    count = 0;
    CPdfRect box;
    CPdfRect page;
    CPdfMatrix toRoot;
    CPdfMatrix frame;
    CPdfVector<CPdfQuadrilateral> boxes;
    if (!GetPagePlacement(box, page, toRoot))
        return TPdfError::None;
    PDF_TRY(LineFrame(frame));
    const CPdfMatrix toPage = frame * toRoot;
    for (size_t i = 0; i < ContentLength(); ++i) {
        boxes.Clear();
        PDF_TRY(TextBoxes(i, 1, boxes));
        for (const CPdfQuadrilateral& glyph : boxes) {
            const CPdfPoint middle = toPage.Transform((glyph.corners[0] + glyph.corners[2]) * 0.5);
            count +=
                !(middle.x >= page.left && middle.x <= page.right && middle.y >= page.bottom && middle.y <= page.top);
        }
    }
    return TPdfError::None;
}

TPdfError CPdfVariableTextBlock::ReplaceText(size_t offset, size_t length, std::u16string_view text, size_t* end,
                                             bool useSoftBreaks)
{
    PDF_TRY(EnsureTree());
    const size_t total = ContentLength();
    if (offset > total || length > total - offset)
        return TPdfError::InvalidArgument;
    if (CPdfLayoutRoot* root = LayoutRoot(); root && !root->IsXObjectContent())
        PDF_TRY(RefuseUnshownCharacters(*root, text));
    PDF_TRY(Prepare());
    std::optional<CPdfRichTextStyle> style;
    if (length > 0 && !text.empty())
        PDF_TRY(GetStyle(offset, style.emplace()));

    size_t k = 0;
    size_t p = 0;
    PDF_TRY(LocateOffset(offset, k, &p));
    const size_t removed = std::min(length, m_paragraphs[k]->ContentLength() - p);
    size_t at = p;
    size_t removedGlyphs = removed;
    PDF_TRY(SettleGlyphs(*m_paragraphs[k], at, removedGlyphs));
    if (removed > 0) {
        PDF_TRY(m_paragraphs[k]->RemoveText(at, removedGlyphs));
        length -= removed;
    }
    while (length > 0) {
        if (k + 1 == m_paragraphs.Size())
            return TPdfError::Unexpected;
        --length;  // the break
        CPdfVariableParagraph& next = *m_paragraphs[k + 1];
        const size_t taken = std::min(length, next.ContentLength());
        size_t start = 0;
        size_t snapped = taken;
        PDF_TRY(SettleGlyphs(next, start, snapped));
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
    // A section that ends where the text is typed ends after all of it, whatever breaks it holds.
    CPdfVector<CPdfVariableLine::TContentInfo> carried;
    for (size_t breakAt; (breakAt = std::ranges::find_if(text, IsBreak) - text.begin()) < text.size();) {
        PDF_TRY(insert(text.substr(0, breakAt)));
        CPdfVariableParagraphPtr tail;
        PDF_TRY(m_paragraphs[k]->Split(at, useSoftBreaks, tail));
        PDF_TRY(TakeEntriesAfterTyping(*m_paragraphs[k], m_paragraphs[k]->SnapOffset(at), carried));
        PDF_TRY(PositionParagraph(k));
        PDF_TRY(InsertParagraph(k + 1, std::move(tail)));
        PDF_TRY(m_paragraphs[k + 1]->Relayout());
        ++k;
        at = 0;
        const bool isCrLf = text[breakAt] == u'\r' && breakAt + 1 < text.size() && text[breakAt + 1] == u'\n';
        text.remove_prefix(breakAt + 1 + isCrLf);
    }
    PDF_TRY(insert(text));
    if (!carried.IsEmpty())
        PDF_TRY(PutEntriesAfterTyping(*m_paragraphs[k], m_paragraphs[k]->SnapOffset(at), carried));
    if (end)
        *end = ParagraphStart(k) + at;
    PDF_TRY(RelayoutFrom(k));
    return KeepOnPage();
}

TPdfError CPdfVariableTextBlock::Format(size_t offset, size_t length, const CPdfRichTextStyle& style, bool override,
                                        TTextRange* result)
{
    return KeepingPageOnRefusal([&] { return FormatText(offset, length, style, override, result); });
}

TPdfError CPdfVariableTextBlock::FormatText(size_t offset, size_t length, const CPdfRichTextStyle& style, bool override,
                                            TTextRange* result)
{
    PDF_TRY(EnsureTree());
    const size_t total = ContentLength();
    if (offset > total || length > total - offset)
        return TPdfError::InvalidArgument;
    PDF_TRY(Prepare());
    const auto mode = override ? CPdfVariableParagraph::TStyleMode::Modify : CPdfVariableParagraph::TStyleMode::Layer;
    size_t first = SIZE_MAX;
    CFormattedRange formatted(result);
    PDF_TRY(ForEachParagraphPart(offset, length, [&](size_t k, size_t p, size_t n) {
        first = std::min(first, k);
        PDF_TRY(formatted.Add(*m_paragraphs[k], offset, p, n));
        return m_paragraphs[k]->ApplyStyle(p, n, style, mode);
    }));
    PDF_TRY(RelayoutFrom(first));
    formatted.Finish();
    return KeepOnPage();
}

TPdfError CPdfVariableTextBlock::FormatParagraphs(size_t offset, size_t length, const CPdfRichTextStyle& style,
                                                  TTextRange* result)
{
    return KeepingPageOnRefusal([&] { return FormatParagraphText(offset, length, style, result); });
}

TPdfError CPdfVariableTextBlock::FormatParagraphText(size_t offset, size_t length, const CPdfRichTextStyle& style,
                                                     TTextRange* result)
{
    PDF_TRY(EnsureTree());
    const size_t total = ContentLength();
    if (offset > total || length > total - offset)
        return TPdfError::InvalidArgument;
    PDF_TRY(Prepare());
    size_t first = 0;
    PDF_TRY(LocateOffset(offset, first));
    CPdfRichTextElement* element = ParagraphElement(*m_paragraphs[first]);
    if (element && first > 0 && ParagraphElement(*m_paragraphs[first - 1]) == element)
        return TPdfError::NotImplemented;  // The range would begin inside an element of several paragraphs.
    size_t last = first;
    CPdfRichTextElement* styled = nullptr;
    CFormattedRange formatted(result);
    PDF_TRY(ForEachParagraphPart(offset, length, [&](size_t k, size_t p, size_t n) {
        last = k;
        PDF_TRY(formatted.Add(*m_paragraphs[k], offset, p, n));
        element = ParagraphElement(*m_paragraphs[k]);
        if (element && element != styled)
            PDF_TRY(element->Extension().MergeStyle(style));
        styled = element;
        return TPdfError::None;
    }));
    PDF_TRY(RelayoutFrom(first));
    formatted.Finish();
    if (last + 1 < m_paragraphs.Size() && element && ParagraphElement(*m_paragraphs[last + 1]) == element)
        return TPdfError::NotImplemented;  // It ends inside one; what was styled stays.
    return KeepOnPage();
}

TPdfError CPdfVariableTextBlock::SetRichText(CPdfRichTextElement& root)
{
    PDF_TRY(RefuseIfReadOnly());
    PDF_TRY(EnsureTree());
    if (!First())
        return TPdfError::Unexpected;
    if (First()->Type() != TType::BT || Last()->Type() != TType::ET)
        return TPdfError::Unsupported;
    // A "cm" of the old content goes on in force after the block: the new content keeps it in front of its text.
    CPdfMatrix inner;
    ConcatOwnMatrices(inner, Last());
    // So do the font, size, spacing, rise, rendering mode and colours that the old content set, its opening among
    // it: the new content sets them again at its end, for the content after the block.
    CPdfLayoutGraphicsState before;
    CPdfLayoutGraphicsState after;
    PDF_TRY(GetGraphicsState(before));
    PDF_TRY(after.Assign(before));
    PDF_TRY(CalcGraphicsState(after));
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
    m_flags &= ~(kInnerTextMatrix | kInnerTextObjects | kTurned | kMirrored | kScaled);
    PDF_TRY(SetContentScale(1));
    const auto begin = [&](CPdfContentElementPtr element) {
        if (!element)
            return TPdfError::NoMemory;
        CPdfLayoutBlock::InsertAfter(*element, *m_startElement);
        m_startElement = std::move(element);
        return TPdfError::None;
    };
    if (inner != CPdfMatrix())
        PDF_TRY(begin(CElement::CreateConcatMatrix(inner)));
    if (const CPdfMatrix matrix = TextMatrix(); matrix != CPdfMatrix())
        PDF_TRY(begin(CElement::CreateTm(matrix)));
    if (!(after == before))
        PDF_TRY(after.InsertElementsBefore(*Last()));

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
    m_hasUntoldChanges = false;
    return TPdfError::None;
}
