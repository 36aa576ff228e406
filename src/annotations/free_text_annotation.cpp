/*
 * Keeps a text annotation's state in two forms: plain entries read from and written to the
 * dictionary, and a layout built from them on demand that then holds the text being edited. Text
 * queries and edits go through the layout's text block, turning the caller's unit offsets into
 * block offsets and shifting points by Origin(). Edits reach the layout first and mark the
 * annotation stale; RegenerateAppearance later copies text, styles and drawing back into the
 * entries, which lag behind until then. The hooks for rectangle, border, color and opacity push
 * the new value into the layout. Methods that hand out the text block's answers hold the
 * annotation's lock throughout.
 */
#include "annotations/free_text_annotation.h"

#include "annotations/appearance.h"
#include "annotations/line_annotation.h"
#include "annotations/quadrilaterals.h"
#include "core/objects/resolver.h"
#include "core/streams/buffered_stream.h"
#include "document/document.h"
#include "document/page.h"
#include "layout/content_element.h"
#include "layout/path_layout.h"
#include "layout/variable_text_block.h"
#include "layout/variable_text_layout.h"
#include "richtext/rich_text.h"
#include "richtext/xml_text.h"

namespace {

using TLayout = CPdfVariableTextLayout;

/// Two widths or heights that differ by no more than this share count as one: a box moved by adding an offset to its
/// sides may come out a rounding away from its old size.
constexpr double kSameExtent = 1e-9;

/// A coordinate carried from one extent to another: inside it in proportion, outside it at the same distance from the
/// nearer side.
double FollowSides(double value, double from0, double from1, double to0, double to1)
{
    // These two tests also cover an extent of zero size: with from0 equal to from1 every number
    // meets one of them, so the division below is not reached. Carrying 0..100 to 0..200 takes 50
    // to 100, 120 to 220 and -10 to -10.
    if (value <= from0)
        return value + (to0 - from0);
    if (value >= from1)
        return value + (to1 - from1);
    return to0 + (value - from0) / (from1 - from0) * (to1 - to0);
}

// The entries that Write sets itself and that WritesKey answers for. A key newly written there
// belongs in this list too.
constexpr std::string_view kFreeTextKeys[] = {"RD", "Rotate", "DA", "DS", "Q", "RC", "IT", "CL", "LE"};
constexpr std::string_view kCalloutIntent = "FreeTextCallout";
constexpr double kDefaultFontSize = 10;
constexpr std::string_view kDefaultFontFamily = "Helvetica";
constexpr std::string_view kDefaultFontResource = "Helv";
/// The share by which a box grown to its widest line exceeds it, so that the line does not wrap again.
constexpr double kExtentAllowance = 1.0010000467300415;

/// 0..359 rounded to the nearest quarter turn, halves upwards; 315 and above become 360, which draws like 0.
int32_t QuarterTurns(int32_t degrees)
{
    // The remainder of a negative number is negative in C++, so a turn is added before reducing
    // again: -90 becomes 270.
    const int32_t reduced = (degrees % 360 + 360) % 360;
    // Integer division does the rounding: 44 gives 89 / 90 = 0, 45 gives 90, and 315 gives 360.
    // Users of the result must therefore accept 360 as well as 0.
    return (reduced + 45) / 90 * 90;
}

/// The CSS of a style as text; NotImplemented for a length in an absolute unit other than points.
TPdfError StyleText(const CPdfRichTextStyle& style, CPdfStringBuffer& text)
{
    // The style is serialized into a buffer of its own, so a style that cannot be written leaves
    // the caller's text as it was.
    CPdfAsciiStringBuffer css;
    PDF_TRY(style.Serialize(css));
    return text.SetUtf8String(css.View());
}

}  // namespace

CPdfFreeTextAnnotation::~CPdfFreeTextAnnotation() = default;

// Does not build a layout, so 0 may also mean that none exists yet, not that the annotation has no
// text.
uint64_t CPdfFreeTextAnnotation::ContentLength() const
{
    const CPdfAutoSyncLock lock(Lock());
    const CPdfVariableTextBlock* block = m_layout ? m_layout->TextBlock() : nullptr;
    return block ? block->UnitsBefore(block->ContentLength()) : 0;
}

// A failed attempt leaves m_layout null, because CreateLayout hands over its result as its last
// step; the next call tries again.
TPdfError CPdfFreeTextAnnotation::EnsureLayout()
{
    if (m_layout)
        return TPdfError::None;
    return CreateLayout(m_layout);
}

// Replaces a range given in units and reports through newOffset, which may be null, the unit
// offset where the layout says the edit ended.
TPdfError CPdfFreeTextAnnotation::Replace(uint64_t offset, uint64_t length, std::u16string_view text,
                                          uint64_t* newOffset)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(PdfRefuseTextOutsideXml(text));  // The rich contents could not hold what the contents would.
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EnsureTextBlock(block));
    size_t at = 0;
    size_t count = 0;
    PDF_TRY(block->RangeOfUnits(offset, length, at, count));
    size_t end = 0;
    // A typed break starts a paragraph, which takes an alignment and a line height of its own.
    PDF_TRY(m_layout->EditText(at, count, [&] { return m_layout->Replace(at, count, text, &end, false); }));
    // Counted after the edit, because UnitsBefore must see the new text; the offset from before
    // would be measured against content that is gone.
    if (newOffset)
        *newOffset = block->UnitsBefore(end);
    MarkStale();
    return TPdfError::None;
}

// Although it reads only, it may have to build the layout first, which is why it is not const.
TPdfError CPdfFreeTextAnnotation::Extract(uint64_t offset, uint64_t length, CPdfStringBuffer& text)
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EnsureTextBlock(block));
    size_t at = 0;
    size_t count = 0;
    PDF_TRY(block->RangeOfUnits(offset, length, at, count));
    return block->GetText(at, count, text);
}

// Splits the style into a paragraph part and a character part and applies both within one edit. A
// style with bold and centering puts the centering on the paragraphs and the bold on the range's
// characters.
TPdfError CPdfFreeTextAnnotation::Format(uint64_t offset, uint64_t length, const CPdfRichTextStyle& style)
{
    const CPdfAutoSyncLock lock(Lock());
    // Lengths are checked before the layout is built or changed, so a refused style leaves no
    // trace.
    PDF_TRY(style.CheckLengths());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EnsureTextBlock(block));
    size_t at = 0;
    size_t count = 0;
    PDF_TRY(block->RangeOfUnits(offset, length, at, count));
    // Alignment, line height and margins belong to a paragraph, where every reader of the rich text looks for them:
    // they go on the paragraph elements of the range, and the rest on its characters.
    using TFlags = CPdfRichTextStyle::TFlags;
    constexpr auto kParagraphProperties = TFlags::TextAlign | TFlags::LineHeight | TFlags::Margins;
    CPdfRichTextStyle paragraphs;
    PDF_TRY(paragraphs.Set(style));
    paragraphs.Remove(~kParagraphProperties);
    // The font family is not among the flags, so Remove does not take it out; left in, it would be
    // put on the paragraphs too.
    paragraphs.FontFamily().Clear();
    CPdfRichTextStyle characters;
    PDF_TRY(characters.Set(style));
    characters.Remove(kParagraphProperties);
    // Either part may be empty and is then skipped. The character part counts as empty only
    // without flags and without a font family, since a style that names nothing but a family has
    // no flags.
    PDF_TRY(m_layout->EditText(at, count, [&] {
        if (paragraphs.Flags() != TFlags::None)
            PDF_TRY(m_layout->FormatParagraphs(at, count, paragraphs));
        return characters.Flags() == TFlags::None && characters.FontFamily().Size() == 0
                   ? TPdfError::None
                   : m_layout->Format(at, count, characters);
    }));
    MarkStale();
    return TPdfError::None;
}

TPdfError CPdfFreeTextAnnotation::GetStyle(uint64_t offset, CPdfRichTextStyle& style)
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EnsureTextBlock(block));
    size_t at = 0;
    PDF_TRY(block->OffsetOfUnit(offset, at));
    return m_layout->GetStyle(at, style);
}

// Gives the callers a block to work on, building the layout if need be. The pointer comes from
// m_layout, which Reset and OnLostFocus drop, so it must not be kept beyond the lock.
TPdfError CPdfFreeTextAnnotation::EnsureTextBlock(CPdfVariableTextBlock*& block)
{
    PDF_TRY(EnsureLayout());
    block = m_layout->TextBlock();
    return block ? TPdfError::None : TPdfError::AccessDenied;
}

// The upper left corner of the text in the coordinates of Rect(), or of the rectangle itself while
// there is no layout.
CPdfPoint CPdfFreeTextAnnotation::TextOrigin() const
{
    const CPdfAutoSyncLock lock(Lock());
    const CPdfRect rect = Rect();
    if (!m_layout)
        return {rect.left, rect.top};
    const double inset = 2 * m_layout->BorderWidth();
    const CPdfRect frame = m_layout->FrameBox();
    const CPdfPoint origin = Origin();
    // The y axis points up, so going down into the box subtracts. With Origin() at (100, 200), a
    // frame whose left is 0 and top 50, a border of width 1 and a block top of 0, the text starts
    // at (102, 248).
    return {origin.x + frame.left + inset, origin.y + frame.top - inset - m_layout->TextBlockTop()};
}

TPdfError CPdfFreeTextAnnotation::GetCaretPosition(uint64_t offset, bool atLineEnd, CPdfPoint& top, CPdfPoint& bottom)
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EnsureTextBlock(block));
    size_t at = 0;
    PDF_TRY(block->OffsetOfUnit(offset, at));
    PDF_TRY(m_layout->GetCaretPosition(at, atLineEnd, top, bottom));
    // The layout answers relative to the annotation's origin; adding it gives the coordinates that
    // callers use.
    top = top + Origin();
    bottom = bottom + Origin();
    return TPdfError::None;
}

TPdfError CPdfFreeTextAnnotation::GetTextBoxes(uint64_t offset, uint64_t length, CPdfVector<CPdfQuadrilateral>& boxes)
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EnsureTextBlock(block));
    size_t at = 0;
    size_t count = 0;
    PDF_TRY(block->RangeOfUnits(offset, length, at, count));
    PDF_TRY(m_layout->GetTextBoxes(at, count, boxes));
    for (CPdfQuadrilateral& box : boxes)
        for (CPdfPoint& corner : box.corners)
            corner = corner + Origin();
    return TPdfError::None;
}

// The way back from a point to an offset: the origin is subtracted before the layout is asked, and
// the block offset found is turned into units.
TPdfError CPdfFreeTextAnnotation::GetContentOffset(const CPdfPoint& point, uint64_t& offset, bool& atLineEnd,
                                                   std::optional<uint64_t> line, bool approximately)
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EnsureTextBlock(block));
    size_t found = 0;
    // Without a line the layout gets a null pointer and searches unbound to one; otherwise the
    // pointer is to this call's own copy of the number.
    PDF_TRY(m_layout->GetContentOffset(point - Origin(), found, &atLineEnd, line ? &*line : nullptr, approximately));
    offset = block->UnitsBefore(found);
    return TPdfError::None;
}

TPdfError CPdfFreeTextAnnotation::GetLineNumber(uint64_t offset, bool atLineEnd, uint64_t& line)
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EnsureTextBlock(block));
    size_t at = 0;
    PDF_TRY(block->OffsetOfUnit(offset, at));
    // The block reports a size_t while callers pass a uint64_t; a local bridges the two, as a
    // reference to one cannot bind to the other where the types differ. It also keeps line
    // unchanged on failure.
    size_t found = 0;
    PDF_TRY(block->GetLineNumber(at, atLineEnd, found));
    line = found;
    return TPdfError::None;
}

// Takes no lock itself, since GetLineUnits does; the start it also finds is dropped.
TPdfError CPdfFreeTextAnnotation::GetLineLength(uint64_t line, uint64_t& length)
{
    uint64_t start = 0;
    return GetLineUnits(line, start, length);
}

TPdfError CPdfFreeTextAnnotation::GetLineStart(uint64_t line, uint64_t& start)
{
    uint64_t length = 0;
    return GetLineUnits(line, start, length);
}

// Asks the block for the line's range in its own offsets and converts both ends together, as a
// length in units depends on where the range starts.
TPdfError CPdfFreeTextAnnotation::GetLineUnits(uint64_t line, uint64_t& start, uint64_t& length)
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    PDF_TRY(EnsureTextBlock(block));
    size_t first = 0;
    size_t count = 0;
    PDF_TRY(block->GetLineRange(line, first, count));
    const CPdfVariableTextBlock::TTextRange units = block->UnitRange(first, count);
    start = units.offset;
    length = units.length;
    return TPdfError::None;
}

// Shared by the word and paragraph queries, which differ only in the member function passed as
// get. All failures become false, and start and length are then left untouched.
bool CPdfFreeTextAnnotation::GetBoundaries(bool (CPdfVariableTextBlock::*get)(size_t, size_t&, size_t&) const,
                                           uint64_t offset, uint64_t& start, uint64_t& length)
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfVariableTextBlock* block = nullptr;
    size_t at = 0;
    size_t first = 0;
    size_t count = 0;
    // The order matters: the block must exist before the offset can be converted, and the offset
    // must be converted before get is called. The short circuit stops at the first failure.
    if (Failed(EnsureTextBlock(block)) || Failed(block->OffsetOfUnit(offset, at)) || !(block->*get)(at, first, count))
        return false;
    const CPdfVariableTextBlock::TTextRange units = block->UnitRange(first, count);
    start = units.offset;
    length = units.length;
    return true;
}

bool CPdfFreeTextAnnotation::GetWordBoundaries(uint64_t offset, uint64_t& start, uint64_t& length)
{
    return GetBoundaries(&CPdfVariableTextBlock::GetWordBoundaries, offset, start, length);
}

bool CPdfFreeTextAnnotation::GetParagraphBoundaries(uint64_t offset, uint64_t& start, uint64_t& length)
{
    return GetBoundaries(&CPdfVariableTextBlock::GetParagraphBoundaries, offset, start, length);
}

// Changes the block's default style in place; overrideContent decides whether styles set on single
// elements are cleared or kept.
TPdfError CPdfFreeTextAnnotation::UpdateDefaultStyle(const CPdfRichTextStyle& style, bool overrideContent)
{
    using TElementStyles = CPdfVariableTextBlock::TElementStyles;
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(style.CheckLengths());
    PDF_TRY(EnsureLayout());
    CPdfVariableTextBlock* const block = m_layout->TextBlock();
    if (!block)
        return TPdfError::Unexpected;
    PDF_TRY(m_layout->EditText([&] {
        PDF_TRY(block->UpdateDefaultStyle(style, overrideContent ? TElementStyles::Clear : TElementStyles::Keep));
        // Part of the same edit, so that the text's position is brought up to date with the new
        // default style before the edit ends.
        return m_layout->UpdateTextPosition();
    }));
    // The text form is refreshed at once because CreateLayout and GetDefaultStyle read it when the
    // layout is gone.
    PDF_TRY(StyleText(block->DefaultStyle(), m_defaultStyle));
    MarkStale();
    return TPdfError::None;
}

// Prefers the layout's style, which may be newer, and otherwise parses the stored text; a style
// that cannot be read is no error unless the failure is fatal.
TPdfError CPdfFreeTextAnnotation::GetDefaultStyle(CPdfRichTextStyle& style) const
{
    const CPdfAutoSyncLock lock(Lock());
    // Cleared first, so that a layout without a text block yields an empty style rather than what
    // the caller passed in.
    style = {};
    if (!m_layout)
        return OnlyFatal(style.Parse(m_defaultStyle.View()));
    return m_layout->TextBlock() ? style.Set(m_layout->TextBlock()->DefaultStyle()) : TPdfError::None;
}

// Works like UpdateDefaultStyle, but leaves the whole change to the layout, which needs no
// separate step for the text position.
TPdfError CPdfFreeTextAnnotation::SetDefaultStyle(const CPdfRichTextStyle& style)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(style.CheckLengths());
    PDF_TRY(EnsureLayout());
    PDF_TRY(m_layout->EditText([&] { return m_layout->SetDefaultStyle(style); }));
    PDF_TRY(StyleText(m_layout->TextBlock()->DefaultStyle(), m_defaultStyle));
    MarkStale();
    return TPdfError::None;
}

// Returns 0, which is black, while there is no layout; it does not build one to find out.
uint32_t CPdfFreeTextAnnotation::BorderColor() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_layout ? m_layout->BorderColor() : 0;
}

TPdfError CPdfFreeTextAnnotation::SetBorderColor(uint32_t rgb)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(EnsureLayout());
    // Drops the top byte, so an opaque 0xFF112233 is stored as 0x112233.
    PDF_TRY(m_layout->SetBorderColor(rgb & 0xFFFFFF));
    PDF_TRY(m_layout->UpdateBorderAndBackground());
    MarkStale();
    return TPdfError::None;
}

TPdfError CPdfFreeTextAnnotation::GetIntent(CPdfAsciiStringBuffer& intent) const
{
    const CPdfAutoSyncLock lock(Lock());
    return intent.Set(m_intent.View());
}

TPdfError CPdfFreeTextAnnotation::SetIntent(std::string_view intent)
{
    const CPdfAutoSyncLock lock(Lock());
    // Setting the intent it already has does not count as a change.
    if (m_intent.View() == intent)
        return TPdfError::None;
    PDF_TRY(m_intent.Set(intent));
    SetModifiedUnderLock(false);
    return TPdfError::None;
}

TPdfError CPdfFreeTextAnnotation::GetCallout(CPdfVector<CPdfPoint>& points) const
{
    const CPdfAutoSyncLock lock(Lock());
    return points.Set(std::span<const CPdfPoint>(m_callout.begin(), m_callout.end()));
}

// Takes the point shown, an optional knee and the end at the box, in this order. The intent is
// left alone, though Load takes up the points only under "FreeTextCallout".
TPdfError CPdfFreeTextAnnotation::SetCallout(std::span<const CPdfPoint> points)
{
    if (points.size() != 2 && points.size() != 3)
        return TPdfError::InvalidArgument;
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(m_callout.Set(points));
    MarkStale();
    // Without a layout there is nothing to redraw: CreateLayout draws the callout from the points
    // kept here.
    return m_layout ? DrawCallout(*m_layout) : TPdfError::None;
}

// Fits the box to its text within the page's crop box: first the width, if allowed, then the
// height. The work is done in a frame turned so that the lines run left to right, and each result
// is turned back before it is set.
TPdfError CPdfFreeTextAnnotation::AlignInPage(const CPdfPage& page, bool allowHorizontalExtent, bool forceHeight)
{
    const CPdfAutoSyncLock lock(Lock());
    PDF_TRY(EnsureLayout());
    // In the text's frame the lines run left to right.
    const CPdfMatrix toText = m_rotation == 90    ? CPdfMatrix{0, -1, 1, 0, 0, 0}
                              : m_rotation == 180 ? CPdfMatrix{-1, 0, 0, -1, 0, 0}
                              : m_rotation == 270 ? CPdfMatrix{0, 1, -1, 0, 0, 0}
                                                  : CPdfMatrix::Identity();
    CPdfMatrix toPage;
    if (!toText.Inverse(toPage))
        return TPdfError::Unexpected;
    // At 90 degrees a point (x, y) becomes (y, -x), so a box of 10..30 by 100..200 turns into
    // 100..200 by -30..-10: 100 wide and 20 high, as the text sees it.
    const CPdfRect crop = toText.TransformBounds(page.CropBox());
    const double w = m_layout->BorderWidth();
    CPdfRect box = toText.TransformBounds(Rect());
    if (allowHorizontalExtent) {
        double extent = m_layout->TextBlock() ? m_layout->TextContentWidth() * kExtentAllowance : 0;
        // Lines too long for the page are left to wrap at the crop box's right side.
        if (box.left + extent > crop.right)
            extent = crop.right - box.left;
        // Two border widths on either side of the text, the same inset as in TextOrigin. With a
        // border of width 1 and a block 96 wide, the extent must exceed 100 to change the box.
        if (extent > 4 * w + m_layout->TextBlockWidth()) {
            box.right = box.left + extent;
            // The new width has to be set before the height is measured below, since a wider box
            // can wrap the text into fewer lines.
            PDF_TRY(SetRect(toPage.TransformBounds(box)));
            box = toText.TransformBounds(Rect());
        }
    }
    const double height = m_layout->TextBlock() ? 4 * w + m_layout->TextBlockHeight() : 0;
    // A box that is already high enough stays as it is, room to spare included; forceHeight also
    // shrinks it to the text.
    if (height <= box.Height() && !forceHeight)
        return TPdfError::None;
    // The top stays and the box grows downwards. If that passes the crop box's bottom, the whole
    // box moves up: top 100 and height 130 over a bottom of 0 give -30 first, then 130 down to 0.
    box.bottom = box.top - height;
    if (box.bottom < crop.bottom) {
        box.top += crop.bottom - box.bottom;
        box.bottom = crop.bottom;
    }
    return SetRect(toPage.TransformBounds(box));
}

int32_t CPdfFreeTextAnnotation::TextRotation() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_rotation;
}

TPdfError CPdfFreeTextAnnotation::GetContents(CPdfStringBuffer& contents) const
{
    const CPdfAutoSyncLock lock(Lock());
    // Once there is a layout, the stored contents may be older than the edited text, so the block
    // is asked instead.
    if (!m_layout)
        return CPdfMarkupAnnotation::GetContents(contents);
    const CPdfVariableTextBlock* const block = m_layout->TextBlock();
    return block ? block->GetText(0, block->ContentLength(), contents) : TPdfError::AccessDenied;
}

// Builds a layout from the entries alone: first the default style, then box, colors, border and
// callout, and the text last. The annotation itself is not changed, so GetAppearance can use the
// result for a single drawing.
TPdfError CPdfFreeTextAnnotation::CreateLayout(CPdfAutoReleasePtr<TLayout>& layout) const
{
    CPdfRichTextStyle declared;
    PDF_TRY(OnlyFatal(declared.Parse(m_defaultStyle.View())));  // A style that cannot be read counts as none.
    CPdfContentElementPtr appearance;
    if (!m_defaultAppearance.IsEmpty() &&
        Failed(OnlyFatal(CPdfContentStreamElement::Parse(Document(), m_defaultAppearance.View(), appearance))))
        appearance = nullptr;
    CPdfRichTextStyle style;
    if (Failed(OnlyFatal(TLayout::GetDefaultStyle(Document(), appearance, &declared, style)))) {
        appearance = nullptr;  // A default appearance that says nothing usable is left out.
        style = {};
        PDF_TRY(style.Set(declared));
    }
    // Neither the default appearance nor the declared style needs to name a family, so one is
    // filled in for the text to be laid out with.
    if (style.FontFamily().Size() == 0)
        PDF_TRY(style.SetFontFamily(kDefaultFontFamily));
    // A free text has no automatic size: none, or one of 0 or less, is the default.
    if (const auto size = style.GetFontSize(); !size || !(size->value > 0))
        PDF_TRY(style.SetFontSize(kDefaultFontSize, CPdfRichTextStyle::Unit::Pt));
    // "Q" is written back from the style's alignment, so without one in "DS" it must come from "Q" or be lost.
    if (!style.GetTextAlign() && (m_quadding == 1 || m_quadding == 2))
        PDF_TRY(style.SetTextAlign(CPdfRichTextStyle::TAlign(m_quadding)));

    CPdfAutoReleasePtr<TLayout> made;
    // The stored rotation may be 360, which QuarterTurns produces; the remainder turns it into 0.
    PDF_TRY(TLayout::Create(Document(), TLayout::kTextContent, 0, m_rotation % 360, appearance, style, nullptr, made));
    // The layout writes over the stream that it replaces only where this annotation made that stream: one that was
    // read may be shared with another annotation, or be no appearance at all, such as the page tree.
    if (CPdfObjectIdentifier stream;
        Succeeded(GetAppearanceStreamId(TAppearanceMode::Normal, "", stream)) && stream == m_madeAppearance)
        made->SetFormId(stream);
    // From here to the callout, the layout gets the same settings that the change hooks later push
    // into it one at a time.
    PDF_TRY(SetLayoutBox(*made));
    if (uint32_t argb = 0; GetColorARGB(argb))
        PDF_TRY(made->SetBackgroundColor(argb & 0xFFFFFF));
    PDF_TRY(SetLayoutBorder(*made));
    if (double opacity = 0; GetStrokeOpacity(opacity))
        PDF_TRY(made->SetOpacity(opacity));
    PDF_TRY(DrawCallout(*made));

    if (!made->TextBlock())
        return TPdfError::AccessDenied;
    // Starts out as a failure, so that missing rich contents lead to the plain contents below,
    // just as unreadable ones do.
    TPdfError rich = TPdfError::NotFound;
    if (CPdfByteString xhtml; m_richContents && Succeeded(m_richContents->GetValueEx(xhtml))) {
        CPdfRichTextElementPtr root;
        rich = PdfParseRichText(AsBytes(xhtml), root);
        if (Succeeded(rich))
            rich = made->SetRichText(*root);
        PDF_TRY(OnlyFatal(rich));
    }
    if (Failed(rich)) {
        CPdfStringBuffer contents;
        PDF_TRY(OnlyFatal(CPdfMarkupAnnotation::GetContents(contents)));
        // Replaces the block's full length, so that nothing remains of rich text that was taken
        // over in part before it failed.
        PDF_TRY(made->Replace(0, made->TextBlock()->ContentLength(), contents.View()));
    }
    // Handed over only when complete; on an earlier return the caller's pointer keeps its value.
    layout = std::move(made);
    return TPdfError::None;
}

// The layout's box is relative and has a side at 0 in each direction. A negative width of -50
// gives -50..0 instead of a box with its sides swapped.
TPdfError CPdfFreeTextAnnotation::SetLayoutBox(TLayout& layout) const
{
    const CPdfRect r = Rect();
    PDF_TRY(layout.SetBoundingBox(
        {std::min(0.0, r.Width()), std::min(0.0, r.Height()), std::max(0.0, r.Width()), std::max(0.0, r.Height())}));
    double insets[4];
    FrameInsets(insets);
    return layout.SetFrameInsets(insets);
}

// Negative and non-finite differences count as 0 here, so -3, 5, infinity and 2 become 0, 5, 0 and
// 2. The members keep their raw values, which Write puts out.
void CPdfFreeTextAnnotation::FrameInsets(double (&insets)[4]) const
{
    std::ranges::transform(m_rectDifferences, insets, [](double d) { return std::isfinite(d) ? std::max(d, 0.0) : 0; });
}

/// The line runs from the point shown, where the ending stands, through the knee to the box.
TPdfError CPdfFreeTextAnnotation::DrawCallout(TLayout& layout) const
{
    if (m_callout.Size() < 2 || !PdfAreFinite(std::span<const CPdfPoint>(m_callout.begin(), m_callout.end())))
        return TPdfError::None;
    CPdfPathLayout* path = nullptr;
    PDF_TRY(layout.GetCalloutPath(path));
    // The path belongs to the layout and may hold the line drawn last time; without the reset the
    // new line would be added to it.
    PDF_TRY(path->Reset());
    CPdfPoint points[3];
    const size_t count = std::min(m_callout.Size(), std::size(points));
    // Brings the points into the layout's coordinates, so the callout must be drawn again whenever
    // the origin moves.
    for (size_t i = 0; i < count; ++i)
        points[i] = m_callout[i] - Origin();
    // The ending stands at the first point and takes its direction from the second, which is why
    // two points are the least that can be drawn.
    if (m_lineEnding != TLineEnding::None)
        PDF_TRY(PdfAddLineEnding(*path, points[1], points[0], m_lineEnding, GetBorderWidth()));
    PDF_TRY(path->MoveTo(points[0]));
    for (size_t i = 1; i < count; ++i)
        PDF_TRY(path->LineTo(points[i]));
    return path->EndPath(CPdfPathLayout::kStroke);
}

TPdfError CPdfFreeTextAnnotation::SetLayoutBorder(TLayout& layout) const
{
    CPdfVector<double> dashes;
    PDF_TRY(GetBorderDashPattern(dashes));
    return layout.SetBorder(GetBorderWidth(), std::span<const double>(dashes.begin(), dashes.end()),
                            PdfBorderEffect(BorderStyle()));
}

// Picks one of three sources: the layout, the stream already there, or a layout built for this
// call and not kept.
TPdfError CPdfFreeTextAnnotation::GetAppearance(TAppearanceMode mode,
                                                CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase>& appearance) const
{
    const CPdfAutoSyncLock lock(Lock());
    // The layout goes before an existing stream, because it may hold edits that the stream does
    // not show yet.
    if (m_layout)
        return PdfBufferAppearance(*m_layout, appearance);
    if (HasAppearanceStream())
        return CPdfMarkupAnnotation::GetAppearance(mode, appearance);
    CPdfAutoReleasePtr<TLayout> drawn;
    PDF_TRY(CreateLayout(drawn));
    return PdfBufferAppearance(*drawn, appearance);
}

// Carries the layout's state back into the entries and the appearance stream. Without a layout the
// entries are already the latest state, and nothing is done.
TPdfError CPdfFreeTextAnnotation::RegenerateAppearance()
{
    if (!m_layout)
        return TPdfError::None;
    CPdfVariableTextBlock* const block = m_layout->TextBlock();
    if (!block)
        return TPdfError::AccessDenied;
    CPdfStringBuffer text, stored;
    PDF_TRY(block->GetText(0, block->ContentLength(), text));
    // Contents that are already equal are not set again.
    if (Failed(CPdfMarkupAnnotation::GetContents(stored)) || !(stored == text.View()))
        PDF_TRY(CPdfMarkupAnnotation::SetContents(text.View()));

    CPdfAsciiStringBuffer xhtml;
    CPdfRichTextElement* root = nullptr;
    PDF_TRY(block->GetRichTextRoot(root));
    // Serialized from the block's own tree, so "RC" and the plain contents above describe the same
    // text.
    PDF_TRY(root->Extension().Serialize(xhtml));
    m_richContents = CPdfSimpleObject::Create(CPdfByteString(xhtml.View()));
    if (!m_richContents)
        return TPdfError::NoMemory;

    PDF_TRY(PdfCommitAppearance(*this, *m_layout));
    // Read after the commit and remembered, so that CreateLayout can tell this stream from one
    // that came with the document and must not be overwritten.
    m_madeAppearance = m_layout->FormId();

    const CPdfRichTextStyle& style = block->DefaultStyle();
    PDF_TRY(StyleText(style, m_defaultStyle));
    const auto align = style.GetTextAlign();
    // Alignments past Right have no counterpart in "Q" and are written as 0 there; "DS" still
    // carries them.
    m_quadding = align && *align <= CPdfRichTextStyle::TAlign::Right ? int32_t(*align) : 0;

    const auto size = style.GetFontSize();
    // "Tf" takes a plain number, so a size in another unit than points falls back to the default
    // of 10 here, while "DS" keeps the real one.
    const double points = size && size->unit == CPdfRichTextStyle::Unit::Pt ? size->value : kDefaultFontSize;
    // The border color travels in the "rg" operator of "DA", which CreateLayout parses and passes
    // on to the next layout.
    CPdfContentElementPtr color = CPdfContentStreamElement::CreateColor("rg", m_layout->BorderColor());
    CPdfContentElementPtr font = CPdfContentStreamElement::CreateTf(kDefaultFontResource, points);
    if (!color || !font)
        return TPdfError::NoMemory;
    m_defaultAppearance.Clear();
    PDF_TRY(color->Serialize(m_defaultAppearance, ' '));
    PDF_TRY(font->Serialize(m_defaultAppearance, ' '));
    // Both operators were written with a trailing space, so the text is not empty and its last
    // character is the one to drop.
    const size_t length = m_defaultAppearance.Length();
    return m_defaultAppearance.Replace(length - 1, length, "");  // The separator after the last operator.
}

// Returns the entries to their defaults. m_madeAppearance stays, as it counts only while it equals
// the current stream.
void CPdfFreeTextAnnotation::Reset()
{
    CPdfMarkupAnnotation::Reset();
    m_quadding = 0;
    m_lineEnding = TLineEnding::None;
    m_defaultAppearance.Clear();
    m_defaultStyle.Clear();
    m_callout.Clear();
    std::ranges::fill(m_rectDifferences, 0);
    m_rotation = 0;
    m_richContents = nullptr;
    m_intent.Clear();
    // The layout holds what the entries said before; it would draw and write the undone text.
    m_layout = nullptr;
}

TPdfError CPdfFreeTextAnnotation::Init(const CPdfPage* page, const CPdfPoint& p1, const CPdfPoint& p2, bool reload)
{
    PDF_TRY(CPdfMarkupAnnotation::Init(page, p1, p2, reload));
    // A new annotation takes over the page's rotation, so that its text is upright when the page
    // is shown turned.
    if (page)
        m_rotation = page->Rotation();
    return TPdfError::None;
}

// Most entries that are missing or of the wrong type are passed over and leave the member as it
// was. Numbers that cannot be read in "CL" or "RD" fail the load.
TPdfError CPdfFreeTextAnnotation::Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload)
{
    PDF_TRY(CPdfMarkupAnnotation::Load(page, dictionary, reload));
    CPdfResolver resolver(Document());
    if (CPdfByteString appearance; Succeeded(dictionary.GetValueEx("DA", appearance, resolver)))
        PDF_TRY(m_defaultAppearance.Set(appearance));
    // Read as a real number so that 1.0 is accepted; 1.5 differs from its integer part and is
    // ignored.
    if (double quadding = 0; Succeeded(dictionary.GetValueEx("Q", quadding, resolver)) && quadding == int32_t(quadding))
        m_quadding = int32_t(quadding);
    PDF_TRY(LoadRichContents(dictionary, resolver));
    PDF_TRY(OnlyFatal(dictionary.GetValueEx("DS", m_defaultStyle, resolver)));
    if (CPdfName intent; Succeeded(dictionary.GetValueEx("IT", intent, resolver)))
        PDF_TRY(m_intent.Set(intent));
    // "CL" has a meaning only for the callout intent, so the intent must have been read before.
    if (m_intent.View() == kCalloutIntent && dictionary.Find("CL")) {
        const CPdfArray* points = nullptr;
        PDF_TRY(dictionary.GetValueEx("CL", points, resolver));
        double numbers[6] = {};
        // Four numbers make two points, six make three with a knee; an array of five or more
        // entries is asked for six.
        const size_t count = points->Size() >= 5 ? 6 : 4;
        PDF_TRY(points->GetNumbers(std::span(numbers, count), resolver));
        for (size_t i = 0; i < count; i += 2)
            PDF_TRY(m_callout.Add({numbers[i], numbers[i + 1]}));
    }
    if (dictionary.Find("RD"))
        if (const CPdfArray* differences = nullptr; Succeeded(dictionary.GetValueEx("RD", differences, resolver)))
            PDF_TRY(differences->GetNumbers(m_rectDifferences, resolver));
    if (CPdfName ending; Succeeded(dictionary.GetValueEx("LE", ending, resolver)))
        m_lineEnding = PdfLineEndingFromName(ending);
    if (int32_t rotation = 0; Succeeded(dictionary.GetValueEx("Rotate", rotation, resolver)))
        m_rotation = QuarterTurns(rotation);
    // Comes last because the layout is built from the members filled above. A focused annotation
    // is one being edited, so it gets its layout back at once.
    if (reload && IsFocused())
        PDF_TRY(OnlyFatal(EnsureLayout()));
    return TPdfError::None;
}

/// "RC" is a text string or a text stream. A stream's decoded data is held as the string that is written back, so that
/// the rich text reads the same either way; a stream that cannot be read whole stays as its reference.
TPdfError CPdfFreeTextAnnotation::LoadRichContents(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    // The unresolved entry is kept beside the resolved object: its reference is needed below to
    // load the stream, or to be stored itself.
    const CPdfObject* const entry = dictionary.Find("RC");
    const CPdfObject* rich = entry;
    if (!rich || Failed(resolver.ResolveFully(rich)) || !rich || rich->Array())
        return TPdfError::None;
    if (!rich->Dictionary())
        return rich->Clone(m_richContents);
    // A stream is always an indirect object, so a dictionary standing directly in the entry cannot
    // be one.
    if (!entry->IsReference())
        return TPdfError::None;

    CPdfObjectIdentifier id;
    PDF_TRY(entry->GetValueEx(id));
    CPdfBufferedStream stream(&Document());
    const TPdfError loaded = Document().LoadObject(id, stream);
    PDF_TRY(OnlyFatal(loaded));
    // Keeping the reference lets Write put the entry back unchanged instead of replacing it with
    // partial text.
    if (Failed(loaded) || stream.IsDataDamaged())
        return entry->Clone(m_richContents);
    m_richContents = CPdfSimpleObject::Create(CPdfByteString(AsText(stream.Data())));
    return m_richContents ? TPdfError::None : TPdfError::NoMemory;
}

// Writes an entry only where it says something: zero differences, no rotation, empty texts and no
// line ending are left out.
TPdfError CPdfFreeTextAnnotation::Write(CPdfDictionary& dictionary) const
{
    PDF_TRY(CPdfMarkupAnnotation::Write(dictionary));
    if (std::ranges::any_of(m_rectDifferences, [](double d) { return d != 0; })) {
        const CPdfArrayPtr differences = CPdfArray::Create(m_rectDifferences);
        PDF_TRY(differences ? dictionary.SetValueEx("RD", differences) : TPdfError::NoMemory);
    }
    if (m_rotation != 0)
        PDF_TRY(dictionary.SetValueEx("Rotate", m_rotation));
    if (!m_defaultAppearance.IsEmpty())
        PDF_TRY(dictionary.SetValueEx("DA", CPdfByteString(m_defaultAppearance.View())));
    if (!m_defaultStyle.IsNull())
        PDF_TRY(dictionary.SetValueEx("DS", m_defaultStyle.View()));
    // Other values are left out: 0 is the default for "Q", and an unknown number that Load
    // accepted is not passed on.
    if (m_quadding == 1 || m_quadding == 2)
        PDF_TRY(dictionary.SetValueEx("Q", m_quadding));
    if (m_richContents)
        PDF_TRY(dictionary.SetValueEx("RC", m_richContents.Ptr()));
    if (!m_intent.IsEmpty())
        PDF_TRY(dictionary.SetValueEx("IT", CPdfName(m_intent.View())));
    // Flattens the points into the pairs that Load reads: (10, 20) and (30, 40) become 10, 20, 30,
    // 40.
    if (!m_callout.IsEmpty()) {
        CPdfVector<double> numbers;
        for (const CPdfPoint& point : m_callout) {
            PDF_TRY(numbers.Add(point.x));
            PDF_TRY(numbers.Add(point.y));
        }
        const CPdfArrayPtr callout = CPdfArray::Create(std::span<const double>(numbers.begin(), numbers.end()));
        PDF_TRY(callout ? dictionary.SetValueEx("CL", callout) : TPdfError::NoMemory);
    }
    if (m_lineEnding != TLineEnding::None)
        PDF_TRY(dictionary.SetValueEx("LE", CPdfName(PdfLineEndingName(m_lineEnding))));
    return TPdfError::None;
}

bool CPdfFreeTextAnnotation::WritesKey(std::string_view key) const
{
    return std::ranges::find(kFreeTextKeys, key) != std::end(kFreeTextKeys) || CPdfMarkupAnnotation::WritesKey(key);
}

// Like the other hooks, it builds a layout if there is none, because RegenerateAppearance does
// nothing without one and the change would not be drawn.
TPdfError CPdfFreeTextAnnotation::OnOpacityChanged()
{
    PDF_TRY(EnsureLayout());
    double opacity = 1;
    (void)GetStrokeOpacity(opacity);  // Opaque without one.
    return m_layout->SetOpacity(opacity);
}

// Rect() is already the new rectangle; the old corners come as arguments. The callout moves first,
// since both a newly built layout and the redrawing below use its points.
TPdfError CPdfFreeTextAnnotation::OnRectChanged(const CPdfPoint& oldLowerLeft, const CPdfPoint& oldUpperRight)
{
    MoveCallout({oldLowerLeft.x, oldLowerLeft.y, oldUpperRight.x, oldUpperRight.y});
    PDF_TRY(EnsureLayout());
    PDF_TRY(SetLayoutBox(*m_layout));
    return DrawCallout(*m_layout);
}

/// A box that was only moved takes the whole callout along. One that changed its size leaves the point shown on what
/// it shows, and keeps the knee and the end where they were against the text's frame, so the line stays attached.
void CPdfFreeTextAnnotation::MoveCallout(const CPdfRect& old)
{
    const CPdfRect rect = Rect();
    const auto same = [](double a, double b) {
        // The tolerance is relative, but not below that for a size of 1: at 100 it is 1e-7, and
        // near zero it stays at 1e-9.
        return std::abs(a - b) <= kSameExtent * std::max({1.0, std::abs(a), std::abs(b)});
    };
    if (same(rect.Width(), old.Width()) && same(rect.Height(), old.Height())) {
        const CPdfMatrix move = RectChange(old.LowerLeft(), old.UpperRight());
        for (CPdfPoint& point : m_callout)
            point = move.Transform(point);
        return;
    }
    const CPdfRect from = TextFrame(old), to = TextFrame(rect);
    // Starts at 1 to leave the point shown in place. When the frame grows from 0..100 to 0..150,
    // an end at 100 goes to 150 and a knee at 120 to 170.
    for (size_t i = 1; i < m_callout.Size(); ++i)
        m_callout[i] = {FollowSides(m_callout[i].x, from.left, from.right, to.left, to.right),
                        FollowSides(m_callout[i].y, from.bottom, from.top, to.bottom, to.top)};
}

// The box less its insets, in the order left, bottom, right, top, with the corners sorted first.
// Insets larger than the box leave a frame of no width: 0..10 with 8 and 5 gives 8..8, which
// FollowSides can handle.
CPdfRect CPdfFreeTextAnnotation::TextFrame(const CPdfRect& box) const
{
    double insets[4];
    FrameInsets(insets);
    const CPdfRect r = CPdfRect::FromCorners(box.LowerLeft(), box.UpperRight());
    const double left = r.left + insets[0], right = std::max(left, r.right - insets[2]);
    const double bottom = r.bottom + insets[1], top = std::max(bottom, r.top - insets[3]);
    return {left, bottom, right, top};
}

TPdfError CPdfFreeTextAnnotation::OnBorderChanged(double, double, double)
{
    PDF_TRY(EnsureLayout());
    PDF_TRY(SetLayoutBorder(*m_layout));
    return DrawCallout(*m_layout);  // The ending's size follows the width.
}

TPdfError CPdfFreeTextAnnotation::OnColorChanged()
{
    PDF_TRY(EnsureLayout());
    // Without a color the background must be cleared explicitly, as the layout would keep the one
    // set before.
    if (uint32_t argb = 0; GetColorARGB(argb))
        PDF_TRY(m_layout->SetBackgroundColor(argb & 0xFFFFFF));
    else
        PDF_TRY(m_layout->ClearBackgroundColor());
    return m_layout->UpdateBorderAndBackground();
}

// Applies a change of the page's geometry to what the rectangle does not cover: rotation, callout
// points, and the lengths in the default style and the rich contents.
TPdfError CPdfFreeTextAnnotation::TransformContent(const CPdfMatrix& matrix, int32_t rotation, double scale)
{
    m_rotation = QuarterTurns(rotation + m_rotation);
    for (CPdfPoint& point : m_callout)
        point = matrix.Transform(point);
    if (m_layout)
        PDF_TRY(DrawCallout(*m_layout));
    CPdfRichTextStyle style;
    PDF_TRY(style.Parse(m_defaultStyle.View()));
    CPdfRichTextStyle scaled;
    // Starts as a copy, so that properties without a length to scale are kept. NotFound means that
    // there was nothing to scale, and the stored text then stays untouched.
    PDF_TRY(scaled.Set(style));
    if (const TPdfError error = style.Scale(scale, scaled); error != TPdfError::NotFound) {
        PDF_TRY(error);
        PDF_TRY(StyleText(scaled, m_defaultStyle));
    }
    return ScaleRichContents(scale);
}

TPdfError CPdfFreeTextAnnotation::ScaleRichContents(double scale)
{
    // A reference stands for a stream that could not be read whole, so there is no text here to
    // scale.
    if (!m_richContents || m_richContents->IsReference())
        return TPdfError::None;
    CPdfByteString xhtml;
    if (m_richContents->Type() != CPdfObject::TType::String || Failed(m_richContents->GetValueEx(xhtml)))
        return TPdfError::InvalidArgument;
    CPdfRichTextElementPtr root;
    PDF_TRY(PdfParseRichText(AsBytes(xhtml), root));
    bool hasScaled = false;
    // Visits the nodes from the root on; text nodes carry no style and are skipped.
    for (CPdfRichTextNode* node = root; node; node = node->Next()) {
        CPdfRichTextElement* const element = node->AsElement();
        if (!element)
            continue;
        // Has to come before Style() is used below, since an element may not have a style yet.
        PDF_TRY(element->Extension().EnsureStyle());
        CPdfRichTextStyle scaled;
        const TPdfError error = element->Extension().Style()->Scale(scale, scaled);
        if (error == TPdfError::NotFound)
            continue;
        PDF_TRY(error);
        // Here scaled began empty, so merging overwrites the scaled lengths and leaves the
        // element's other properties alone.
        PDF_TRY(element->Extension().MergeStyle(scaled));
        hasScaled = true;
    }
    // Rich contents without any length keep their exact text instead of being serialized anew.
    if (!hasScaled)
        return TPdfError::None;
    CPdfAsciiStringBuffer written;
    PDF_TRY(root->Extension().Serialize(written));
    CPdfObjectPtr rich = CPdfSimpleObject::Create(CPdfByteString(written.View()));
    if (!rich)
        return TPdfError::NoMemory;
    // Replaced only after all steps have succeeded; on a failure the old rich contents remain.
    m_richContents = std::move(rich);
    return TPdfError::None;
}

// Builds the layout when editing can begin, so that the queries that do not build one themselves,
// such as ContentLength and TextOrigin, have it to ask.
void CPdfFreeTextAnnotation::OnGotFocus()
{
    CPdfMarkupAnnotation::OnGotFocus();
    const CPdfAutoSyncLock lock(Lock());
    PdfIgnore(EnsureLayout());  // Without a layout the annotation is only drawn.
}

void CPdfFreeTextAnnotation::OnLostFocus(IPdfFocusable* successor)
{
    CPdfMarkupAnnotation::OnLostFocus(successor);
    const CPdfAutoSyncLock lock(Lock());
    // Edits may so far exist only in the layout, so a modified annotation keeps it. Otherwise it
    // can be built again from the entries.
    if (!IsModified())
        m_layout = nullptr;
}
