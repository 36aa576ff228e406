/*
 * Loads PDF functions of four types and evaluates them behind one interface. Create starts a
 * loader, which resolves a reference, builds the object for the type, reads the shared entries and
 * lets the type read its own; pieces of a function come back through LoadPiece. The loader
 * remembers what it loaded by reference, so one indirect function is shared rather than loaded
 * twice. Evaluate does the clamping around the type's Compute.
 */
#include "content/function/calculator_function.h"
#include "content/function/function_loader.h"
#include "content/function/function_types.h"
#include "core/scope.h"
#include "core/streams/buffered_stream.h"
#include "document/document_base.h"

namespace {

// Limits both the nesting of loads and the height of a finished function.
constexpr int kMaxDepth = 32;
constexpr size_t kTypicalSize = 256;

TPdfError CreateOfType(int32_t type, CPdfAutoReleasePtr<CPdfFunction>& result)
{
    switch (type) {
    case 0: return PdfCreate<CPdfSampledFunction>(result);
    case 2: return PdfCreate<CPdfExpInterpolFunction>(result);
    case 3: return PdfCreate<CPdfStitchingFunction>(result);
    case 4: return PdfCreate<CPdfCalculatorFunction>(result);
    default: return TPdfError::Unexpected;
    }
}

}  // namespace

TPdfError CPdfFunction::Create(CPdfDocumentBase& document, const CPdfObject& object, CPdfFunctionPtr& result)
{
    return CPdfFunctionLoader(document).Load(object, result);
}

TPdfError CPdfFunction::Evaluate(std::span<const double> inputs, std::span<double> outputs) const
{
    // LoadDictionary refuses functions with more than kMaxValues inputs or outputs, so both arrays
    // are large enough.
    double clamped[kMaxValues], computed[kMaxValues];
    for (size_t i = 0; i < InputCount(); ++i)
        clamped[i] = Clamp(i < inputs.size() ? inputs[i] : 0, &m_domain[2 * i]);
    PDF_TRY(Compute(clamped, computed));
    // Outputs beyond the function's count are not touched, so a caller that passes more has to
    // fill them beforehand. An output without a pair in the Range is passed on unclamped.
    for (size_t j = 0; j < std::min(outputs.size(), m_outputCount); ++j)
        outputs[j] = j < m_range.Size() / 2 ? Clamp(computed[j], &m_range[2 * j]) : computed[j];
    return TPdfError::None;
}

TPdfError CPdfFunctionLoader::Load(const CPdfObject& object, CPdfFunctionPtr& result)
{
    // A function that contains itself is not yet in m_loaded while it loads, so it would recurse
    // forever without this limit.
    const CPdfNestingGuard nesting(m_depth, kMaxDepth);
    if (nesting.IsTooDeep())
        return TPdfError::Unexpected;
    if (const CPdfDictionary* dictionary = object.Dictionary())
        return LoadDictionary(*dictionary, {}, result);
    CPdfObjectIdentifier id;
    PDF_TRY(object.GetValueEx(id));
    return LoadIndirect(id, result);
}

TPdfError CPdfFunctionLoader::LoadPiece(const CPdfObject& object, CPdfFunction& owner, CPdfFunctionPtr& result)
{
    // The depth of the loading does not see into a piece that was loaded before.
    PDF_TRY(Load(object, result));
    // A piece of height 31 would raise its owner to 32, which is refused.
    owner.m_height = std::max(owner.m_height, result->m_height + 1);
    return owner.m_height < kMaxDepth ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError CPdfFunctionLoader::LoadIndirect(CPdfObjectIdentifier id, CPdfFunctionPtr& result)
{
    if (const CPdfFunctionPtr* known = m_loaded.Find(id)) {
        result = *known;
        return TPdfError::None;
    }
    CPdfBufferedStream stream(m_resolver.Document());
    PDF_TRY(m_resolver.Document()->LoadObject(id, stream));
    if (!stream.Dictionary())
        return TPdfError::Unexpected;
    PDF_TRY(LoadDictionary(*stream.Dictionary(), stream.DetachData(), result));
    // Entered only after a complete load, so a failed function is never found here.
    return m_loaded.SetEx(id, result);
}

TPdfError CPdfFunctionLoader::LoadDictionary(const CPdfDictionary& dictionary, CPdfByteVector data,
                                             CPdfFunctionPtr& result)
{
    int32_t type = 0;
    CPdfAutoReleasePtr<CPdfFunction> function;
    PDF_TRY(dictionary.GetValueEx("FunctionType", type));
    PDF_TRY(CreateOfType(type, function));
    PDF_TRY(dictionary.GetAllNumbers("Domain", function->m_domain, m_resolver));
    if (const auto* range = dictionary.GetValueOr<const CPdfArray*>("Range", nullptr, m_resolver))
        PDF_TRY(range->GetAllNumbers(function->m_range, m_resolver));
    // Set before Load, which may rely on it or replace it. Without a Range it is 0 at this point.
    function->m_outputCount = function->m_range.Size() / 2;

    // The total runs on through the whole loader, so pieces loaded inside Load below count towards
    // their owner. A first function with 1000 bytes of data starts at 1256.
    m_dataLen += kTypicalSize + data.Size();
    PDF_TRY(function->Load(dictionary, std::move(data), *this));
    m_dataLen += function->m_keptLen;
    // Checked after Load, because the type may have set the output count itself.
    if (std::max(function->InputCount(), function->OutputCount()) > CPdfFunction::kMaxValues)
        return TPdfError::Unexpected;
    function->m_cachedDataLen = m_dataLen;
    result = std::move(function);
    return TPdfError::None;
}
