// The gs operator: applies the entries of a graphics state parameter dictionary.

#include "content/function/function.h"
#include "content/operators/operator_table.h"
#include "content/xobject/xobject_stream.h"
#include "document/document.h"

namespace {

using CExecutor = CPdfGraphicsOperatorExecutor;

// The name is preset to the expected one and a failed read is ignored, so only a value that gives
// a different name is Unexpected. As the first entry of the table, it stops a wrong dictionary
// before any parameter changes.
TPdfError CheckType(CExecutor&, const CPdfObject& value)
{
    CPdfName type("ExtGState");
    PdfIgnore(value.GetValueEx(type));
    return type == "ExtGState" ? TPdfError::None : TPdfError::Unexpected;
}

// A value that is no number or lies below `Least` leaves the parameter as it is. A line width of 0
// is taken and -1 is not; a miter limit of 1 is taken and 0.5 is not.
template <double TPdfGraphicsParameters::*Parameter, int Least>
TPdfError SetNumber(CExecutor& executor, const CPdfObject& value)
{
    double number = 0;
    if (Succeeded(value.GetValueEx(number)) && number >= Least)
        executor.State().*Parameter = number;
    return TPdfError::None;
}

// The integer is cast as it stands, so the enumerators must keep the numbers that PDF gives to the
// styles. A value that is no integer changes nothing.
template <typename Style, Style TPdfGraphicsParameters::*Parameter>
TPdfError SetStyle(CExecutor& executor, const CPdfObject& value)
{
    int32_t style = 0;
    if (Succeeded(value.GetValueEx(style)))
        executor.State().*Parameter = Style(style);
    return TPdfError::None;
}

template <uint8_t TPdfGraphicsParameters::*Parameter>
TPdfError SetAlpha(CExecutor& executor, const CPdfObject& value)
{
    double alpha = 0;
    // The fraction is cut off, not rounded: 0.5 gives 127.5 and is stored as 127. Clamping has to
    // come before the cast, because converting a double outside the range of uint8_t is undefined.
    if (Succeeded(value.GetValueEx(alpha)))
        executor.State().*Parameter = static_cast<uint8_t>(std::clamp(alpha, 0.0, 1.0) * 255);
    return TPdfError::None;
}

TPdfError SetAlphaIsShape(CExecutor& executor, const CPdfObject& value)
{
    return value.GetValueEx(executor.State().alphaIsShape);
}

// Expects an array of the dash lengths and the phase: `[[3 2] 1]` gives the lengths 3 and 2 and
// the phase 1. The state is set only at the end, so a failure on the way leaves the old dash in
// force.
TPdfError SetDash(CExecutor& executor, const CPdfObject& value)
{
    CPdfResolver resolver(executor.Document());
    const CPdfArray* dash = nullptr;
    const CPdfArray* elements = nullptr;
    double phase = 0;
    PDF_TRY(value.GetValueEx(dash));
    PDF_TRY(dash->GetValueEx(0, elements, resolver));
    PDF_TRY(dash->GetValueEx(1, phase, resolver));

    CPdfVector<double> lengths;
    for (size_t i = 0; i < elements->Size(); ++i) {
        double length = 0;
        const TPdfError error = elements->GetValueEx(i, length, resolver);
        // A length that cannot be read is left out, so `[3 /X 2]` becomes 3 and 2. A fatal error,
        // or a failure to add to the list, ends the operation.
        PDF_TRY(Failed(error) ? OnlyFatal(error) : lengths.Add(length));
    }
    return executor.State().SetDash(lengths, phase);
}

TPdfError SetFont(CExecutor& executor, const CPdfObject& value)
{
    const CPdfArray* fontAndSize = nullptr;
    CPdfObjectIdentifier id;
    PDF_TRY(value.GetValueEx(fontAndSize));
    // Read without the resolver, because the reference itself is wanted: its numbers make the name
    // under which the font is cached. A font that is stored directly fails here and leaves the
    // current one.
    PDF_TRY(fontAndSize->GetValueEx(0, id));

    CPdfAsciiStringBuffer name;
    PDF_TRY(name.AppendFormatted("Nameless Font: %d %d", int(id.number), int(id.generation)));
    CPdfFont* const known = executor.FontCache().Find(name);
    // Object 12 0 is cached as "Nameless Font: 12 0", so a later gs with the same font finds it
    // instead of loading it again. Find(0) has an element to give, since its identifier was just
    // read. The size is set only once the font has been selected.
    PDF_TRY(known ? executor.State().SetFont(*known, name) : PdfSelectNewFont(executor, name, *fontAndSize->Find(0)));

    CPdfResolver resolver(executor.Document());
    return fontAndSize->GetValueEx(1, executor.State().fontSize, resolver);
}

/// Of an array of names, the first known one counts.
TPdfError SetBlendMode(CExecutor& executor, const CPdfObject& value)
{
    CPdfName name;
    if (const CPdfArray* names = value.Array()) {
        for (size_t i = 0; i < names->Size(); ++i) {
            // SetBlendMode answers whether it knows the name. With `[/Foo /Multiply]` the first is
            // refused and the second ends the search.
            if (Succeeded(names->GetValueEx(i, name)) && executor.State().SetBlendMode(name))
                break;
        }
    } else if (Succeeded(value.GetValueEx(name))) {
        executor.State().SetBlendMode(name);
    }
    return TPdfError::None;
}

// Gathers what the mask needs before drawing its group. A missing or unknown S, or a G that is not
// a reference, is an error, and the SMask entry lets no error pass.
TPdfError DrawSoftMask(CExecutor& executor, const CPdfDictionary& dictionary)
{
    CPdfName subtype;
    PDF_TRY(dictionary.GetValueEx("S", subtype));
    if (subtype != "Alpha" && subtype != "Luminosity")
        return TPdfError::Unexpected;
    TPdfSoftMaskSource source{.type = subtype == "Alpha" ? TPdfSoftMaskType::Alpha : TPdfSoftMaskType::Luminosity};

    CPdfFunctionPtr transfer;
    // Only a reference or a dictionary can lead to a function. Any other value, such as the name
    // Identity, leaves the transfer function null.
    if (const CPdfObject* entry = dictionary.Find("TR"); entry && (entry->IsReference() || entry->Dictionary()))
        PDF_TRY(CPdfFunction::Create(executor.Document(), *entry, transfer));
    source.transfer = transfer;

    CPdfConstObjectPtr backdrop;
    PDF_TRY(AllowMissing(executor.ResourceCache().Resolve(dictionary, "BC", backdrop)));
    // The array belongs to `backdrop`, which therefore has to stay in scope until Draw has
    // returned.
    source.backdrop = backdrop ? backdrop->Array() : nullptr;

    CPdfObjectIdentifier group;
    PDF_TRY(dictionary.GetValueEx("G", group));
    return CPdfXObjectTGSMaskStream(executor, executor.Graphics(), source).Draw(group);
}

// A dictionary draws a new mask and the name None removes the one in force. Anything else is
// Unexpected and ends the content.
TPdfError SetSoftMask(CExecutor& executor, const CPdfObject& value)
{
    if (const CPdfDictionary* dictionary = value.Dictionary())
        return DrawSoftMask(executor, *dictionary);
    CPdfName name;
    if (Failed(value.GetValueEx(name)) || name != "None")
        return TPdfError::Unexpected;
    executor.State().ClearSoftMask();
    return TPdfError::None;
}

/// Which failures of an entry end the content; any other only skips the entry.
enum class TStopsOn { FatalError, BadValue, AnyError };

struct TEntry {
    std::string_view key;
    TPdfError (*apply)(CExecutor&, const CPdfObject& value);
    TStopsOn stopsOn = TStopsOn::FatalError;
};

/// In the order in which they are applied. The other entries do not affect drawing.
constexpr TEntry kEntries[] = {
    {"Type", CheckType, TStopsOn::BadValue},
    {"LW", SetNumber<&TPdfGraphicsParameters::lineWidth, 0>},
    {"LC", SetStyle<TPdfLineCap, &TPdfGraphicsParameters::lineCap>},
    {"LJ", SetStyle<TPdfLineJoin, &TPdfGraphicsParameters::lineJoin>},
    {"ML", SetNumber<&TPdfGraphicsParameters::miterLimit, 1>},
    {"D", SetDash},
    {"Font", SetFont},
    {"BM", SetBlendMode, TStopsOn::AnyError},
    {"SMask", SetSoftMask, TStopsOn::AnyError},
    {"CA", SetAlpha<&TPdfGraphicsParameters::strokeAlpha>},
    {"ca", SetAlpha<&TPdfGraphicsParameters::fillAlpha>},
    {"AIS", SetAlphaIsShape},
};

// Runs one entry under its stopping rule. For Type, a reference that cannot be resolved is skipped
// unless the error is fatal, but a wrong name ends the content. For SMask both end it, and for LW
// neither does unless fatal.
TPdfError ApplyEntry(CExecutor& executor, const TEntry& entry, const CPdfObject& stored)
{
    // Resolve replaces this local pointer with what the reference leads to; the dictionary keeps
    // the entry as stored.
    CPdfConstObjectPtr value = PdfRetain(&stored);
    if (const TPdfError error = executor.ResourceCache().Resolve(value); Failed(error))
        return entry.stopsOn == TStopsOn::AnyError ? error : OnlyFatal(error);
    const TPdfError error = entry.apply(executor, *value);
    return entry.stopsOn == TStopsOn::FatalError ? OnlyFatal(error) : error;
}

}  // namespace

// A lenient operator: a missing name, an unknown resource or one that is not a dictionary does
// nothing.
TPdfError PdfApplyExtGState(CPdfGraphicsOperatorExecutor& executor, TPdfOperands operands)
{
    const auto name = PdfOperandAt(operands, 0).Name();
    if (!name)
        return TPdfError::None;
    CPdfConstObjectPtr resource;
    PDF_TRY(OnlyFatal(executor.LoadResource("ExtGState", *name, resource)));
    if (resource)
        PDF_TRY(OnlyFatal(executor.ResourceCache().Resolve(resource)));
    if (!resource || !resource->Dictionary())
        return TPdfError::None;

    // The table sets the order, whatever the order in the dictionary. Entries applied before a
    // failure stay applied.
    for (const TEntry& entry : kEntries) {
        if (const CPdfObject* stored = resource->Dictionary()->Find(entry.key))
            PDF_TRY(ApplyEntry(executor, entry, *stored));
    }
    return TPdfError::None;
}
