// The options of list and combo boxes: one paragraph each in the option block, with the selected ones highlighted.

#include "layout/path_layout.h"
#include "layout/variable_text_layout.h"

TPdfError CPdfVariableTextLayout::SetOptions(std::span<const std::u16string_view> options)
{
    if (!m_options)
        return TPdfError::Unexpected;
    m_optionCount = options.size();
    std::u16string text;
    for (size_t i = 0; i < options.size(); ++i) {
        if (i > 0)
            text += u'\n';
        for (const char16_t c : options[i])
            text += c == u'\n' || c == u'\r' ? u' ' : c;
    }
    PDF_TRY(m_options->Replace(0, m_options->ContentLength(), text, nullptr, true));
    return UpdateTextPosition();
}

TPdfError CPdfVariableTextLayout::GetOptionBox(size_t index, CPdfQuadrilateral& box)
{
    if (!m_options)
        return TPdfError::Unexpected;
    if (index >= m_options->ParagraphCount())
        return TPdfError::InvalidArgument;
    const double y = m_options->ParagraphOffset(index);
    CPdfRect bounds = m_options->Paragraph(index).BoundingBox();
    if (const double width = m_options->ParagraphWidth(); width != 0) {
        const double left = m_options->ParagraphLeft();
        bounds.left = std::min(bounds.left, left);
        bounds.right = std::max(bounds.right, left + width);
    }
    const double low = std::min(bounds.bottom, bounds.top) + y;
    const double high = std::max(bounds.bottom, bounds.top) + y;
    CPdfMatrix matrix;
    PDF_TRY(ToLayout(*m_options, matrix));
    box = CPdfQuadrilateral({matrix.Transform({bounds.left, low}), matrix.Transform({bounds.right, low}),
                             matrix.Transform({bounds.right, high}), matrix.Transform({bounds.left, high})});
    return TPdfError::None;
}

TPdfError CPdfVariableTextLayout::SetSelectedOptions(const CPdfSet<uint64_t>& indices)
{
    m_selected.Clear();
    for (const uint64_t index : indices)
        PDF_TRY(m_selected.Insert(index));
    return UpdateSelectionHighlight();
}

TPdfError CPdfVariableTextLayout::UpdateSelectionHighlight()
{
    if (!m_highlight)
        return TPdfError::None;
    PDF_TRY(m_highlight->Reset());
    for (const uint64_t index : m_selected) {
        CPdfQuadrilateral box;
        PDF_TRY(GetOptionBox(index, box));
        PDF_TRY(m_highlight->MoveTo(box.corners[0]));
        for (size_t i = 1; i < 4; ++i)
            PDF_TRY(m_highlight->LineTo(box.corners[i]));
        PDF_TRY(m_highlight->ClosePath());
        PDF_TRY(m_highlight->EndPath(CPdfPathLayout::kFill | CPdfPathLayout::kNonZero));
    }
    return TPdfError::None;
}

namespace {

/// The edges of an option's box, as the leading-edge tests read them.
struct TExtent {
    double left;
    double bottom;
    double right;
    double top;
};

TExtent ExtentOf(const CPdfQuadrilateral& box)
{
    TExtent extent{box.corners[0].x, box.corners[0].y, box.corners[0].x, box.corners[0].y};
    for (const CPdfPoint& corner : box.corners) {
        extent.left = std::min(extent.left, corner.x);
        extent.right = std::max(extent.right, corner.x);
        extent.bottom = std::min(extent.bottom, corner.y);
        extent.top = std::max(extent.top, corner.y);
    }
    return extent;
}

/// The list's box inset by the border and padding, from the origin as list boxes have it.
TExtent VisibleBand(const CPdfRect& box, double borderWidth)
{
    const double inset = 2 * borderWidth;
    return {inset, inset, box.right - inset, box.top - inset};
}

}  // namespace

uint64_t CPdfVariableTextLayout::TopOption()
{
    if (m_text)
        return 0;
    const TExtent band = VisibleBand(BoundingBox(), m_borderWidth);
    for (uint64_t i = 0; i < m_optionCount; ++i) {
        CPdfQuadrilateral option;
        if (Failed(GetOptionBox(i, option)))
            continue;  // An option without a paragraph shows nowhere.
        const TExtent e = ExtentOf(option);
        const bool isInside = QuarterTurns() == 1   ? e.left >= band.left
                              : QuarterTurns() == 2 ? e.bottom >= band.bottom
                              : QuarterTurns() == 3 ? e.right <= band.right
                                                    : e.top <= band.top;
        if (isInside)
            return i;
    }
    return 0;
}

uint64_t CPdfVariableTextLayout::BottomOption()
{
    if (m_text)
        return 0;
    const TExtent band = VisibleBand(BoundingBox(), m_borderWidth);
    for (uint64_t i = m_optionCount; i-- > 0;) {
        CPdfQuadrilateral option;
        if (Failed(GetOptionBox(i, option)))
            continue;
        const TExtent e = ExtentOf(option);
        const bool isBefore = QuarterTurns() == 1   ? e.left < band.right
                              : QuarterTurns() == 2 ? e.bottom < band.top
                              : QuarterTurns() == 3 ? e.right > band.left
                                                    : e.top > band.bottom;
        if (isBefore)
            return i;
    }
    return 0;
}

TPdfError CPdfVariableTextLayout::ScrollToMakeOptionVisible(size_t index)
{
    CPdfQuadrilateral option;
    PDF_TRY(GetOptionBox(index, option));
    const TExtent e = ExtentOf(option);
    TExtent band = VisibleBand(BoundingBox(), EffectiveBorderWidth());
    if (m_text) {
        const bool first = m_listPlacement == 0;
        switch (QuarterTurns()) {
        case 1: first ? band.left += m_editHeight : band.right -= m_editHeight; break;
        case 2: first ? band.bottom += m_editHeight : band.top -= m_editHeight; break;
        case 3: first ? band.right -= m_editHeight : band.left += m_editHeight; break;
        default: first ? band.top -= m_editHeight : band.bottom += m_editHeight; break;
        }
    }
    double dx = 0;
    double dy = 0;
    switch (QuarterTurns()) {
    case 1: dx = e.left < band.left ? band.left - e.left : e.right > band.right ? band.right - e.right : 0; break;
    case 2: dy = e.bottom < band.bottom ? band.bottom - e.bottom : e.top > band.top ? band.top - e.top : 0; break;
    case 3: dx = e.right > band.right ? band.right - e.right : e.left < band.left ? band.left - e.left : 0; break;
    default: dy = e.top > band.top ? band.top - e.top : e.bottom < band.bottom ? band.bottom - e.bottom : 0; break;
    }
    if (dx == 0 && dy == 0)
        return TPdfError::None;
    m_optionScroll.x += dx;
    m_optionScroll.y -= dy;
    PDF_TRY(UpdateTextPosition());
    return UpdateSelectionHighlight();
}

TPdfError CPdfVariableTextLayout::SetOptionScroll(CPdfPoint scroll)
{
    m_optionScroll = scroll;
    PDF_TRY(UpdateTextPosition());
    return UpdateSelectionHighlight();
}

TPdfError CPdfVariableTextLayout::SetListPlacement(int32_t placement)
{
    if (placement == m_listPlacement)
        return TPdfError::None;
    m_listPlacement = placement;
    PDF_TRY(UpdateBorderAndBackground());
    PDF_TRY(UpdateTextPosition());
    return UpdateSelectionHighlight();
}

TPdfError CPdfVariableTextLayout::SetEditHeight(double height)
{
    if (!(height >= 0))
        return TPdfError::InvalidArgument;
    if (height == m_editHeight)
        return TPdfError::None;
    m_editHeight = height;
    return OnBoundingBoxChanged();
}

double CPdfVariableTextLayout::BorderedBoxHeight() const
{
    return m_options ? Height(m_options->BoundingBox()) + 4 * EffectiveBorderWidth() : 0;
}

TPdfError CPdfVariableTextLayout::GetOptionAtPoint(CPdfPoint point, size_t& index)
{
    if (!m_options || m_options->ParagraphCount() == 0)
        return TPdfError::Unexpected;
    CPdfMatrix matrix;
    PDF_TRY(ToLayout(*m_options, matrix));
    if (!matrix.Invert())
        return TPdfError::Unexpected;
    const CPdfPoint inside = matrix.Transform(point);
    for (index = 0; index + 1 < m_options->ParagraphCount(); ++index) {
        const double bottom = m_options->ParagraphOffset(index) + m_options->Paragraph(index).BoundingBox().bottom;
        if (inside.y >= bottom)
            break;
    }
    return TPdfError::None;
}
