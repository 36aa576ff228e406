/*
 * Collects the formatting of copied text in two independent lists, spans and paragraphs, each
 * entry closing where its length runs out after the one before. Every adding method builds its
 * region completely, computes the end offset from the current last entry and only then appends, so
 * a failure on the way discards the region and leaves the list as it was. StyleFromRun is shared
 * by text spans and list labels, while FillParagraph turns structure attributes into properties.
 * Attributes that are missing leave their property absent, which readers can tell from a stored
 * zero.
 */
#include "text/text_formatting.h"

#include "structure/marked_content_collector.h"

#include <cmath>

namespace {

// Compared with a strict greater-than: a weight of 400 is not bold, 500 is.
constexpr double kBoldWeight = 400;

/// The value a text alignment names; a value that only begins like one, or differs in case, is none of them.
CPdfTextFormatting::TAlignment AlignmentOf(std::string_view textAlign)
{
    using enum CPdfTextFormatting::TAlignment;
    // Start doubles as the fallback, so "center" in lower case gives Start as well.
    return textAlign == "Center" ? Center : textAlign == "End" ? End : textAlign == "Justify" ? Justify : Start;
}

// The region takes its own reference in SetProperty, so the one held here may go at the end of the
// call. A null from Create is reported as NoMemory and leaves the region's table unchanged.
template <typename T>
TPdfError SetMade(CPdfTextFormatting::CTextRegion& region, uint32_t number, const T& value)
{
    const CPdfSimpleObject::TPtr made = CPdfSimpleObject::Create(value);
    return made ? region.SetProperty(number, made.Ptr()) : TPdfError::NoMemory;
}

}  // namespace

TPdfError CPdfTextFormatting::CTextRegion::SetProperty(uint32_t number, const CPdfObject* object)
{
    // Setting property 12 in an empty table sizes it to 13 and leaves 0 to 11 null. The number is
    // widened before the addition, since the largest uint32_t plus one would otherwise wrap to 0
    // where size_t is wider.
    if (number >= m_properties.Size())
        PDF_TRY(m_properties.SetSize(size_t(number) + 1));
    m_properties[number] = PdfRetain(object);
    return TPdfError::None;
}

TPdfError CPdfTextFormatting::CTextRegion::SetIntegerProperty(uint32_t number, int32_t value)
{
    return SetMade(*this, number, value);
}

TPdfError CPdfTextFormatting::CTextRegion::SetRealProperty(uint32_t number, double value)
{
    return SetMade(*this, number, value);
}

TPdfError CPdfTextFormatting::CTextRegion::SetNameProperty(uint32_t number, std::string_view name)
{
    return SetMade(*this, number, CPdfName(name));
}

TPdfError CPdfTextFormatting::CTextRegion::SetTextProperty(std::u16string_view text)
{
    return SetMade(*this, kLabel, text);
}

const CPdfObject* CPdfTextFormatting::CTextRegion::GetProperty(uint32_t number) const
{
    return number < m_properties.Size() ? m_properties[number].Ptr() : nullptr;
}

int32_t CPdfTextFormatting::CTextRegion::GetIntegerProperty(uint32_t number, int32_t fallback) const
{
    const CPdfObject* object = GetProperty(number);
    int32_t value = fallback;
    // On a failed read the fallback itself is returned, whatever the call may have left in value.
    return object && Succeeded(object->GetValueEx(value)) ? value : fallback;
}

double CPdfTextFormatting::CTextRegion::GetRealProperty(uint32_t number, double fallback) const
{
    const CPdfObject* object = GetProperty(number);
    double value = fallback;
    return object && Succeeded(object->GetValueEx(value)) ? value : fallback;
}

std::string_view CPdfTextFormatting::CTextRegion::GetNameProperty(uint32_t number) const
{
    const CPdfObject* object = GetProperty(number);
    CPdfName name;
    return object && Succeeded(object->GetValueEx(name)) ? name : std::string_view();
}

TPdfError CPdfTextFormatting::CTextRegion::GetTextProperty(uint32_t number, CPdfStringBuffer& text) const
{
    const CPdfObject* object = GetProperty(number);
    if (!object)
        return TPdfError::NotFound;
    // The type is tested first, so a name or a number is refused rather than passed to the
    // conversion.
    return object->Type() == CPdfObject::TType::String ? object->GetValueEx(text) : TPdfError::InvalidArgument;
}

void CPdfTextFormatting::CTextRegion::SetFlag(uint32_t bit, bool on)
{
    // Shifting a 64-bit value by 64 or more is undefined, hence the remainder: bit 65 addresses
    // the same flag as bit 1.
    const uint64_t mask = uint64_t(1) << (bit % 64);
    m_flags = on ? m_flags | mask : m_flags & ~mask;
}

bool CPdfTextFormatting::CTextRegion::GetFlag(uint32_t bit) const
{
    return (m_flags >> (bit % 64)) & 1;
}

TPdfError CPdfTextFormatting::AddSpan(std::string_view fontName, double fontSize, uint32_t color, bool isBold,
                                      bool isItalic, int32_t length)
{
    std::unique_ptr<CSpan> span;
    PDF_TRY(PdfCreate(span));
    PDF_TRY(span->SetNameProperty(kFontName, fontName));
    PDF_TRY(span->SetRealProperty(kFontSize, fontSize));
    // The colour keeps its bits but may turn negative: 0xFF000000 is stored as -16777216. A reader
    // casts back to uint32_t to get the ARGB value.
    PDF_TRY(span->SetIntegerProperty(kColor, int32_t(color)));
    span->SetFlag(kBold, isBold);
    span->SetFlag(kItalic, isItalic);
    // Must be read before the span is added, as it builds on the last entry: lengths 5 and 3 give
    // the ends 5 and 8.
    span->endOffset = EndOf(m_spans, length);
    return m_spans.Add(std::move(span));
}

TPdfError CPdfTextFormatting::StyleFromRun(CTextRegion& region, const CPdfTextCharSequence& run) const
{
    const std::string_view family = run.fontFamily.View();
    PDF_TRY(region.SetNameProperty(kFontName, family.empty() ? run.fontName.View() : family));
    double size = run.fontSize;
    // The scale takes effect when a run is styled, so SetScale has to come before the additions it
    // should govern; regions already added keep their sizes. AddSpan stores its size as given.
    if (m_isScaling) {
        // Subtracting the transformed origin removes the translation, and the length of what
        // remains ignores rotation. A size of 12 under a matrix that doubles lengths gives 24, and
        // a scale of 0.5 brings it back to 12.
        const CPdfPoint up = run.matrix.Transform({0, run.fontSize}) - run.matrix.Transform({});
        size = std::sqrt(up.LenSq()) * m_scale;
    }
    PDF_TRY(region.SetRealProperty(kFontSize, size));
    PDF_TRY(region.SetIntegerProperty(kColor, int32_t(run.color)));
    region.SetFlag(kBold, run.weight > kBoldWeight);
    region.SetFlag(kItalic, run.isItalic);
    return TPdfError::None;
}

TPdfError CPdfTextFormatting::AddRunSpan(const CPdfTextCharSequence& run, const CPdfMarkedContent* markedContent,
                                         int32_t length)
{
    std::unique_ptr<CSpan> span;
    PDF_TRY(PdfCreate(span));
    PDF_TRY(StyleFromRun(*span, run));
    const CPdfOstrelvaAttrs* link = markedContent ? markedContent->attributes.Link() : nullptr;
    if (link)
        PDF_TRY(span->SetNameProperty(kLinkTarget, link->uri.View()));
    span->endOffset = EndOf(m_spans, length);
    return m_spans.Add(std::move(span));
}

TPdfError CPdfTextFormatting::AddParagraph(TAlignment alignment, int32_t length)
{
    std::unique_ptr<CParagraph> paragraph;
    PDF_TRY(PdfCreate(paragraph));
    PDF_TRY(paragraph->SetIntegerProperty(kAlignment, int32_t(alignment)));
    paragraph->endOffset = EndOf(m_paragraphs, length);
    return m_paragraphs.Add(std::move(paragraph));
}

TPdfError CPdfTextFormatting::EndParagraph(const CPdfStructAttrsSet* attributes,
                                           std::span<const CPdfTextCharSequence* const> labels, int32_t length)
{
    std::unique_ptr<CParagraph> paragraph;
    PDF_TRY(PdfCreate(paragraph));
    paragraph->endOffset = EndOf(m_paragraphs, length);
    // Without attributes the paragraph carries only its end offset, and the labels are not looked
    // at.
    if (attributes)
        PDF_TRY(FillParagraph(*paragraph, *attributes, labels));
    return m_paragraphs.Add(std::move(paragraph));
}

TPdfError CPdfTextFormatting::FillParagraph(CParagraph& paragraph, const CPdfStructAttrsSet& attributes,
                                            std::span<const CPdfTextCharSequence* const> labels) const
{
    if (const CPdfLayoutAttrs* layout = attributes.Layout()) {
        // The pairs refer to the optionals inside layout rather than copying them, so the table
        // must not outlive it.
        const std::pair<TProperty, const std::optional<double>&> spacing[] = {
            {kSpaceBefore, layout->spaceBefore}, {kSpaceAfter, layout->spaceAfter}, {kStartIndent, layout->startIndent},
            {kEndIndent, layout->endIndent},     {kTextIndent, layout->textIndent},
        };
        for (const auto& [number, value] : spacing) {
            if (value)
                PDF_TRY(paragraph.SetRealProperty(number, *value));
        }
        // An empty value leaves the alignment unset instead of storing Start, unlike AddParagraph,
        // which always stores one.
        if (!layout->textAlign.View().empty())
            PDF_TRY(paragraph.SetIntegerProperty(kAlignment, int32_t(AlignmentOf(layout->textAlign.View()))));
    }
    const CPdfListAttrs* list = attributes.List();
    // Outside a list, or with a negative level, the labels are ignored and no list property is
    // set.
    if (!list || list->level < 0)
        return TPdfError::None;
    PDF_TRY(paragraph.SetIntegerProperty(kListLevel, list->level));
    if (!labels.empty()) {
        CPdfStringBuffer text;
        // The runs are joined without a separator: "1" and "." give the label "1.".
        for (const CPdfTextCharSequence* run : labels)
            PDF_TRY(text.Append(run->Text()));
        PDF_TRY(PdfCreate(paragraph.label));
        PDF_TRY(StyleFromRun(*paragraph.label, *labels.front()));
        // Counts from the start of the label, not of the copied text, so the label "1." ends at 2.
        // Label spans take no part in the cumulative offsets.
        paragraph.label->endOffset = int32_t(text.Length());
        PDF_TRY(paragraph.SetTextProperty(text.View()));
    }
    // Stored for a list item without label runs too, so a missing label does not mean a missing
    // numbering.
    return paragraph.SetIntegerProperty(kListNumbering, int32_t(list->numbering));
}
