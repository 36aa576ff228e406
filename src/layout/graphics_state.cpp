/*
 * Tracks the graphics state at a point of the content by keeping the operators that set it.
 * Process offers an element to the ExtGState, colour, text and line handlers in turn, and a later
 * operator takes the slot of an earlier one. Values read from an ExtGState are kept as numbers
 * beside the slots, and reading one clears the slot it overrides, so a filled slot is the later
 * setting. The state can be written out again as operators, in an order that reproduces it, or
 * turned into a rich text style that holds what differs from a base.
 */
#include "layout/graphics_state.h"

#include "content/color/color_space.h"
#include "core/strings/text.h"
#include "document/document.h"
#include "layout/layout_root.h"
#include "richtext/style.h"

#include <algorithm>
#include <tuple>

namespace {

using TType = CPdfContentStreamElement::TType;

/// The element's operand as a name; empty when it is none.
std::string_view NameOperand(const CPdfContentStreamElement& element, size_t index)
{
    // A missing operand, one of another type and an empty name all give the empty view, so callers
    // need a single test.
    CPdfName name;
    const CPdfObject* operand = element.Operand(index);
    return operand && Succeeded(operand->GetValueEx(name)) ? std::string_view(name) : std::string_view();
}

int32_t IntegerOr(const CPdfContentElementPtr& slot, int32_t fallback)
{
    // An empty slot, a missing operand and one that does not read as an integer all give the
    // fallback.
    int32_t value = fallback;
    const CPdfObject* operand = slot ? slot->Operand(0) : nullptr;
    return operand && Succeeded(operand->GetValueEx(value)) ? value : fallback;
}

using Unit = CPdfRichTextStyle::Unit;

/// Whether a property belongs in a style that holds only what differs from the base.
template <typename T>
bool Differs(const CPdfRichTextStyle* base, std::optional<T> (CPdfRichTextStyle::*get)() const, const T& value)
{
    // Without a base there is nothing to inherit from, so the property has to be written.
    if (!base)
        return true;
    // A base that does not hold the property counts as different, even if the value is the usual
    // default.
    const std::optional<T> held = (base->*get)();
    return !held || !(*held == value);
}

bool DiffersInPoints(const CPdfRichTextStyle* base,
                     std::optional<CPdfRichTextStyle::length_t> (CPdfRichTextStyle::*get)() const, double points)
{
    return Differs(base, get, CPdfRichTextStyle::length_t{points, Unit::Pt});
}

}  // namespace

// Visits the slots in the order in which they can be replayed. The "gs" operators come first,
// since an ExtGState may set a line width that a later "w" overrode. A colour space comes before
// its values, because choosing a space resets the colour. The resolved font and the numbers read
// from an ExtGState are not slots and are not visited.
template <typename Visitor>
void CPdfLayoutGraphicsState::ForEachSlot(Visitor&& visit) const
{
    for (const TSlot& state : m_extGStates)
        visit(state);
    for (const TSlot* slot :
         {&m_fontSlot, &m_charSpacing, &m_wordSpacing, &m_horizontalScaling, &m_textRise, &m_leading, &m_renderingMode,
          &m_strokeSpace, &m_strokeValues, &m_fillSpace, &m_fillValues, &m_lineWidth, &m_miterLimit, &m_dash,
          &m_lineCap, &m_lineJoin, &m_renderingIntent, &m_flatness})
        visit(*slot);
}

bool CPdfLayoutGraphicsState::operator==(const CPdfLayoutGraphicsState& other) const
{
    const auto slots = [](const CPdfLayoutGraphicsState& s) {
        return std::tie(s.m_fillSpace, s.m_fillValues, s.m_strokeSpace, s.m_strokeValues, s.m_charSpacing,
                        s.m_wordSpacing, s.m_leading, s.m_renderingMode, s.m_horizontalScaling, s.m_textRise,
                        s.m_fontSlot, s.m_lineWidth, s.m_lineCap, s.m_lineJoin, s.m_miterLimit, s.m_dash,
                        s.m_renderingIntent, s.m_flatness, s.m_font, s.m_extLineWidth, s.m_extMiterLimit,
                        s.m_extLineCap, s.m_extLineJoin);
    };
    // The list of "gs" operators is compared apart, element by element, so the same ones in
    // another order make a different state.
    return slots(*this) == slots(other) && std::ranges::equal(m_extGStates, other.m_extGStates);
}

TPdfError CPdfLayoutGraphicsState::Assign(const CPdfLayoutGraphicsState& other)
{
    if (&other == this)
        return TPdfError::None;
    // Copying the list is the step that can run out of memory, so it is done aside and first. A
    // failure leaves this state whole rather than half of one and half of the other.
    CPdfVector<TSlot> states;
    PDF_TRY(states.Reserve(other.m_extGStates.Size()));
    for (const TSlot& state : other.m_extGStates)
        PdfIgnore(states.Add(state));  // Reserved above.

    m_extGStates = std::move(states);
    m_fillSpace = other.m_fillSpace;
    m_fillValues = other.m_fillValues;
    m_strokeSpace = other.m_strokeSpace;
    m_strokeValues = other.m_strokeValues;
    m_charSpacing = other.m_charSpacing;
    m_wordSpacing = other.m_wordSpacing;
    m_leading = other.m_leading;
    m_renderingMode = other.m_renderingMode;
    m_horizontalScaling = other.m_horizontalScaling;
    m_textRise = other.m_textRise;
    m_fontSlot = other.m_fontSlot;
    m_lineWidth = other.m_lineWidth;
    m_lineCap = other.m_lineCap;
    m_lineJoin = other.m_lineJoin;
    m_miterLimit = other.m_miterLimit;
    m_dash = other.m_dash;
    m_renderingIntent = other.m_renderingIntent;
    m_flatness = other.m_flatness;
    m_font = other.m_font;
    m_extLineWidth = other.m_extLineWidth;
    m_extMiterLimit = other.m_extMiterLimit;
    m_extLineCap = other.m_extLineCap;
    m_extLineJoin = other.m_extLineJoin;
    return TPdfError::None;
}

bool CPdfLayoutGraphicsState::IsEmpty() const
{
    // Looks at the slots alone; a resolved font or a number from an ExtGState does not count.
    bool isEmpty = true;
    ForEachSlot([&](const TSlot& slot) { isEmpty &= !slot; });
    return isEmpty;
}

TPdfError CPdfLayoutGraphicsState::Process(CPdfLayoutRoot& root, CPdfContentStreamElement& element, uint32_t categories,
                                           bool& handled)
{
    // Each handler runs only if those before it did not take the element. If none does, the result
    // is None with handled false, which tells the caller that the element sets no state kept here.
    // An error can come with handled already true, so the error has to be looked at first.
    handled = false;
    PDF_TRY(ProcessExtGStateOperator(root, element, categories, handled));
    if (!handled)
        ProcessColorOperator(element, handled);
    if (!handled)
        PDF_TRY(ProcessTextStateOperator(element, categories, handled));
    if (!handled)
        ProcessLineStateOperator(element, handled);
    return TPdfError::None;
}

TPdfError CPdfLayoutGraphicsState::ProcessExtGStateOperator(CPdfLayoutRoot& root, CPdfContentStreamElement& element,
                                                            uint32_t categories, bool& handled)
{
    if (element.Type() != TType::gs)
        return TPdfError::None;
    handled = true;
    const std::string_view name = NameOperand(element, 0);
    if (name.empty())
        return TPdfError::InvalidArgument;

    // A "gs" of the same name is dropped and the new one goes to the end, which keeps the list
    // from growing when content repeats a name. With A, B, C in the list, another B gives A, C, B:
    // its values now come after those of C, as they do in the content.
    size_t kept = 0;
    for (size_t i = 0; i < m_extGStates.Size(); ++i) {
        if (NameOperand(*m_extGStates[i], 0) != name)
            m_extGStates[kept++] = std::move(m_extGStates[i]);
    }
    m_extGStates.Truncate(kept);
    PDF_TRY(m_extGStates.Add(PdfRetain(&element)));
    // A caller that wants neither text nor line state needs no lookup, so for it a missing
    // resource is no error. The operator is in the list by now in either case.
    if (!(categories & (kTextState | kLineState)))
        return TPdfError::None;

    CPdfObjectPtr state;
    PDF_TRY(root.GetResource("ExtGState", name, state));
    if (state->Array())
        return TPdfError::Unexpected;
    if (!state->Dictionary())
        return TPdfError::InvalidArgument;
    return ApplyExtGState(root, *state->Dictionary(), categories);
}

TPdfError CPdfLayoutGraphicsState::ApplyExtGState(CPdfLayoutRoot& root, const CPdfDictionary& state,
                                                  uint32_t categories)
{
    if ((categories & kTextState) && state.Find("Font"))
        return TPdfError::NotImplemented;  // Fonts set by an ExtGState are not edited.
    if (!(categories & kLineState))
        return TPdfError::None;

    CPdfDocument* document = nullptr;
    PDF_TRY(root.GetDocument(document));
    CPdfResolver resolver(*document);
    // Reads one entry and, when it is there, clears the operator slot that it overrides. An absent
    // entry changes nothing, and one that cannot be read ends the call with its slot untouched.
    // After "3 w" and a "gs" with LW 5, m_lineWidth is empty and LineWidth answers 5; a following
    // "2 w" fills the slot again and the answer is 2.
    const auto read = [&](std::string_view key, auto& value, TSlot& overridden) -> TPdfError {
        const TPdfError error = state.GetValueEx(key, value, resolver);
        if (error == TPdfError::NotFound)
            return TPdfError::None;
        PDF_TRY(error);
        overridden = nullptr;
        return TPdfError::None;
    };
    PDF_TRY(read("LW", m_extLineWidth, m_lineWidth));
    PDF_TRY(read("LC", m_extLineCap, m_lineCap));
    PDF_TRY(read("LJ", m_extLineJoin, m_lineJoin));
    PDF_TRY(read("ML", m_extMiterLimit, m_miterLimit));
    // Their values stay in the "gs", which is written back with the state.
    if (state.Find("D"))
        m_dash = nullptr;
    if (state.Find("RI"))
        m_renderingIntent = nullptr;
    if (state.Find("FL"))
        m_flatness = nullptr;
    return TPdfError::None;
}

void CPdfLayoutGraphicsState::ProcessColorOperator(CPdfContentStreamElement& element, bool& handled)
{
    // Colour is recorded whatever categories the caller asked for. The operand values are not
    // looked at here, so a malformed colour shows up only when CalcColor reads it.
    handled = true;
    switch (element.Type()) {
    case TType::rg:
    case TType::g:
    case TType::k:
    case TType::cs:
        // These operators choose a space and with it a new colour, so values set under the former
        // space no longer hold. For "rg", "g" and "k" the element carries the components too;
        // after "cs" they come from a later "sc" or "scn".
        m_fillSpace = PdfRetain(&element);
        m_fillValues = nullptr;
        return;
    case TType::sc:
    case TType::scn: m_fillValues = PdfRetain(&element); return;
    case TType::RG:
    case TType::G:
    case TType::K:
    case TType::CS:
        m_strokeSpace = PdfRetain(&element);
        m_strokeValues = nullptr;
        return;
    case TType::SC:
    case TType::SCN: m_strokeValues = PdfRetain(&element); return;
    default: handled = false;
    }
}

TPdfError CPdfLayoutGraphicsState::ProcessTextStateOperator(CPdfContentStreamElement& element, uint32_t categories,
                                                            bool& handled)
{
    // Stays null for the two operators that set state besides doing something else; they are split
    // into plain operators further down.
    TSlot* slot = nullptr;
    switch (element.Type()) {
    case TType::Tc: slot = &m_charSpacing; break;
    case TType::Tw: slot = &m_wordSpacing; break;
    case TType::Tz: slot = &m_horizontalScaling; break;
    case TType::TL: slot = &m_leading; break;
    case TType::Tf: slot = &m_fontSlot; break;
    case TType::Tr: slot = &m_renderingMode; break;
    case TType::Ts: slot = &m_textRise; break;
    case TType::TD: break;
    case TType::DoubleQuote:
        // One without its string is passed over as the text passes it over: it sets no spacing.
        if (const CPdfObject* shown = element.Operand(2); !shown || shown->Type() != CPdfObject::TType::String)
            return TPdfError::None;
        break;
    default: return TPdfError::None;
    }
    // Taken but not recorded: the caller did not ask for text state, and handled keeps the element
    // from being offered to the line handler.
    if (!(categories & kTextState)) {
        handled = true;
        return TPdfError::None;
    }
    if (slot) {
        *slot = PdfRetain(&element);
        handled = true;
        return TPdfError::None;
    }

    // TD sets the leading to the negated vertical offset, so "0 -14 TD" is kept as "14 TL".
    // Keeping the TD itself would move the text position again when the state is replayed. The
    // move is not recorded here.
    if (element.Type() == TType::TD) {
        double ty = 0;
        PDF_TRY(element.GetNumber(1, ty));
        TSlot leading = CPdfContentStreamElement::CreateWithReal("TL", -ty);
        if (!leading)
            return TPdfError::NoMemory;
        m_leading = std::move(leading);
        handled = true;
        return TPdfError::None;
    }

    // The operator takes word spacing first and character spacing second, then the string: 2 and 1
    // become "2 Tw" and "1 Tc". Replaying the operator itself would show its string again.
    double wordSpacing = 0;
    double charSpacing = 0;
    PDF_TRY(element.GetNumber(0, wordSpacing));
    PDF_TRY(element.GetNumber(1, charSpacing));
    TSlot tw = CPdfContentStreamElement::CreateWithReal("Tw", wordSpacing);
    TSlot tc = CPdfContentStreamElement::CreateWithReal("Tc", charSpacing);
    // Both are made before either is stored, so a lack of memory does not leave one spacing new
    // and the other old.
    if (!tw || !tc)
        return TPdfError::NoMemory;
    m_wordSpacing = std::move(tw);
    m_charSpacing = std::move(tc);
    handled = true;
    return TPdfError::None;
}

void CPdfLayoutGraphicsState::ProcessLineStateOperator(CPdfContentStreamElement& element, bool& handled)
{
    // These operators are stored as they stand, without reading their operands; a bad operand
    // turns into a default in the getters.
    TSlot* slot = nullptr;
    switch (element.Type()) {
    case TType::w: slot = &m_lineWidth; break;
    case TType::J: slot = &m_lineCap; break;
    case TType::j: slot = &m_lineJoin; break;
    case TType::M: slot = &m_miterLimit; break;
    case TType::d: slot = &m_dash; break;
    case TType::ri: slot = &m_renderingIntent; break;
    case TType::i: slot = &m_flatness; break;
    default: return;
    }
    *slot = PdfRetain(&element);
    handled = true;
}

double CPdfLayoutGraphicsState::NumberOr(const TSlot& slot, double fallback)
{
    double value = fallback;
    // The fallback is returned afresh on failure, whatever GetNumber may have left in value.
    return slot && Succeeded(slot->GetNumber(0, value)) ? value : fallback;
}

int32_t CPdfLayoutGraphicsState::TextRenderingMode() const
{
    return IntegerOr(m_renderingMode, 0);
}

TPdfError CPdfLayoutGraphicsState::FontSize(double& size) const
{
    // Content has no default font size to fall back on, so a state without "Tf" is an error here.
    // The size is operand 1, after the font's name.
    if (!m_fontSlot)
        return TPdfError::Unexpected;
    return m_fontSlot->GetNumber(1, size);
}

std::string_view CPdfLayoutGraphicsState::FontResourceName() const
{
    return m_fontSlot ? NameOperand(*m_fontSlot, 0) : std::string_view();
}

double CPdfLayoutGraphicsState::LineWidth() const
{
    // A filled slot wins over the ExtGState's number, since reading an ExtGState clears the slot.
    // A "w" whose operand cannot be read gives 1, not the ExtGState's width. The three getters
    // below work the same way, with 10 for the miter limit and 0 for cap and join.
    return m_lineWidth ? NumberOr(m_lineWidth, 1) : m_extLineWidth;
}

double CPdfLayoutGraphicsState::MiterLimit() const
{
    return m_miterLimit ? NumberOr(m_miterLimit, 10) : m_extMiterLimit;
}

int32_t CPdfLayoutGraphicsState::LineCap() const
{
    return m_lineCap ? IntegerOr(m_lineCap, 0) : m_extLineCap;
}

int32_t CPdfLayoutGraphicsState::LineJoin() const
{
    return m_lineJoin ? IntegerOr(m_lineJoin, 0) : m_extLineJoin;
}

TPdfError CPdfLayoutGraphicsState::FillColor(CPdfLayoutRoot& root, uint32_t& argb) const
{
    return CalcColor(root, m_fillSpace, m_fillValues, argb);
}

TPdfError CPdfLayoutGraphicsState::StrokeColor(CPdfLayoutRoot& root, uint32_t& argb) const
{
    return CalcColor(root, m_strokeSpace, m_strokeValues, argb);
}

TPdfError CPdfLayoutGraphicsState::CalcColor(CPdfLayoutRoot& root, const TSlot& space, const TSlot& values,
                                             uint32_t& argb) const
{
    // Without an operator that chose a space the answer is opaque black, the colour that content
    // starts with, and any values are left unread.
    if (!space) {
        argb = 0xFF000000;
        return TPdfError::None;
    }
    CPdfDocument* document = nullptr;
    PDF_TRY(root.GetDocument(document));

    CPdfColorSpacePtr colors;
    // For the device operators the space element is also the one that holds the components; the
    // "cs" case replaces it.
    const CPdfContentStreamElement* components = &*space;
    // Each stroking operator follows its filling one by one in the table.
    switch (TType(uint32_t(space->Type()) & ~1u)) {
    // Clearing the lowest bit of the type maps a stroking operator to its filling partner, so RG
    // arrives here as rg. This holds only while each pair sits in the enumeration with the filling
    // one at an even value and the stroking one right after it.
    case TType::rg: PDF_TRY(CPdfColorSpace::Create(document, "DeviceRGB", colors)); break;
    case TType::k: PDF_TRY(CPdfColorSpace::Create(document, "DeviceCMYK", colors)); break;
    case TType::g: PDF_TRY(CPdfColorSpace::Create(document, "DeviceGray", colors)); break;
    case TType::cs: {
        const std::string_view name = NameOperand(*space, 0);
        if (name.empty())
            return TPdfError::InvalidArgument;
        // The name is tried as a space in its own right first, and as an entry of the ColorSpace
        // resources only if that fails. Lack of memory is passed on at once, since it says nothing
        // about the name.
        if (const TPdfError error = CPdfColorSpace::Create(document, name, colors); Failed(error)) {
            PDF_TRY(error == TPdfError::NoMemory ? error : TPdfError::None);
            CPdfObjectPtr resource;
            PDF_TRY(root.GetResource("ColorSpace", name, resource));
            PDF_TRY(CPdfColorSpace::Create(document, *resource, colors));
        }
        // Null when no "sc" or "scn" followed the "cs".
        components = values;
        if (components && !NameOperand(*components, 0).empty())
            return TPdfError::Unsupported;  // A pattern has no one colour.
        break;
    }
    default: return TPdfError::Unexpected;
    }
    // Gives the space its initial colour, which is the answer when there are no components to set.
    // With components, those that are given replace the initial ones in order, and an operand that
    // is not a number is an error.
    colors->Reset();
    for (size_t i = 0; components && i < components->OperandCount(); ++i) {
        double value = 0;
        PDF_TRY(components->GetNumber(i, value));
        PDF_TRY(colors->SetComponentF(i, value));
    }
    argb = colors->RGB();
    return TPdfError::None;
}

TPdfError CPdfLayoutGraphicsState::ResolveFont(CPdfLayoutRoot& root)
{
    // A state without "Tf" is no error, and m_font keeps what it held.
    if (!m_fontSlot)
        return TPdfError::None;
    const std::string_view name = FontResourceName();
    if (name.empty())
        return TPdfError::InvalidArgument;
    // The font has to be loaded into the root before FindFont can answer it by name.
    PDF_TRY(root.LoadFontResource(name));
    m_font = PdfRetain(root.FindFont(name));
    return TPdfError::None;
}

TPdfError CPdfLayoutGraphicsState::Serialize(CPdfAsciiStringBuffer& out) const
{
    TPdfError error = TPdfError::None;
    // The visitor cannot stop the walk, so after the first error the remaining slots are passed
    // over. What was written before it stays in the buffer.
    ForEachSlot([&](const TSlot& slot) {
        if (slot && Succeeded(error))
            error = slot->Serialize(out);
    });
    return error;
}

// Colour values are copied with or without their space: one set under an earlier "cs" would otherwise be lost.
TPdfError CPdfLayoutGraphicsState::InsertElementsBefore(CPdfContentStreamElement& anchor) const
{
    TPdfError error = TPdfError::None;
    ForEachSlot([&](const TSlot& slot) {
        if (!slot || Failed(error))
            return;
        // The state's own elements may still stand in the content that they were read from, so
        // clones are linked in. Each goes directly before the anchor, after those inserted
        // earlier, which keeps the order of ForEachSlot. If a clone fails, the earlier ones stay
        // in the list.
        if (CPdfContentElementPtr copy = slot->Clone())
            CPdfContentStreamElement::InsertBefore(*copy, anchor);
        else
            error = TPdfError::NoMemory;
    });
    return error;
}

// Writes into the style what differs from the base, so that the rest is inherited. The font comes
// first because it can fail; an error later on leaves the properties set so far in the style.
TPdfError CPdfLayoutGraphicsState::ToRichTextStyle(CPdfLayoutRoot& root, double scale, const CPdfRichTextStyle* base,
                                                   CPdfRichTextStyle& style, double along) const
{
    const std::string_view fontName = FontResourceName();
    if (fontName.empty())
        return TPdfError::Unexpected;
    double size = 0;
    PDF_TRY(FontSize(size));
    // A size of 12 with a scale of 1.5 becomes 18 points. A negative result, from a negative size
    // or scale, is refused, while zero passes.
    size *= scale;
    if (size < 0)
        return TPdfError::InvalidArgument;
    if (DiffersInPoints(base, &CPdfRichTextStyle::GetFontSize, size))
        PDF_TRY(style.SetFontSize(size, Unit::Pt));

    PDF_TRY(root.LoadFontResource(fontName));
    // Looked up again after loading, and tested, because the descriptor below is taken from it.
    const CPdfLayoutFont* font = root.FindFont(fontName);
    if (!font)
        return TPdfError::Unexpected;
    PDF_TRY(ApplyFontDescriptor(font->GetFontDescriptor(), font->FamilyName(), base, style));

    // A colour that cannot be told, such as a pattern, leaves the text its inherited colour.
    if (uint32_t argb = 0;
        Succeeded(FillColor(root, argb)) && Differs(base, &CPdfRichTextStyle::GetColor, argb & 0xFFFFFF))
        style.SetColor(argb);
    if (DiffersInPoints(base, &CPdfRichTextStyle::GetLetterSpacing, CharSpacing()))
        style.SetLetterSpacing(CharSpacing(), Unit::Pt);
    if (DiffersInPoints(base, &CPdfRichTextStyle::GetWordSpacing, WordSpacing()))
        style.SetWordSpacing(WordSpacing(), Unit::Pt);
    // The factor stretches the text's own scaling: 80 percent with 0.5 along the line gives 40
    // percent.
    const CPdfRichTextStyle::length_t scaling{HorizontalScaling() * along, Unit::Percent};
    if (Differs(base, &CPdfRichTextStyle::GetXfaFontHorizontalScale, scaling))
        PDF_TRY(style.SetXfaFontHorizontalScale(scaling.value, scaling.unit));
    // Compared with zero and not with the base: text on the baseline gets no alignment of its own.
    if (TextRise() != 0)
        PDF_TRY(style.SetVerticalAlign(TextRise(), Unit::Pt));
    return TPdfError::None;
}

TPdfError CPdfLayoutGraphicsState::ApplyFontDescriptor(const CPdfFontDescriptor& descriptor, std::string_view family,
                                                       const CPdfRichTextStyle* base, CPdfRichTextStyle& style)
{
    // The family counts as inherited only if the base names exactly this one. A base with a list
    // of families gets the single name written over it.
    const bool isInherited = base && base->FontFamily().Size() == 1 && base->FontFamily()[0] == family;
    if (!isInherited && !family.empty())
        PDF_TRY(style.SetFontFamily(family));

    // A descriptor without a weight or slant, as a standard font's, leaves them to the style that the name ends in:
    // "Times-BoldItalic", "Arial,Bold".
    const std::string_view name = descriptor.FontNameWithoutSubsetPrefix();
    // Only the part from the first hyphen or comma on is searched, so a family that has "Bold" in
    // its own name, as in "Boldface-Regular", is not taken for bold. A name with neither sign
    // gives an empty part and no style.
    const size_t styleStart = name.find_first_of("-,");
    const std::string_view named = styleStart == std::string_view::npos ? std::string_view() : name.substr(styleStart);
    std::optional<double> weight = descriptor.GetWeight();
    if (!weight && named.find("Bold") != std::string_view::npos)
        weight = CPdfRichTextStyle::kBoldWeight;
    // Weights from 100 to 900 are accepted, and a fraction is cut off, so 900.5 becomes 900. One
    // outside that range is left out, and the text keeps the inherited weight.
    if (weight && *weight >= 100 && *weight < 901) {
        const int32_t cssWeight = int32_t(*weight);
        if (Differs(base, &CPdfRichTextStyle::GetFontWeight, cssWeight))
            PDF_TRY(style.SetFontWeight(cssWeight));
    }
    // The flag or the name is enough. Unlike the weight, the slant is then known either way, so
    // upright text under an italic base is written as upright.
    const bool isItalic = HasFlag(descriptor.Flags(), CPdfFontDescriptor::EFlags::Italic) ||
                          named.find("Italic") != std::string_view::npos ||
                          named.find("Oblique") != std::string_view::npos;
    if (Differs(base, &CPdfRichTextStyle::GetFontStyle, isItalic))
        style.SetFontStyle(isItalic);

    // Many fonts state no stretch; for them nothing is written and the inherited value stays.
    const std::optional<double> stretch = descriptor.GetStretchPercentage();
    if (!stretch)
        return TPdfError::None;
    // A base without a stretch has the normal one.
    const CPdfRichTextStyle::length_t percent{*stretch, Unit::Percent};
    // A font of 100 percent under a base that says nothing is left out, whereas without a base
    // even 100 percent is written.
    if (base && base->GetFontStretch().value_or(CPdfRichTextStyle::length_t{100, Unit::Percent}) == percent)
        return TPdfError::None;
    return style.SetFontStretch(percent.value, percent.unit);
}
