/*
 * Runs content stream operators by turning them into calls on CXpsGraphics, which holds the path,
 * the graphics state and the text matrices. ExecOperator looks a name up in a sorted table and
 * calls its handler, which reads the operands and answers with a TPdfError. Path operators build a
 * path for a later painting operator or n; a clip requested by W waits in the executor until then.
 * Marked content switches drawing off and on as its visibility changes. The executor for glyph
 * procedures filters colour operators and tracks inline images, then hands over to the same code.
 */
#include "xps/operator_executor.h"

#include "content/inline_image_loader.h"
#include "content/resource_cache.h"
#include "content/shading/shading.h"
#include "xps/text_encoder.h"
#include "xps/xobject_encoder.h"

#include <algorithm>

namespace {

using CExecutor = CXpsOperatorExecutor;
using THandler = TPdfError (*)(CExecutor& executor, TPdfOperands operands);
using enum TXpsFillMode;

/// Missing or wrong operands answer InvalidArgument, unless a handler says otherwise.
constexpr TPdfError kBadOperand = TPdfError::InvalidArgument;

// Reads one point from a flat list of x, y pairs: point 1 is numbers[2] and numbers[3]. The index
// must keep 2 * point + 1 below Count.
template <size_t Count>
CPdfPoint PointAt(const std::array<double, Count>& numbers, size_t point)
{
    return {numbers[2 * point], numbers[2 * point + 1]};
}

TXpsState& State(CExecutor& executor)
{
    return executor.Graphics().State();
}

/// Text space moves by (tx, ty), and a new line starts there.
void MoveLine(CExecutor& executor, double tx, double ty)
{
    CXpsGraphics& graphics = executor.Graphics();
    // The translation is applied before the line matrix, so the offset is measured in text space:
    // under a line matrix that scales by 2, an offset of (10, 0) moves the start by 20. Building
    // on the line matrix rather than the text matrix leaves out the advance of text already shown
    // on the line.
    graphics.TextMatrix() = graphics.TextLineMatrix() = CPdfMatrix::Translation(tx, ty) * graphics.TextLineMatrix();
}

// For operators that are known but have no effect on the output. Without a table entry they would
// answer NotImplemented outside a BX section.
TPdfError Ignore(CExecutor&, TPdfOperands)
{
    return TPdfError::None;
}

// Paths.

TPdfError MoveTo(CExecutor& executor, TPdfOperands operands)
{
    const auto numbers = PdfLeadingNumbers<2>(operands);
    return numbers ? executor.Graphics().MoveTo(PointAt(*numbers, 0)) : kBadOperand;
}

TPdfError LineTo(CExecutor& executor, TPdfOperands operands)
{
    const auto numbers = PdfLeadingNumbers<2>(operands);
    return numbers ? executor.Graphics().LineTo(PointAt(*numbers, 0)) : kBadOperand;
}

TPdfError CurveTo(CExecutor& executor, TPdfOperands operands)
{
    const auto n = PdfLeadingNumbers<6>(operands);
    return n ? executor.Graphics().BezierTo(PointAt(*n, 0), PointAt(*n, 1), PointAt(*n, 2)) : kBadOperand;
}

// The first control point is the current point, which the operands do not give, so BezierTo
// receives two points here instead of three.
TPdfError CurveWithoutFirstControl(CExecutor& executor, TPdfOperands operands)
{
    const auto n = PdfLeadingNumbers<4>(operands);
    return n ? executor.Graphics().BezierTo(PointAt(*n, 0), PointAt(*n, 1)) : kBadOperand;
}

// The end point doubles as the second control point: 1 2 3 4 y has the controls (1, 2) and (3, 4)
// and ends at (3, 4).
TPdfError CurveWithoutSecondControl(CExecutor& executor, TPdfOperands operands)
{
    const auto n = PdfLeadingNumbers<4>(operands);
    return n ? executor.Graphics().BezierTo(PointAt(*n, 0), PointAt(*n, 1), PointAt(*n, 1)) : kBadOperand;
}

TPdfError ClosePath(CExecutor& executor, TPdfOperands)
{
    return executor.Graphics().ClosePath();
}

// Expands to a subpath of its own: 10 20 30 40 re visits (10, 20), (40, 20), (40, 60) and (10,
// 60), then closes. A negative width or height is accepted and only reverses the direction of
// travel along that axis.
TPdfError Rectangle(CExecutor& executor, TPdfOperands operands)
{
    const auto numbers = PdfLeadingNumbers<4>(operands);
    if (!numbers)
        return kBadOperand;
    const auto [x, y, w, h] = *numbers;
    CXpsGraphics& graphics = executor.Graphics();
    PDF_TRY(graphics.MoveTo({x, y}));
    PDF_TRY(graphics.LineTo({x + w, y}));
    PDF_TRY(graphics.LineTo({x + w, y + h}));
    PDF_TRY(graphics.LineTo({x, y + h}));
    return graphics.ClosePath();
}

/// The clip opens its Canvas before the path is written: a path that it clips is clipped by its own shape, which
/// changes nothing for a fill.
template <TXpsFillMode Mode, bool Stroke, bool Close = false>
TPdfError Paint(CExecutor& executor, TPdfOperands)
{
    // Closing comes first, so that the clip and the drawing work on the same closed path.
    if constexpr (Close)
        PDF_TRY(executor.Graphics().ClosePath());
    PDF_TRY(executor.ApplyPendingClip());
    return executor.Graphics().DrawPath(Mode, Stroke);
}

TPdfError CloseAndStroke(CExecutor& executor, TPdfOperands)
{
    PdfIgnore(executor.Graphics().ClosePath());
    PDF_TRY(executor.ApplyPendingClip());
    return executor.Graphics().DrawPath(NoFill, true);
}

// The clip is made from the path, so it has to be applied before the path is cleared. The path is
// cleared even when clipping fails, so that its segments do not run into the next path, and the
// failure is returned afterwards.
TPdfError EndPath(CExecutor& executor, TPdfOperands)
{
    const TPdfError clipped = executor.ApplyPendingClip();
    executor.Graphics().ClearPath();
    return clipped;
}

// W comes before the operator that paints or ends the path, so the mode is only noted here. The
// clip takes effect when that operator calls ApplyPendingClip.
template <TXpsFillMode Mode>
TPdfError Clip(CExecutor& executor, TPdfOperands)
{
    executor.SetPendingClip(Mode);
    return TPdfError::None;
}

// The graphics state.

TPdfError Save(CExecutor& executor, TPdfOperands)
{
    return executor.Graphics().SaveState();
}

// Content may undo only the saves made since its own executor was created. If that happened with 3
// states saved, a Q at depth 3 is passed over without an error, so unbalanced content cannot pop
// the state of whatever invoked it.
TPdfError Restore(CExecutor& executor, TPdfOperands)
{
    CXpsGraphics& graphics = executor.Graphics();
    return graphics.SavedStates() > executor.FloorDepth() ? graphics.RestoreState() : TPdfError::None;
}

TPdfError Concatenate(CExecutor& executor, TPdfOperands operands)
{
    const auto numbers = PdfLeadingNumbers<6>(operands);
    if (!numbers)
        return kBadOperand;
    const auto [a, b, c, d, e, f] = *numbers;
    executor.Graphics().ConcatenateCTM({a, b, c, d, e, f});
    return TPdfError::None;
}

// Zero is accepted, since PDF uses it for the thinnest line a device can draw. A negative width is
// refused before the state is touched.
TPdfError SetLineWidth(CExecutor& executor, TPdfOperands operands)
{
    const auto width = PdfOperandAt(operands, 0).Number();
    if (!width || *width < 0)
        return kBadOperand;
    State(executor).lineWidth = *width;
    return TPdfError::None;
}

// The limit is a ratio of miter length to line width, which geometry keeps at 1 or more, so
// smaller values are refused.
TPdfError SetMiterLimit(CExecutor& executor, TPdfOperands operands)
{
    const auto limit = PdfOperandAt(operands, 0).Number();
    if (!limit || *limit < 1)
        return kBadOperand;
    State(executor).miterLimit = *limit;
    return TPdfError::None;
}

// One body serves both J and j: the member pointer in the template argument selects the field that
// is written.
template <int32_t TXpsParameters::*Style>
TPdfError SetStyle(CExecutor& executor, TPdfOperands operands)
{
    const auto style = PdfOperandAt(operands, 0).Integer();
    if (!style)
        return kBadOperand;
    State(executor).*Style = *style;
    return TPdfError::None;
}

TPdfError SetDash(CExecutor& executor, TPdfOperands operands)
{
    const auto lengths = PdfOperandAt(operands, 0).Array();
    const auto phase = PdfOperandAt(operands, 1).Number();
    if (!lengths || !phase || *phase < 0)
        return kBadOperand;
    std::array<double, TXpsParameters::kMaxDashes> values;
    // The loop runs over the whole array, even past the capacity of values, so that a negative or
    // non-numeric length anywhere answers InvalidArgument. Unsupported is thus kept for arrays
    // that are well formed but too long.
    for (size_t i = 0; i < lengths->size(); ++i) {
        const auto length = (*lengths)[i].Number();
        if (!length || *length < 0)
            return kBadOperand;
        if (i < values.size())
            values[i] = *length;
    }
    if (lengths->size() > values.size())
        return TPdfError::Unsupported;
    // Entries of values past the given lengths are uninitialised, so the span has to stop at the
    // array's size. An empty array gives an empty span, which in PDF means a solid line.
    return executor.Graphics().SetDashPattern(std::span(values).first(lengths->size()), *phase);
}

/// The dictionary of a resource, which may be given by reference; null for any other value.
TPdfError LoadDictionary(CExecutor& executor, std::string_view category, std::string_view name,
                         CPdfConstObjectPtr& entry)
{
    PDF_TRY(executor.LoadResource(category, name, entry));
    // A reference has to be resolved before its value can be tested for being a dictionary.
    if (entry->IsReference())
        PDF_TRY(executor.ResourceCache().Resolve(entry));
    if (!entry->Dictionary())
        entry = nullptr;
    return TPdfError::None;
}

// Entries that are absent or of the wrong type leave the matching field of the state as it was. A
// resource that is not a dictionary is passed over without an error.
TPdfError ApplyExtGState(CExecutor& executor, TPdfOperands operands)
{
    const auto name = PdfOperandAt(operands, 0).Name();
    if (!name)
        return kBadOperand;
    CPdfConstObjectPtr entry;
    PDF_TRY(LoadDictionary(executor, "ExtGState", *name, entry));
    if (!entry)
        return TPdfError::None;
    const CPdfDictionary& parameters = *entry->Dictionary();
    TXpsState& state = State(executor);
    // This has to come before the soft mask test: with BM Normal and a mask dictionary, the flag
    // is set here and then cleared below. In the other order the mask would be forgotten.
    if (CPdfName mode; Succeeded(parameters.GetValueEx("BM", mode)))
        state.isBlendSupported = mode == "Normal" || mode == "Compatible";
    // A soft mask is painting that markup cannot express, like a blend mode.
    if (CPdfName mask; parameters.Find("SMask") && !(Succeeded(parameters.GetValueEx("SMask", mask)) && mask == "None"))
        state.isBlendSupported = false;
    // Out-of-range opacity is brought to the nearest bound, so 1.5 becomes 1.
    if (double alpha; Succeeded(parameters.GetValueEx("ca", alpha)))
        state.fillAlpha = std::clamp(alpha, 0.0, 1.0);
    if (double alpha; Succeeded(parameters.GetValueEx("CA", alpha)))
        state.strokeAlpha = std::clamp(alpha, 0.0, 1.0);
    if (int32_t cap; Succeeded(parameters.GetValueEx("LC", cap)))
        state.lineCap = cap;
    if (int32_t join; Succeeded(parameters.GetValueEx("LJ", join)))
        state.lineJoin = join;
    if (double limit; Succeeded(parameters.GetValueEx("ML", limit)))
        state.miterLimit = limit;
    if (double width; Succeeded(parameters.GetValueEx("LW", width)))
        state.lineWidth = width;
    return TPdfError::None;
}

// Colours.

CPdfColorSpacePtr& SpaceOf(CExecutor& executor, TPdfPaint paint)
{
    return paint == TPdfPaint::Fill ? State(executor).fillSpace : State(executor).strokeSpace;
}

/// One number for each component of the space; the components before a missing one stay set.
TPdfError SetComponents(CPdfColorSpace& space, TPdfOperands operands)
{
    // Operands past the last component are not looked at, which lets SetColorOrPattern expect a
    // pattern name there.
    for (size_t i = 0; i < space.Components(); ++i) {
        const auto value = PdfOperandAt(operands, i).Number();
        if (!value)
            return kBadOperand;
        PDF_TRY(space.SetComponentF(i, *value));
    }
    return TPdfError::None;
}

template <TPdfPaint Paint>
TPdfError SetSpace(CExecutor& executor, TPdfOperands operands)
{
    const auto name = PdfOperandAt(operands, 0).Name();
    return name ? executor.Graphics().SetColorSpace(Paint, executor, *name) : kBadOperand;
}

// The space is switched before the components are read, so a failure leaves a partial change: 1 0
// rg selects DeviceRGB, sets the first two components and then answers InvalidArgument for the
// missing third.
template <TPdfPaint Paint, const char* Family>
TPdfError SetDeviceColor(CExecutor& executor, TPdfOperands operands)
{
    PDF_TRY(executor.Graphics().SetColorSpace(Paint, executor, Family));
    return SetComponents(*SpaceOf(executor, Paint), operands);
}

// These are named arrays because a string literal cannot be a template argument.
constexpr char kGray[] = "DeviceGray";
constexpr char kRGB[] = "DeviceRGB";
constexpr char kCMYK[] = "DeviceCMYK";

// Without a current space there is no component count to read by, so the operator is passed over.
template <TPdfPaint Paint>
TPdfError SetColor(CExecutor& executor, TPdfOperands operands)
{
    CPdfColorSpacePtr& space = SpaceOf(executor, Paint);
    return space ? SetComponents(*space, operands) : TPdfError::None;
}

/// A pattern cannot be written as markup: the clip box is rasterised instead.
template <TPdfPaint Paint>
TPdfError SetColorOrPattern(CExecutor& executor, TPdfOperands operands)
{
    CPdfColorSpacePtr& space = SpaceOf(executor, Paint);
    if (!space)
        return TPdfError::None;
    // A pattern without colour components has its name as the first operand. This test comes
    // before SetComponents, which would refuse the name where it expects a number.
    if (space->IsPattern() && PdfOperandAt(operands, 0).Name())
        return executor.Graphics().SuppressDrawing();
    PDF_TRY(SetComponents(*space, operands));
    // A pattern that takes a colour has its name after the components: with three components it is
    // operand 3, counted from 0.
    if (PdfOperandAt(operands, space->Components()).Name())
        return executor.Graphics().SuppressDrawing();
    return TPdfError::None;
}

// Text.

TPdfError BeginText(CExecutor& executor, TPdfOperands)
{
    // Both matrices start afresh with each BT. ET is ignored, so they keep their last values until
    // then.
    executor.Graphics().TextMatrix() = executor.Graphics().TextLineMatrix() = CPdfMatrix::Identity();
    return TPdfError::None;
}

// The operand is stored as written, without conversion: 80 Tz leaves 80 in horizontalScaling, not
// 0.8, and readers of the field have to allow for that.
template <double TXpsParameters::*Parameter>
TPdfError SetTextParameter(CExecutor& executor, TPdfOperands operands)
{
    const auto value = PdfOperandAt(operands, 0).Number();
    if (!value)
        return kBadOperand;
    State(executor).*Parameter = *value;
    return TPdfError::None;
}

// Unlike its neighbours, this treats a missing or non-integer operand as no change rather than an
// error.
TPdfError SetRenderingMode(CExecutor& executor, TPdfOperands operands)
{
    if (const auto mode = PdfOperandAt(operands, 0).Integer())
        State(executor).renderingMode = *mode;
    return TPdfError::None;
}

/// A font that the resources lack leaves the previous one, and its size. One that cannot be read leaves the previous
/// one at the new size, as on screen, and the rest of the page is written.
TPdfError SetFont(CExecutor& executor, TPdfOperands operands)
{
    const auto name = PdfOperandAt(operands, 0).Name();
    const auto size = PdfOperandAt(operands, 1).Number();
    if (!name || !size)
        return kBadOperand;
    // Fonts are cached under their resource name, so selecting one again skips both the lookup in
    // the resources and the creation.
    CPdfFont* font = executor.FontCache().Find(*name);
    if (!font) {
        CPdfConstObjectPtr entry;
        const TPdfError found = executor.LoadResource("Font", *name, entry);
        if (Failed(found))
            return OnlyFatal(found);
        // Set before the font is created, because a failed creation returns early and the new size
        // still has to apply to the previous font.
        State(executor).fontSize = *size;
        CPdfFontPtr created;
        const TPdfError made = CPdfFont::Create(executor.Document(), *entry, executor.Resources(), created);
        if (Failed(made))
            return OnlyFatal(made);
        PDF_TRY(executor.FontCache().Add(*name, *created));
        font = created;
    }
    State(executor).fontSize = *size;
    State(executor).font = PdfRetain(font);
    return TPdfError::None;
}

TPdfError MoveText(CExecutor& executor, TPdfOperands operands)
{
    const auto offset = PdfLeadingNumbers<2>(operands);
    if (!offset)
        return kBadOperand;
    MoveLine(executor, (*offset)[0], (*offset)[1]);
    return TPdfError::None;
}

TPdfError MoveTextAndSetLeading(CExecutor& executor, TPdfOperands operands)
{
    const auto offset = PdfLeadingNumbers<2>(operands);
    if (!offset)
        return kBadOperand;
    // The leading is the downward distance, hence the sign: 0 -14 TD sets a leading of 14, and a
    // later T* moves by (0, -14) again.
    State(executor).leading = -(*offset)[1];
    return MoveText(executor, operands);
}

TPdfError SetTextMatrix(CExecutor& executor, TPdfOperands operands)
{
    const auto n = PdfLeadingNumbers<6>(operands);
    if (!n)
        return kBadOperand;
    executor.Graphics().TextMatrix() =
        executor.Graphics().TextLineMatrix() = {(*n)[0], (*n)[1], (*n)[2], (*n)[3], (*n)[4], (*n)[5]};
    return TPdfError::None;
}

TPdfError NextLine(CExecutor& executor, TPdfOperands)
{
    MoveLine(executor, 0, -State(executor).leading);
    return TPdfError::None;
}

TPdfError ShowText(CExecutor& executor, TPdfOperands operands)
{
    const auto text = PdfOperandAt(operands, 0).String();
    if (!text)
        return kBadOperand;
    // The encoder lives for this one operator, so Flush has to be called before it goes out of
    // scope.
    CXpsTextEncoder encoder(executor);
    PDF_TRY(encoder.AddText(*text));
    return encoder.Flush();
}

// A missing array shows nothing and is no error, whereas ShowText refuses a missing string.
TPdfError ShowPositionedText(CExecutor& executor, TPdfOperands operands)
{
    const auto elements = PdfOperandAt(operands, 0).Array();
    if (!elements)
        return TPdfError::None;
    CXpsTextEncoder encoder(executor);
    // One encoder takes the whole array, so strings and the adjustments between them stay in
    // sequence. An element that is neither a number nor a string ends the loop, and what came
    // before it is still flushed.
    for (const CPdfOperand& element : *elements) {
        if (const auto adjustment = element.Number())
            encoder.AddSpace(*adjustment);
        else if (const auto text = element.String())
            PDF_TRY(encoder.AddText(*text));
        else
            break;
    }
    return encoder.Flush();
}

// The move comes first and stays in effect even if the string turns out to be missing.
TPdfError ShowOnNextLine(CExecutor& executor, TPdfOperands operands)
{
    PDF_TRY(NextLine(executor, {}));
    return ShowText(executor, operands);
}

// The operands are word spacing, character spacing and string, in that order. Both spacings stay
// in the state for later text, as if set by Tw and Tc.
TPdfError ShowSpacedOnNextLine(CExecutor& executor, TPdfOperands operands)
{
    const auto spacings = PdfLeadingNumbers<2>(operands);
    if (!spacings)
        return kBadOperand;
    State(executor).wordSpacing = (*spacings)[0];
    State(executor).charSpacing = (*spacings)[1];
    // ShowText expects its string as operand 0, so the two numbers are cut off. PdfLeadingNumbers
    // has already established that they are there.
    return ShowOnNextLine(executor, operands.subspan(2));
}

// XObjects, shadings and marked content.

TPdfError PaintXObject(CExecutor& executor, TPdfOperands operands)
{
    // Visibility is tested before the operand, so a hidden Do is passed over even when its name is
    // missing.
    if (!executor.IsContentVisible())
        return TPdfError::None;
    const auto name = PdfOperandAt(operands, 0).Name();
    if (!name)
        return kBadOperand;
    // One damaged XObject does not end the page.
    return OnlyFatal(CXpsXObjectEncoder(executor).Encode(*name));
}

TPdfError PaintShading(CExecutor& executor, TPdfOperands operands)
{
    const auto name = PdfOperandAt(operands, 0).Name();
    if (!executor.IsContentVisible() || !name)
        return TPdfError::None;
    CPdfConstObjectPtr entry;
    // A failure that is not fatal leaves nothing to paint and the page goes on. The null checks
    // below rely on entry and shading staying null in that case.
    PDF_TRY(OnlyFatal(executor.LoadResource("Shading", *name, entry)));
    CPdfShadingPtr shading;
    if (entry)
        PDF_TRY(OnlyFatal(executor.ResourceCache().LoadShading(*entry, shading)));
    return shading ? executor.Graphics().FillWithShading(*shading) : TPdfError::None;
}

TPdfError BeginMarkedContent(CExecutor& executor, TPdfOperands operands)
{
    const auto tag = PdfOperandAt(operands, 0).Name();
    return tag ? executor.BeginSection(*tag, nullptr) : TPdfError::Unexpected;
}

// Both the tag and the second operand are required. The size is tested before the address of
// operands[1] is taken, and a shortage answers Unexpected, not InvalidArgument.
TPdfError BeginMarkedContentWithProperties(CExecutor& executor, TPdfOperands operands)
{
    const auto tag = PdfOperandAt(operands, 0).Name();
    return tag && operands.size() >= 2 ? executor.BeginSection(*tag, &operands[1]) : TPdfError::Unexpected;
}

TPdfError EndMarkedContent(CExecutor& executor, TPdfOperands)
{
    executor.EndSection();
    return TPdfError::None;
}

struct TOperator {
    std::string_view name;
    THandler handler;
};

/// Sorted by name, byte by byte.
constexpr TOperator kOperators[] = {
    {"\"", ShowSpacedOnNextLine},
    {"'", ShowOnNextLine},
    {"B", Paint<NonZero, true>},
    {"B*", Paint<EvenOdd, true>},
    {"BDC", BeginMarkedContentWithProperties},
    {"BMC", BeginMarkedContent},
    {"BT", BeginText},
    {"CS", SetSpace<TPdfPaint::Stroke>},
    {"DP", Ignore},
    {"Do", PaintXObject},
    {"EMC", EndMarkedContent},
    {"ET", Ignore},
    {"F", Paint<NonZero, false>},
    {"G", SetDeviceColor<TPdfPaint::Stroke, kGray>},
    {"J", SetStyle<&TXpsParameters::lineCap>},
    {"K", SetDeviceColor<TPdfPaint::Stroke, kCMYK>},
    {"M", SetMiterLimit},
    {"MP", Ignore},
    {"Q", Restore},
    {"RG", SetDeviceColor<TPdfPaint::Stroke, kRGB>},
    {"S", Paint<NoFill, true>},
    {"SC", SetColor<TPdfPaint::Stroke>},
    {"SCN", SetColorOrPattern<TPdfPaint::Stroke>},
    {"T*", NextLine},
    {"TD", MoveTextAndSetLeading},
    {"TJ", ShowPositionedText},
    {"TL", SetTextParameter<&TXpsParameters::leading>},
    {"Tc", SetTextParameter<&TXpsParameters::charSpacing>},
    {"Td", MoveText},
    {"Tf", SetFont},
    {"Tj", ShowText},
    {"Tm", SetTextMatrix},
    {"Tr", SetRenderingMode},
    {"Ts", SetTextParameter<&TXpsParameters::textRise>},
    {"Tw", SetTextParameter<&TXpsParameters::wordSpacing>},
    {"Tz", SetTextParameter<&TXpsParameters::horizontalScaling>},
    {"W", Clip<NonZero>},
    {"W*", Clip<EvenOdd>},
    {"b", Paint<NonZero, true, true>},
    {"b*", Paint<EvenOdd, true, true>},
    {"c", CurveTo},
    {"cm", Concatenate},
    {"cs", SetSpace<TPdfPaint::Fill>},
    {"d", SetDash},
    {"f", Paint<NonZero, false>},
    {"f*", Paint<EvenOdd, false>},
    {"g", SetDeviceColor<TPdfPaint::Fill, kGray>},
    {"gs", ApplyExtGState},
    {"h", ClosePath},
    {"i", Ignore},
    {"j", SetStyle<&TXpsParameters::lineJoin>},
    {"k", SetDeviceColor<TPdfPaint::Fill, kCMYK>},
    {"l", LineTo},
    {"m", MoveTo},
    {"n", EndPath},
    {"q", Save},
    {"re", Rectangle},
    {"rg", SetDeviceColor<TPdfPaint::Fill, kRGB>},
    {"ri", Ignore},
    {"s", CloseAndStroke},
    {"sc", SetColor<TPdfPaint::Fill>},
    {"scn", SetColorOrPattern<TPdfPaint::Fill>},
    {"sh", PaintShading},
    {"v", CurveWithoutFirstControl},
    {"w", SetLineWidth},
    {"y", CurveWithoutSecondControl},
};

// FindHandler searches by halves and would miss entries in an unsorted table, so a misplaced one
// stops the build. Upper case sorts before lower case, which puts DP ahead of Do.
static_assert(std::ranges::is_sorted(kOperators, {}, &TOperator::name));

// The search yields the first entry not less than the name, so the equality test is needed: BX
// lands on CS and has to answer null.
THandler FindHandler(std::string_view name)
{
    const auto found = std::ranges::lower_bound(kOperators, name, {}, &TOperator::name);
    return found != std::end(kOperators) && found->name == name ? found->handler : nullptr;
}

}  // namespace

// The depth of saved states and the suppression of drawing are recorded on entry. The first is the
// floor for Q; the second keeps content hidden throughout if it was started while drawing was off.
CXpsOperatorExecutor::CXpsOperatorExecutor(CPdfDocument& document, CXpsGraphics& graphics)
    : CPdfOperatorExecutor(document, graphics.HiddenGroups(), nullptr),
      m_graphics(graphics),
      m_floorDepth(graphics.SavedStates()),
      m_wasHidden(graphics.IsDrawingSuppressed())
{}

CXpsOperatorExecutor::~CXpsOperatorExecutor()
{
    // A hidden section that was never closed ends with the content that opened it.
    m_graphics.SetDrawingSuppressed(m_wasHidden);
}

TPdfError CXpsOperatorExecutor::BeginSection(std::string_view tag, const CPdfOperand* properties)
{
    PDF_TRY(m_visibility.BeginMarkedContent(tag, properties));
    // Drawing that was off on entry stays off, whatever the section's own visibility says.
    m_graphics.SetDrawingSuppressed(m_wasHidden || !IsContentVisible());
    return TPdfError::None;
}

void CXpsOperatorExecutor::EndSection()
{
    m_visibility.EndMarkedContent();
    // Worked out anew instead of switched on, because an enclosing section may still be hidden.
    m_graphics.SetDrawingSuppressed(m_wasHidden || !IsContentVisible());
}

// The request is taken out before the clip is applied, so it acts once, and a clip that fails is
// not tried again by the next painting operator. Without a request this does nothing.
TPdfError CXpsOperatorExecutor::ApplyPendingClip()
{
    const std::optional<TXpsFillMode> mode = std::exchange(m_pendingClip, std::nullopt);
    return mode ? m_graphics.ClipPath(*mode) : TPdfError::None;
}

// Names in the table run their handler whether or not a BX section is open; the compatibility
// depth matters only for the rest.
TPdfError CXpsOperatorExecutor::ExecOperator(std::string_view name, TPdfOperands operands)
{
    if (const THandler handler = FindHandler(name)) {
        try {
            return handler(*this, operands);
        } catch (const std::bad_alloc&) {
            return TPdfError::NoMemory;  // Of the markup's text; the application's exceptions stay in the output.
        }
    }
    // BX and EX nest by counting. At depth 0 an unknown name answers NotImplemented, and so does a
    // stray EX, which keeps the depth from going below zero. After BX the depth is 1 and unknown
    // names are skipped until the matching EX brings it back to 0.
    if (name == "BX")
        ++m_compatibilityDepth;
    else if (m_compatibilityDepth == 0)
        return TPdfError::NotImplemented;
    else if (name == "EX")
        --m_compatibilityDepth;
    return TPdfError::None;
}

TPdfError CXpsOperatorExecutor::OnEndImage(const CPdfInlineImageLoader& imageLoader)
{
    return ExportInlineImage(imageLoader, false);
}

// An image that failed to load or is hidden is skipped without an error, and this test has to come
// before Image() is dereferenced. Inline images do not pass through ExecOperator, so running out
// of memory is turned into an error code here as well.
TPdfError CXpsOperatorExecutor::ExportInlineImage(const CPdfInlineImageLoader& imageLoader, bool isKept)
{
    if (imageLoader.IsFailed() || !IsContentVisible())
        return TPdfError::None;
    try {
        return CXpsXObjectEncoder::ExportImage(*this, *imageLoader.Image(), isKept);
    } catch (const std::bad_alloc&) {
        return TPdfError::NoMemory;
    }
}

TPdfError CXpsCharProcOperatorExecutor::ExecOperator(std::string_view name, TPdfOperands operands)
{
    static constexpr std::string_view kColorOperators[] = {"CS", "cs", "SC", "sc", "SCN", "scn",
                                                           "G",  "g",  "RG", "rg", "K",   "k"};
    // These two are not in the operator table, so they have to be caught before the base class
    // sees them. A d1 glyph only describes a shape and is painted in the colour of the text; a d0
    // glyph sets its own colours.
    if (name == "d0" || name == "d1") {
        m_isUncoloured = name == "d1";
        return TPdfError::None;
    }
    // After d1, colour operators are dropped with their operands unread, so the colour in force
    // when the glyph began is kept. Other operators go on to the base class.
    if (m_isUncoloured && std::ranges::find(kColorOperators, name) != std::end(kColorOperators))
        return TPdfError::None;
    return CXpsOperatorExecutor::ExecOperator(name, operands);
}

// The position in the content is passed along with the loader, and End later completes what is
// begun here.
void CXpsCharProcOperatorExecutor::OnBeginImage(const uint8_t* at, CPdfInlineImageLoader& imageLoader)
{
    m_images.Begin(at, imageLoader);
}

TPdfError CXpsCharProcOperatorExecutor::OnEndImage(const CPdfInlineImageLoader& imageLoader)
{
    // End has to succeed before IsKept is asked. The answer tells the export whether the image
    // object outlives this run, so that it can stand for its own samples.
    PDF_TRY(m_images.End(imageLoader));
    return ExportInlineImage(imageLoader, m_images.IsKept(imageLoader));
}
