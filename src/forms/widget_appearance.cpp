// How a widget gets its look. Every look is a variable-text layout built from the widget and its field: committed as
// an appearance stream at regeneration, or handed to the renderer from memory while the widget is being edited or
// while its stored stream cannot be used. The streams that the engine writes carry "ReuseID" in their private data,
// so that the next regeneration writes over them; a stream of another producer is never overwritten.

#include "annotations/appearance.h"
#include "annotations/piece_info.h"
#include "forms/choice_field.h"
#include "forms/form.h"
#include "forms/form_field.h"
#include "forms/widget_annotation.h"
#include "layout/content_element.h"
#include "layout/variable_text_layout.h"
#include "richtext/style.h"

namespace {

using TLayout = CPdfVariableTextLayout;
using TMode = CPdfAnnotation::TAppearanceMode;
using THighlight = CPdfAnnotationAppearanceBase::THighlightMode;

// State name of a button that is not selected. FillContent draws no mark for it, and
// RegenerateAppearance writes a stream under this name beside the one for the on state.
constexpr std::string_view kOffState = "Off";

// Only the exact values 90 and 270 count as turned. 450 or -90 would pass as upright, so the
// rotation has to arrive already reduced to 0, 90, 180 or 270.
bool IsQuarterTurned(int32_t rotation)
{
    return rotation == 90 || rotation == 270;
}

/// The extent of a combo box's edit part across its lines: the stored rectangle's.
double EditExtent(const CPdfRect& stored, int32_t rotation)
{
    // A stored rectangle 100 wide and 20 high gives 20 at rotation 0 or 180, and 100 at 90 or 270.
    // The result is never negative.
    return std::abs(IsQuarterTurned(rotation) ? stored.Width() : stored.Height());
}

/// The pressed look of a button without a down appearance of its own, from "H".
THighlight PressedLook(std::string_view mode)
{
    if (mode == "N")
        return THighlight::None;
    if (mode == "P" || mode == "T")
        return THighlight::Push;
    // Every name not tested above ends here, so an unknown mode still shows some reaction to the
    // press.
    return THighlight::Outline;
}

/// A pressed widget shows its border the other way round.
TLayout::TBorderEffect DownEffect(TLayout::TBorderEffect effect)
{
    // Inset and beveled change places. Any other effect, a flat border included, becomes inset, so
    // that a pressed button looks sunken.
    return effect == TLayout::kInset ? TLayout::kBeveled : TLayout::kInset;
}

/// A "Tf" that the default appearance gives without a font name and a number would stop the style from being read;
/// it is left out, and the rest of the appearance kept. With `all`, every "Tf" goes: an appearance that shows no text
/// holds no font for its name.
void DropFontOperators(CPdfContentElementPtr& head, bool all = false)
{
    // An empty list is allowed: a null head skips the loop. If every element is taken out, head
    // ends as null, which callers must accept.
    for (CPdfContentStreamElement* element = head; element;) {
        // The element owns the rest of the list, so the rest is held while the element is taken out.
        const CPdfContentElementPtr next = PdfRetain(element->Next());
        const CPdfObject* const font = element->Operand(0);
        const CPdfObject* const size = element->Operand(1);
        // "/F1 12 Tf" is kept, while "12 Tf" has one operand and "/F1 /F2 Tf" has no number for
        // its size, so both go. The operand count is tested before the pointers are used.
        if (element->Name() == "Tf" && (all || element->OperandCount() != 2 || !font ||
                                        font->Type() != CPdfObject::TType::Name || !size || !size->IsNumber())) {
            // Compared before the unlinking, because the caller's head has to move on when its own
            // element goes. Otherwise head would keep the dropped operator and lose the rest of
            // the list.
            const bool isHead = element == head;
            CPdfContentStreamElement::Unlink(*element);
            if (isHead)
                head = next;
        }
        element = next;
    }
}

}  // namespace

// The widget's own default appearance wins, and the field is asked only when that is empty. With
// neither, the call succeeds and leaves elements null, so null is a valid result and not a
// failure.
TPdfError CPdfWidgetAnnotation::ParseDefaultAppearance(CPdfAutoReleasePtr<CPdfContentStreamElement>& elements) const
{
    elements = nullptr;
    CPdfVector<char> inherited;
    std::string_view appearance = m_defaultAppearance.View();
    if (appearance.empty() && m_field) {
        // A field without a default appearance is no error; inherited then stays empty. The view
        // set next points into inherited, which therefore has to live until the parse is done.
        PDF_TRY(AllowMissing(m_field->GetDefaultAppearance(inherited)));
        appearance = std::string_view(inherited.begin(), inherited.end());
    }
    if (appearance.empty())
        return TPdfError::None;
    PDF_TRY(CPdfContentStreamElement::Parse(Document(), appearance, elements));
    DropFontOperators(elements);
    return TPdfError::None;
}

// Tells whether the stored stream must be passed over. GetAppearance asks without force, so there
// the answer depends on the form's NeedAppearances flag and on the stream itself.
bool CPdfWidgetAnnotation::NeedsAppearanceRegeneration(bool force) const
{
    const CPdfAutoSyncLock lock(Lock());
    if (!m_field || m_field->Type() == CPdfFormField::TType::Unknown)
        return false;
    const CPdfForm* const form = Document().Form();
    const bool showsText =
        m_field->Type() == CPdfFormField::TType::Text || m_field->Type() == CPdfFormField::TType::Choice;
    // Force and NeedAppearances count for text and choice fields only. Buttons and signatures go
    // by the last line alone and keep a valid stream whatever the form asks for.
    if ((force || (form && form->NeedAppearances())) && showsText)
        return true;
    return !HasValidAppearanceStream();
}

// Every failure on the way answers false: a null id, a stream that does not load, private data
// that cannot be read. In doubt a stream counts as foreign and is not written over.
bool CPdfWidgetAnnotation::IsReusableAppearance(CPdfObjectIdentifier id) const
{
    if (id.IsNull())
        return false;
    CPdfResolver resolver(Document());
    const CPdfDictionary* stream = nullptr;
    if (Failed(resolver.Load(id, stream)))
        return false;
    CPdfPieceInfo info;
    CPdfObjectPtr data;
    if (Failed(PdfGetPrivateData(info, Document(), *stream)) || Failed(PdfGetPrivateDictionary(info, Document(), data)))
        return false;
    bool reuse = false;
    // The key must be present, readable as a boolean and true; a stored false refuses the reuse
    // just as a missing key does.
    return data && data->Dictionary() && Succeeded(data->Dictionary()->GetValueEx("ReuseID", reuse)) && reuse;
}

// Builds the layout for the state that the widget is in now, in normal mode. CreateStateLayout
// takes the same lock again, so the lock has to allow nesting on one thread.
TPdfError CPdfWidgetAnnotation::CreateLayout(CPdfAutoReleasePtr<CPdfVariableTextLayout>& layout, bool* autoFontSize,
                                             TTextExtent extent) const
{
    const CPdfAutoSyncLock lock(Lock());
    CPdfAsciiStringBuffer state;
    PDF_TRY(GetAppearanceState(state));
    return CreateStateLayout(state.View(), TMode::Normal, layout, autoFontSize, extent);
}

// Does all the work on a local layout and hands it over in the last step, so a failure leaves the
// caller's layout as it was. The autoFontSize flag is written earlier and may already be set when
// filling the content fails.
TPdfError CPdfWidgetAnnotation::CreateStateLayout(std::string_view state, TAppearanceMode mode,
                                                  CPdfAutoReleasePtr<CPdfVariableTextLayout>& layout,
                                                  bool* autoFontSize, TTextExtent extent) const
{
    const CPdfAutoSyncLock lock(Lock());
    // A reference of its own keeps the field alive through all the calls below, even if the widget
    // is moved to another field meanwhile.
    const CPdfAutoReleasePtr<CPdfFormField> field = m_field;
    if (!field)
        return TPdfError::Unsupported;
    CPdfContentElementPtr appearance;
    PDF_TRY(ParseDefaultAppearance(appearance));

    using TType = CPdfFormField::TType;
    // A combo box gets both an edit text and an option list, a list box only the options, and
    // every other field only a text. Code that uses TextBlock or OptionBlock must therefore expect
    // null for some kinds.
    uint32_t kind = TLayout::kTextContent;
    if (field->Type() == TType::Choice)
        kind = field->GetFlag(CPdfFormField::kCombo) ? TLayout::kTextContent | TLayout::kOptionContent
                                                     : TLayout::kOptionContent;

    CPdfRichTextStyle declared, style;
    const TPdfError declaredResult = field->GetDefaultStyle(declared);
    PDF_TRY(OnlyFatal(declaredResult));  // Any other failure only means that there is no style to pass on.
    PDF_TRY(TLayout::GetDefaultStyle(Document(), appearance, Succeeded(declaredResult) ? &declared : nullptr, style));
    // The order matters: the default style has just been read from this appearance, font and size
    // included. Dropping the operators earlier would take the size away from the style.
    if (m_paperMetadata && field->Type() == TType::Text)
        DropFontOperators(appearance, true);  // A barcode shows no text.

    const CPdfRect rect = Rect();
    CPdfAutoReleasePtr<TLayout> made;
    // The edit part is measured on the collapsed rectangle, while the bounding box below uses
    // Rect, which is the larger one while a combo box is open.
    PDF_TRY(TLayout::Create(Document(), kind, EditExtent(CollapsedRect(), m_rotation), m_rotation, appearance, style,
                            nullptr, made));
    PDF_TRY(SetReuseTarget(*made, state, mode));

    uint32_t argb = 0;
    // The result is kept in a variable because argb is shared with the border colour below, and
    // the border needs to know later whether argb holds a background. The mask cuts the alpha
    // byte: 0xFF336699 becomes 0x336699.
    const bool hasBackground = PdfColorComponentsToRGB(m_backgroundColor, argb);
    if (hasBackground)
        PDF_TRY(made->SetBackgroundColor(argb & 0xFFFFFF));
    // The border's own colour is tried first. When it does not convert, argb still has to hold the
    // background's value for the second half of the condition to make sense, so no other use of
    // argb may come between.
    if (PdfColorComponentsToRGB(m_borderColor, argb) || hasBackground)
        PDF_TRY(made->SetBorderColor(argb & 0xFFFFFF));  // Without its own, the border takes the background's colour.
    else
        PDF_TRY(made->ClearBorderColor());

    CPdfVector<double> dashes;
    PDF_TRY(GetBorderDashPattern(dashes));
    TLayout::TBorderEffect effect = PdfBorderEffect(BorderStyle());
    if (mode == TMode::Down)
        effect = DownEffect(effect);
    // A border that the layout refuses does not cost the widget its whole look; only fatal errors
    // stop here.
    PDF_TRY(OnlyFatal(made->SetBorder(GetBorderWidth(), dashes, effect)));
    PDF_TRY(made->SetBoundingBox(LayoutBox(rect)));

    const auto size = style.GetFontSize();
    if (!size)
        return TPdfError::Unexpected;
    // The fitting works in points, so a size in another unit is refused rather than taken as a
    // number of points.
    if (size->unit != CPdfRichTextStyle::Unit::Pt)
        return TPdfError::NotImplemented;
    // A size of 0 asks for an automatic one, and a negative size is treated the same way.
    const bool autoSize = size->value <= 0;
    if (autoFontSize)
        *autoFontSize = autoSize;

    // The clamp turns -3 into 0, which FillContent reads as automatic again. Content comes after
    // the rotation, border and box have been set on the layout.
    PDF_TRY(FillContent(*field, *made, state, std::max(size->value, 0.0), extent));
    layout = std::move(made);
    return TPdfError::None;
}

// Names the stream that a later commit may write over. Finding none is a success: the layout then
// has no form id from here.
TPdfError CPdfWidgetAnnotation::SetReuseTarget(CPdfVariableTextLayout& layout, std::string_view state,
                                               TAppearanceMode mode) const
{
    CPdfObjectIdentifier current;
    if (Failed(GetAppearanceStreamId(mode, state, current)))
        return TPdfError::None;
    if (mode == TMode::Down) {
        // A down appearance that shares the normal stream must not overwrite it.
        CPdfObjectIdentifier normal;
        // A failed lookup leaves normal null, which differs from the current id, so the down
        // stream still goes on to the reuse test.
        PdfIgnore(GetAppearanceStreamId(TMode::Normal, state, normal));
        if (current == normal)
            return TPdfError::None;
    }
    if (IsReusableAppearance(current))
        layout.SetFormId(current);
    return TPdfError::None;
}

TPdfError CPdfWidgetAnnotation::FillContent(CPdfFormField& field, CPdfVariableTextLayout& layout,
                                            std::string_view state, double fontSize, TTextExtent extent) const
{
    using TType = CPdfFormField::TType;
    // The same test as in CreateStateLayout. The size itself serves only text fields, where it
    // helps to decide how much of a long value is laid out.
    const bool autoSize = fontSize <= 0;
    switch (field.Type()) {
    case TType::Text:
        PDF_TRY(FillTextContent(layout, extent, fontSize));
        if (m_paperMetadata)
            return TPdfError::None;  // A barcode's image covers the box; there is no text to size or space.
        if (autoSize)
            PDF_TRY(ApplyAutoFontSize(layout));
        return ApplyCombCellWidth(layout);
    case TType::Choice:
        PDF_TRY(FillChoiceContent(layout));
        return autoSize ? ApplyAutoFontSize(layout) : TPdfError::None;
    case TType::Button:
        // Only the exact state "Off" clears the mark; any other name, an empty one included,
        // counts as on. For a push button the flag has no effect, as its caption is shown in
        // either case.
        PDF_TRY(SetButtonContent(layout, state != kOffState));
        if (autoSize)
            PDF_TRY(ApplyAutoFontSize(layout));
        if (!IsCircleCaption())
            return TPdfError::None;
        // The captions "l" and "m" make the button round. The border and background are redrawn
        // after the switch, so that they follow the new shape.
        PDF_TRY(layout.SetCircular(true));
        return layout.UpdateBorderAndBackground();
    // A signature gets only the border and background that the layout already has.
    case TType::Signature: return TPdfError::None;
    default: return TPdfError::NotImplemented;
    }
}

// Stores the layout as a stream and enters it in the appearance dictionary. Without a state there
// is one stream for the whole widget; with one, the stream goes under that name in "D" or "N".
TPdfError CPdfWidgetAnnotation::CommitAppearance(std::string_view state, TAppearanceMode mode, bool push,
                                                 CPdfVariableTextLayout& layout)
{
    PDF_TRY(layout.CommitFonts());
    CPdfDictionaryPtr data;
    PDF_TRY(PdfCreate(data));
    // IsReusableAppearance looks for this mark at the next regeneration. Without it the engine
    // would take its own stream for a foreign one.
    PDF_TRY(data->SetValueEx("ReuseID", true));
    CPdfPieceInfo info;
    PDF_TRY(PdfSetPrivateData(info, data));
    CPdfObjectIdentifier id;
    PDF_TRY(layout.Commit(info.dictionary.Ptr(), id));

    if (state.empty())
        return SetNormalAppearance(id);
    if (mode == TMode::Down)
        return SetAppearanceStreamId("D", state, id);
    PDF_TRY(SetAppearanceStreamId("N", state, id));
    PDF_TRY(AllowMissing(SetAppearanceStreamId("R", {}, {})));
    // A push button loses its whole "D" entry, which would otherwise go on showing the old caption
    // when pressed. Check boxes and radio buttons pass false, as their down streams are written
    // separately.
    return push ? AllowMissing(SetAppearanceStreamId("D", {}, {})) : TPdfError::None;
}

// The down and rollover entries go along with the old normal look, since they would still show the
// former content. An entry that was never there is no error.
TPdfError CPdfWidgetAnnotation::SetNormalAppearance(CPdfObjectIdentifier id)
{
    PDF_TRY(CPdfAnnotation::SetNormalAppearance(id));
    PDF_TRY(AllowMissing(SetAppearanceStreamId("D", {}, {})));
    return AllowMissing(SetAppearanceStreamId("R", {}, {}));
}

TPdfError CPdfWidgetAnnotation::RegenerateAppearance()
{
    const CPdfAutoReleasePtr<CPdfFormField> field = m_field;
    if (!field)
        return TPdfError::None;
    using TType = CPdfFormField::TType;
    switch (field->Type()) {
    case TType::Button: {
        CPdfAsciiStringBuffer state;
        if (field->GetFlag(CPdfFormField::kPushbutton)) {
            PDF_TRY(GetAppearanceState(state));
            return CommitStateLayout(state.View(), TMode::Normal, true);
        }
        // The name of the on state has to be read before the reset, because it is a key of the
        // very dictionary that the reset clears.
        PDF_TRY(GetAppearanceStateOn(state));
        ResetAppearanceDictionary();
        // Writes four streams: on and off for the normal look, then on and off for the pressed
        // one. With the normal ones in place first, SetReuseTarget can compare against them and
        // keep a down layout from writing over them.
        for (const TMode mode : {TMode::Normal, TMode::Down}) {
            PDF_TRY(CommitStateLayout(state.View(), mode, false));
            PDF_TRY(CommitStateLayout(kOffState, mode, false));
        }
        return TPdfError::None;
    }
    case TType::Text:
    case TType::Choice:
    case TType::Signature: return RegenerateContent(*field);
    default: return TPdfError::None;
    }
}

TPdfError CPdfWidgetAnnotation::CommitStateLayout(std::string_view state, TAppearanceMode mode, bool push)
{
    CPdfAutoReleasePtr<TLayout> layout;
    PDF_TRY(CreateStateLayout(state, mode, layout));
    return CommitAppearance(state, mode, push, *layout);
}

TPdfError CPdfWidgetAnnotation::RegenerateContent(CPdfFormField& field)
{
    // A live layout holds the text as edited, so it is committed as it stands, without looking at
    // the stored stream or the form's flag.
    if (m_layout) {
        PDF_TRY(ApplyDisplayText(*m_layout));
        return CommitAppearance({}, TMode::Normal, true, *m_layout);
    }
    const bool isSignature = field.Type() == CPdfFormField::TType::Signature;
    // A signature's look is the application's: the engine draws one only for a widget that has none.
    CPdfObjectIdentifier look;
    if (isSignature && Succeeded(GetAppearanceStreamId(TMode::Normal, {}, look)))
        return TPdfError::None;
    const CPdfForm* const form = Document().Form();
    const bool ignoresStream = form && form->NeedAppearances() && !isSignature;
    // A valid stream is left alone unless the form asks for new appearances; for a signature that
    // request does not count.
    if (!ignoresStream && HasValidAppearanceStream())
        return TPdfError::None;
    CPdfAutoReleasePtr<TLayout> layout;
    bool autoSize = false;
    // The layout is made only for this commit and does not become m_layout. Shown allows a very
    // long value to be cut to what can appear in the box.
    PDF_TRY(CreateLayout(layout, &autoSize, TTextExtent::Shown));
    // The widget takes over what the layout found out: OnRectChanged reads the automatic size flag
    // to decide whether to fit the font again.
    m_autoFontSize = autoSize;
    PDF_TRY(m_selectedOptions.CopyFrom(layout->SelectedOptions()));
    // Filling the content uses the display text only while the widget has no focus; this step puts
    // it in whatever the focus.
    PDF_TRY(ApplyDisplayText(*layout));
    return CommitAppearance({}, TMode::Normal, true, *layout);
}

TPdfError CPdfWidgetAnnotation::ApplyDisplayText(CPdfVariableTextLayout& layout) const
{
    // An empty display text means that there is none, so it leaves the layout's text in place and
    // cannot be used to blank it.
    return m_displayText.IsEmpty() ? TPdfError::None : ReplaceLayoutText(layout, m_displayText.View());
}

// The look comes from the first source that applies: the live layout, a layout made for this call
// and not committed, or the stored stream. Only the stored stream depends on the mode.
TPdfError CPdfWidgetAnnotation::GetAppearance(TAppearanceMode mode,
                                              CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase>& appearance) const
{
    const CPdfAutoSyncLock lock(Lock());
    appearance = nullptr;
    THighlight highlight = THighlight::None;
    if (mode == TMode::Down && (!m_field || m_field->Type() == CPdfFormField::TType::Button)) {
        CPdfAsciiStringBuffer state;
        PDF_TRY(GetAppearanceState(state));
        CPdfObjectIdentifier down, normal;
        PdfIgnore(GetAppearanceStreamId(TMode::Down, state.View(), down));
        PdfIgnore(GetAppearanceStreamId(TMode::Normal, state.View(), normal));
        // Equal ids mean that the button has no pressed look of its own, so a highlight stands in
        // for it. This also holds when both lookups fail and both ids stay null.
        if (down == normal)
            highlight = PressedLook(m_highlightingMode.View());
    }

    if (m_layout) {
        PDF_TRY(PdfBufferAppearance(*m_layout, appearance));
    } else if (NeedsAppearanceRegeneration(false)) {
        CPdfAutoReleasePtr<TLayout> drawn;
        PDF_TRY(CreateLayout(drawn, nullptr, TTextExtent::Shown));
        if (drawn)
            PDF_TRY(PdfBufferAppearance(*drawn, appearance));
    } else {
        PDF_TRY(CPdfAnnotation::GetAppearance(mode, appearance));
    }
    // The sources above may succeed without giving an appearance, so null can reach this point and
    // is passed on to the caller.
    if (appearance) {
        appearance->highlightMode = highlight;
        appearance->highlightWidth = GetBorderWidth();
    }
    return TPdfError::None;
}

TPdfError CPdfWidgetAnnotation::OnBorderChanged(double, double, double)
{
    // Only a live layout has to follow the change; other layouts read the border afresh when they
    // are made. The three arguments are not used.
    if (!m_layout)
        return TPdfError::None;
    CPdfVector<double> dashes;
    PDF_TRY(GetBorderDashPattern(dashes));
    uint32_t argb = 0;
    const double width = PdfColorComponentsToRGB(m_borderColor, argb) ? GetBorderWidth() : 0;
    return m_layout->SetBorder(width, dashes, PdfBorderEffect(BorderStyle()));
}

TPdfError CPdfWidgetAnnotation::OnRectChanged(const CPdfPoint&, const CPdfPoint&)
{
    // The call may succeed without making a layout, hence the test after it.
    PDF_TRY(EnsureTextLayout());
    if (!m_layout)
        return TPdfError::None;
    // Rect answers the expanded rectangle while a combo box is open; its edit part keeps the stored one's extent.
    const CPdfRect rect = Rect();
    const bool isCombo = IsComboBox();
    if (isCombo)
        PDF_TRY(m_layout->SetEditHeight(EditExtent(CollapsedRect(), m_rotation)));
    // The box is set before the steps below, which all depend on the new size: cell width, font
    // size and scroll position.
    PDF_TRY(m_layout->SetBoundingBox(LayoutBox(rect)));
    // A list box has no text block, and ApplyCombCellWidth would fail with AccessDenied for it.
    // For a comb field with 10 cells, a box resized to 200 along the line gives cells of 20.
    if (m_layout->TextBlock())
        PDF_TRY(ApplyCombCellWidth(*m_layout));
    // The fitting ends with its own scrolling for text, choice and button fields, so the scrolling
    // below is needed only for a fixed size.
    if (m_autoFontSize)
        return ApplyAutoFontSize(*m_layout);
    if (IsListBox() && !isCombo)
        return m_layout->ScrollToMakeOptionVisible(m_layout->TopOption());
    return m_layout->ScrollToMakeCaretVisible(0, true);
}
