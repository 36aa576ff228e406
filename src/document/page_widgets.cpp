// The geometry of a page's annotations and form widgets as the page shows them. Annotations keep theirs in default
// user space and scroll their text in their own box; the page turns the one by its rotation and scales the other by
// its user unit, which is never 0.

#include "document/page.h"

#include "annotations/free_text_annotation.h"
#include "forms/widget_annotation.h"

namespace {

/// The sizes of a text or list box and of its content, unexchanged.
struct TScrollBox {
    // In the widget's own units, before user unit and turn: the box's width and height, then the
    // content's.
    double bw, bh, cw, ch;
};

/// The layout's offset as a move of the content on a page shown turned by `view`.
CPdfPoint ToPageOffset(CPdfPoint o, const TScrollBox& b, int32_t view, double unit)
{
    // Only 90, 180 and 270 count as turned; another value, such as -90, takes the default. An axis
    // that the turn reverses is measured from the content's other end, hence the added overhang.
    // With `view` 90, box height 20, content height 50, offset (5, -10) and unit 2, the result is
    // ((50 - 20 - 10) * 2, -5 * 2) = (40, -10).
    switch (view) {
    case 90: return {(b.ch - b.bh + o.y) * unit, -o.x * unit};
    case 180: return {(b.cw - b.bw + o.x) * unit, (b.ch - b.bh + o.y) * unit};
    case 270: return {-o.y * unit, (b.cw - b.bw + o.x) * unit};
    default: return {-o.x * unit, -o.y * unit};
    }
}

// The exact inverse of ToPageOffset, case by case, so a change to one needs the same change in the
// other. For the same box, (40, -10) at 90 and unit 2 gives back (5, 20 + 20 - 50) = (5, -10).
CPdfPoint FromPageOffset(CPdfPoint p, const TScrollBox& b, int32_t view, double unit)
{
    // The unit goes first, because the box sizes added below are unscaled.
    const double x = p.x / unit, y = p.y / unit;
    switch (view) {
    case 90: return {-y, x + b.bh - b.ch};
    case 180: return {x + b.bw - b.cw, y + b.bh - b.ch};
    case 270: return {y + b.bw - b.cw, -x};
    default: return {-x, -y};
    }
}

void ScaledSize(double width, double height, double unit, bool exchanged, double& outWidth, double& outHeight)
{
    outWidth = width * unit;
    outHeight = height * unit;
    // A quarter turn lays the width along the page's vertical: 100 by 20 at unit 2 becomes 40 by
    // 200.
    if (exchanged)
        std::swap(outWidth, outHeight);
}

}  // namespace

CPdfMatrix CPdfPage::AnnotationToPageTransformation(const CPdfAnnotation& annotation) const
{
    return annotation.PageTransformation(Rotation());
}

CPdfRect CPdfPage::AnnotationRect(const CPdfAnnotation& annotation) const
{
    return annotation.TransformRectToPage(annotation.Rect(), Rotation());
}

TPdfError CPdfPage::SetAnnotationRect(CPdfAnnotation& annotation, const CPdfRect& rect)
{
    // The rectangle comes as AnnotationRect returns it, so the same rotation is undone before it
    // is stored.
    return annotation.SetRect(annotation.TransformRectFromPage(rect, Rotation()));
}

CPdfPoint CPdfPage::TextOrigin(const CPdfFreeTextAnnotation& annotation) const
{
    return AnnotationToPageTransformation(annotation).Transform(annotation.TextOrigin());
}

// A NoRotate widget stays upright on a turned page, so its sizes are not exchanged and its offsets
// take the unturned case.
int32_t CPdfPage::GetViewRotation(const CPdfWidgetAnnotation& widget) const
{
    return widget.IsFlagSet(CPdfAnnotation::TFlags::NoRotate) ? 0 : Rotation();
}

int32_t CPdfPage::WidgetContentRotation(const CPdfWidgetAnnotation& widget) const
{
    // The remainder of a negative number is negative in C++, hence the second step: view 0 and
    // widget rotation 90 give -90, then 270.
    return ((GetViewRotation(widget) - widget.Rotation()) % 360 + 360) % 360;
}

void CPdfPage::TextBoxSize(const CPdfWidgetAnnotation& widget, double& width, double& height) const
{
    // Only the view's rotation exchanges the sides; the widget's own does not count here.
    ScaledSize(widget.TextBoxWidth(), widget.TextBoxHeight(), m_userUnit, GetViewRotation(widget) % 180 != 0, width,
               height);
}

void CPdfPage::TextBoxContentSize(const CPdfWidgetAnnotation& widget, double& width, double& height) const
{
    // Exchanged under the same condition as the box, so that the two can be compared side by side.
    ScaledSize(widget.TextBoxContentWidth(), widget.TextBoxContentHeight(), m_userUnit,
               GetViewRotation(widget) % 180 != 0, width, height);
}

void CPdfPage::ListBoxSize(const CPdfWidgetAnnotation& widget, double& width, double& height) const
{
    ScaledSize(widget.ListBoxWidth(), widget.ListBoxHeight(), m_userUnit, GetViewRotation(widget) % 180 != 0, width,
               height);
}

void CPdfPage::ListBoxContentSize(const CPdfWidgetAnnotation& widget, double& width, double& height) const
{
    ScaledSize(widget.ListBoxContentWidth(), widget.ListBoxContentHeight(), m_userUnit,
               GetViewRotation(widget) % 180 != 0, width, height);
}

double CPdfPage::TextBoxBorderWidth(const CPdfWidgetAnnotation& widget) const
{
    // Twice the border, in page units: a width of 1.5 at unit 2 gives 6.
    return 2 * widget.GetBorderWidth() * m_userUnit;
}

CPdfPoint CPdfPage::TextBoxContentOffset(const CPdfWidgetAnnotation& widget) const
{
    // Taken from the widget and not from TextBoxSize, whose results are already scaled and
    // exchanged; ToPageOffset does both itself.
    const TScrollBox box{widget.TextBoxWidth(), widget.TextBoxHeight(), widget.TextBoxContentWidth(),
                         widget.TextBoxContentHeight()};
    return ToPageOffset(widget.TextBoxContentOffset(), box, GetViewRotation(widget), m_userUnit);
}

TPdfError CPdfPage::SetTextBoxContentOffset(CPdfWidgetAnnotation& widget, CPdfPoint offset)
{
    // Without a layout the call succeeds and the offset is dropped.
    if (!widget.Layout())
        return TPdfError::None;
    const TScrollBox box{widget.TextBoxWidth(), widget.TextBoxHeight(), widget.TextBoxContentWidth(),
                         widget.TextBoxContentHeight()};
    return widget.SetTextBoxContentOffset(FromPageOffset(offset, box, GetViewRotation(widget), m_userUnit));
}

CPdfPoint CPdfPage::ListBoxContentOffset(const CPdfWidgetAnnotation& widget) const
{
    const TScrollBox box{widget.ListBoxWidth(), widget.ListBoxHeight(), widget.ListBoxContentWidth(),
                         widget.ListBoxContentHeight()};
    return ToPageOffset(widget.ListBoxContentOffset(), box, GetViewRotation(widget), m_userUnit);
}

TPdfError CPdfPage::SetListBoxContentOffset(CPdfWidgetAnnotation& widget, CPdfPoint offset)
{
    if (!widget.Layout())
        return TPdfError::None;
    const TScrollBox box{widget.ListBoxWidth(), widget.ListBoxHeight(), widget.ListBoxContentWidth(),
                         widget.ListBoxContentHeight()};
    return widget.SetListBoxContentOffset(FromPageOffset(offset, box, GetViewRotation(widget), m_userUnit));
}

TPdfError CPdfPage::ComboBoxExpand(CPdfWidgetAnnotation& widget, const CPdfRect* area)
{
    CPdfMatrix toWidget;
    // A matrix without an inverse ends the call before the widget is touched.
    if (!AnnotationToPageTransformation(widget).Inverse(toWidget))
        return TPdfError::Unexpected;
    // A null `area` stands for the whole crop box, and a given one is cut to it.
    const CPdfRect region = area ? CropBox().Intersection(*area) : CropBox();
    // Two opposite corners stay opposite through quarter turns, but the lower left one may end up
    // elsewhere, so the rectangle is built anew from both.
    return widget.ExpandComboBox(
        CPdfRect::FromCorners(toWidget.Transform(region.LowerLeft()), toWidget.Transform(region.UpperRight())));
}

TPdfError CPdfPage::ComboBoxCollapse(CPdfWidgetAnnotation& widget)
{
    return widget.CollapseComboBox();
}
