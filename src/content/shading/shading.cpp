/*
 * Turns a PDF object into a shading and holds what the types have in common. Both forms of Create
 * end in the one that takes a dictionary: it picks the class by ShadingType, loads the common
 * entries and then calls the virtual Load, which may therefore rely on m_colorSpace. EvaluateColor
 * runs the functions gathered in m_functions and passes their outputs through m_colorSpace, whose
 * current colour serves as scratch space. Fill clips to the BBox and hands over to Paint, which a
 * type may replace.
 */
#include "content/shading/shading.h"

#include "content/shading/point_shadings.h"
#include "content/shading/tensor_shading.h"
#include "core/streams/buffered_stream.h"
#include "document/document.h"
#include "raster/graphics.h"

namespace {

TPdfError CreateOfType(int32_t type, CPdfShadingPtr& result)
{
    switch (type) {
    case 1: return PdfCreate<CPdfFunctionBasedShading>(result);
    case 2: return PdfCreate<CPdfAxialShading>(result);
    case 3: return PdfCreate<CPdfRadialShading>(result);
    case 4:
    case 5:
    case 6: return TPdfError::NotImplemented;
    case 7: return PdfCreate<CPdfTensorProductShading>(result);
    default: return TPdfError::Unexpected;
    }
}

/// Null when the entry is absent, or a direct value of another kind. A reference must lead to an array.
TPdfError FindOptionalArray(const CPdfDictionary& dictionary, std::string_view key, CPdfResolver& resolver,
                            const CPdfArray*& array)
{
    const CPdfObject* value = dictionary.Find(key);
    // Asked before Resolve, which puts the target in value; afterwards a reference could no longer
    // be told from a direct entry.
    const bool isReference = value && value->IsReference();
    PDF_TRY(OnlyFatal(resolver.Resolve(value)));
    array = value ? value->Array() : nullptr;
    return isReference && !array ? TPdfError::Unexpected : TPdfError::None;
}

}  // namespace

TPdfError CPdfShading::Create(CPdfDocument& document, const CPdfObject& object, CPdfShadingPtr& result)
{
    if (const CPdfDictionary* dictionary = object.Dictionary())
        return Create(document, *dictionary, result);
    CPdfObjectIdentifier id;
    if (Failed(object.GetValueEx(id)))
        return TPdfError::Unexpected;

    // The reference may lead to a plain dictionary or to a stream. The entries are loaded first
    // either way, and only a stream goes on to SetData, which answers Unexpected for the types
    // that do not override it.
    CPdfBufferedStream stream(&document);
    PDF_TRY(document.LoadObject(id, stream));
    if (!stream.Dictionary())
        return TPdfError::Unexpected;
    CPdfShadingPtr shading;
    PDF_TRY(Create(document, *stream.Dictionary(), shading));
    // Counted before DetachData takes the bytes out of the stream.
    shading->m_cachedDataLen += stream.Data().size();
    if (stream.IsStream())
        PDF_TRY(shading->SetData(stream.DetachData()));
    result = std::move(shading);
    return TPdfError::None;
}

TPdfError CPdfShading::Create(CPdfDocument& document, const CPdfDictionary& dictionary, CPdfShadingPtr& result)
{
    CPdfResolver resolver(document);
    CPdfShadingPtr shading;
    // A missing ShadingType reads as 0, which CreateOfType answers with Unexpected.
    PDF_TRY(CreateOfType(dictionary.GetValueOr("ShadingType", 0), shading));
    PDF_TRY(shading->LoadCommonEntries(document, dictionary, resolver));
    PDF_TRY(shading->Load(dictionary, resolver));
    // Set only on success, so a failure on the way leaves the caller's pointer as it was.
    result = std::move(shading);
    return TPdfError::None;
}

TPdfError CPdfShading::LoadCommonEntries(CPdfDocument& document, const CPdfDictionary& dictionary,
                                         CPdfResolver& resolver)
{
    // The one common entry that must be present. It comes first because the Background components
    // below are set on it.
    const CPdfObject* space = dictionary.Find("ColorSpace");
    PDF_TRY(space ? CPdfColorSpace::Create(&document, *space, m_colorSpace) : TPdfError::Unexpected);

    const CPdfArray *box = nullptr, *background = nullptr;
    PDF_TRY(FindOptionalArray(dictionary, "BBox", resolver, box));
    if (box) {
        double edges[4];
        PDF_TRY(ReadExactly(*box, edges, resolver));
        m_box = {edges[0], edges[1], edges[2], edges[3]};
    }

    PDF_TRY(FindOptionalArray(dictionary, "Background", resolver, background));
    for (size_t i = 0; background && i < background->Size(); ++i) {
        double component = 0;
        PDF_TRY(background->GetValueEx(i, component));
        PDF_TRY(m_colorSpace->SetComponentF(i, component));
    }
    m_background = background ? m_colorSpace->RGB() : 0;
    return TPdfError::None;
}

TPdfError CPdfShading::ReadExactly(const CPdfArray& array, std::span<double> numbers, CPdfResolver& resolver)
{
    return array.Size() == numbers.size() ? array.GetNumbers(numbers, resolver) : TPdfError::Unexpected;
}

TPdfError CPdfShading::LoadFunctions(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    // Anything but an array goes to AddFunction as a single function; a missing entry arrives
    // there as null and gives InvalidArgument. An empty array succeeds and adds nothing.
    const auto* functions = dictionary.GetValueOr<const CPdfArray*>("Function", nullptr, resolver);
    if (!functions)
        return AddFunction(*resolver.Document(), dictionary.Find("Function"));
    if (functions->Size() > CPdfFunction::kMaxValues)
        return TPdfError::Unexpected;
    for (const CPdfObject* function : *functions)
        PDF_TRY(AddFunction(*resolver.Document(), function));
    return TPdfError::None;
}

TPdfError CPdfShading::AddFunction(CPdfDocumentBase& document, const CPdfObject* object)
{
    CPdfFunctionPtr function;
    PDF_TRY(object ? CPdfFunction::Create(document, *object, function) : TPdfError::InvalidArgument);
    m_cachedDataLen += function->CachedDataLen();
    return m_functions.Add(std::move(function));
}

TPdfError CPdfShading::EvaluateColor(std::span<const double> inputs, uint32_t& color)
{
    size_t component = 0;
    for (const CPdfFunctionPtr& function : m_functions) {
        double storage[CPdfFunction::kMaxValues];
        // A lone function supplies all components, several supply one each: one function with
        // three outputs and three functions with one output both set components 0, 1 and 2.
        const std::span outputs(storage, m_functions.Size() == 1 ? function->OutputCount() : 1);
        if (function->InputCount() < inputs.size() || function->OutputCount() < outputs.size())
            return TPdfError::InvalidArgument;
        PDF_TRY(function->Evaluate(inputs, outputs));
        for (const double output : outputs)
            PDF_TRY(m_colorSpace->SetComponentF(component++, output));
    }
    // Written only once all functions have succeeded, so a value that the caller has preset
    // survives a failure.
    color = m_colorSpace->RGB();
    return TPdfError::None;
}

TPdfError CPdfShading::Fill(CPdfGraphics& graphics)
{
    // Declared outside the branch, so it is destroyed only after Paint has run under the BBox
    // clip.
    CPdfGraphics::CNestedFloor floor(graphics);
    if (m_box) {
        PDF_TRY(floor.Enter());
        PDF_TRY(graphics.ClipRectangle(*m_box));
    }
    return Paint(graphics);
}

TPdfError CPdfShading::Paint(CPdfGraphics& graphics)
{
    return graphics.FillShading(*this);
}
