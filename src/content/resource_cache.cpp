/*
 * Loads resources once and keeps them in four caches with equal budgets, keyed by object number
 * where there is one. LoadPattern hands this cache on to the pattern it creates, which fetches its
 * shading or its Resources entry through it. Colour spaces are given out as clones, shadings and
 * patterns are shared, and for those two a failed load is kept as null.
 */
#include "content/resource_cache.h"

#include "content/graphics_state.h"
#include "content/pattern/pattern.h"
#include "content/shading/shading.h"
#include "document/document.h"
#include "raster/graphics.h"

#include <bit>

namespace {

constexpr size_t kBudgetWithoutCache = 1'000'000;

/// What an entry costs beyond its data.
constexpr size_t kEntrySize = 128;

/// Allows for a palette.
constexpr size_t kColorSpaceSize = 2048;

/// Null for an object that is no reference.
CPdfObjectIdentifier TargetOf(const CPdfObject& object)
{
    CPdfObjectIdentifier id;
    PdfIgnore(object.GetValueEx(id));
    return id;
}

}  // namespace

size_t PdfResourceBudget(const CPdfDocument& document)
{
    return document.ImageBudget() ? document.ImageBudget() : kBudgetWithoutCache;
}

// Counts 128 bytes for each object, plus keys and strings, so an array of two empty arrays comes
// to 384.
size_t PdfEstimateSize(const CPdfObject* object)
{
    if (!object)
        return 0;
    size_t size = kEntrySize;
    CPdfByteString bytes;
    if (const CPdfArray* array = object->Array()) {
        for (const CPdfObjectPtr& element : *array)
            size += PdfEstimateSize(element);
    } else if (const CPdfDictionary* dictionary = object->Dictionary()) {
        for (const auto& [key, value] : *dictionary)
            size += key.Length() + PdfEstimateSize(value);
    } else if (Succeeded(object->GetValueEx(bytes))) {
        size += bytes.size();
    }
    return size;
}

// The other caches read m_objects.Budget(), so m_objects must stay declared before them.
CPdfResourceCache::CPdfResourceCache(CPdfDocument& document)
    : m_document(document),
      m_objects(PdfResourceBudget(document)),
      m_colorSpaces(m_objects.Budget()),
      m_shadings(m_objects.Budget()),
      m_patterns(m_objects.Budget())
{}

CPdfResourceCache::~CPdfResourceCache() = default;

TPdfError CPdfResourceCache::Resolve(CPdfConstObjectPtr& value)
{
    if (!value->IsReference())
        return TPdfError::None;
    // Taken before value is replaced, so that the target is filed under the number that was asked
    // for.
    const CPdfObjectIdentifier id = TargetOf(*value);
    if (const CPdfConstObjectPtr* known = m_objects.Find(id)) {
        value = *known;
        return TPdfError::None;
    }

    CPdfResolver resolver(m_document);
    const CPdfObject* target = value;
    PDF_TRY(resolver.ResolveFully(target));
    value = PdfRetain(target);
    return m_objects.Add(id, value, PdfEstimateSize(target));
}

TPdfError CPdfResourceCache::Resolve(const CPdfDictionary& dictionary, std::string_view key, CPdfConstObjectPtr& value)
{
    CPdfConstObjectPtr entry = PdfRetain(dictionary.Find(key));
    PDF_TRY(entry ? Resolve(entry) : TPdfError::NotFound);
    // Assigned only on success, so a failure leaves the caller's value as it was.
    value = std::move(entry);
    return TPdfError::None;
}

TPdfError CPdfResourceCache::ReadMatrix(const CPdfDictionary& dictionary, CPdfMatrix& matrix)
{
    CPdfConstObjectPtr entry;
    PDF_TRY(OnlyFatal(Resolve(dictionary, "Matrix", entry)));
    const CPdfArray* numbers = entry ? entry->Array() : nullptr;
    if (!numbers)
        return TPdfError::None;
    CPdfResolver resolver(m_document);
    return numbers->Size() == 6 ? numbers->GetMatrix(matrix, resolver) : TPdfError::Unexpected;
}

TPdfError CPdfResourceCache::LoadColorSpace(const CPdfObject& object, CPdfColorSpacePtr& result)
{
    const CPdfObjectIdentifier id = TargetOf(object);
    // An object written in place has no number to file it under, so it is created anew each time.
    if (id.IsNull())
        return CPdfColorSpace::Create(&m_document, object, result);

    const CPdfColorSpacePtr* known = m_colorSpaces.Find(id);
    CPdfColorSpacePtr created;
    if (!known)
        PDF_TRY(CPdfColorSpace::Create(&m_document, object, created));
    // Cloned before the original is moved into the cache below.
    result = (known ? *known : created)->Clone();
    if (!result)
        return TPdfError::NoMemory;
    return known ? TPdfError::None : m_colorSpaces.Add(id, std::move(created), kColorSpaceSize);
}

TPdfError CPdfResourceCache::LoadShading(const CPdfObject& object, CPdfShadingPtr& result)
{
    // A reference is keyed by its number and address 0, an object written in place by a null
    // number and its address.
    const TShadingKey key(TargetOf(object), object.IsReference() ? 0 : reinterpret_cast<uintptr_t>(&object));
    if (const TKept<CPdfShading>* known = m_shadings.Find(key)) {
        result = known->resource;
        return TPdfError::None;
    }

    result = nullptr;
    PDF_TRY(OnlyFatal(CPdfShading::Create(m_document, object, result)));
    const size_t size = PdfEstimateSize(&object) + (result ? result->CachedDataLen() : 0);
    return m_shadings.Add(key, {PdfRetain(&object), result}, size);
}

TPdfError CPdfResourceCache::LoadPattern(const CPdfObject& object, const CPdfMatrix& defaultMatrix,
                                         CPdfGraphics& graphics, CPdfPatternPtr& result)
{
    const CPdfObjectIdentifier id = TargetOf(object);
    const TPatternKey key({id, object.IsReference() ? 0 : reinterpret_cast<uintptr_t>(&object)},
                          std::bit_cast<TPatternKey::second_type>(defaultMatrix));
    const TKept<CPdfPattern>* known = m_patterns.Find(key);
    // A kept null means that loading failed before, and is the answer for any clip box. A pattern
    // that does not cover the present box is loaded again.
    if (known && (!known->resource || known->resource->Covers(graphics.State().clipBox))) {
        result = known->resource;
        return TPdfError::None;
    }

    result = nullptr;
    const TPdfPatternContext context{m_document, defaultMatrix, graphics, *this};
    if (const CPdfDictionary* dictionary = object.Dictionary()) {
        PDF_TRY(OnlyFatal(CPdfPattern::Create(context, *dictionary, result)));
        // No stream follows a bare dictionary, so its content ends at once, which frees the budget
        // that a tiling cell holds; the Unexpected that a shading pattern answers is dropped.
        if (result)
            PDF_TRY(OnlyFatal(result->AppendData({}, true)));
    } else {
        const CPdfNestingScope nesting(graphics, id);
        // Returns before the Add below, so a refusal is not kept and a later use can still load
        // the pattern.
        if (nesting.IsRefused() || id.IsNull())
            return TPdfError::None;
        PDF_TRY(OnlyFatal(CPdfPattern::Load(context, id, result)));
    }
    const size_t size = kEntrySize + PdfEstimateSize(&object) + (result ? result->CachedDataLen() : 0);
    return m_patterns.Add(key, {PdfRetain(&object), result}, size);
}
