#pragma once

#include "content/color/color_space.h"
#include "content/lru_cache.h"
#include "core/objects/object.h"

class CPdfGraphics;
class CPdfShading;

using CPdfConstObjectPtr = CPdfAutoReleasePtr<const CPdfObject>;

/// The resources that one run of content has loaded, by object number, shared with the forms, patterns and glyphs
/// under it. Together they stay within the document's XObject cache budget. It belongs to one thread.
class CPdfResourceCache {
public:
    explicit CPdfResourceCache(CPdfDocument& document);
    ~CPdfResourceCache();

    /// Replaces a reference by its target, as CPdfResolver::ResolveFully does.
    TPdfError Resolve(CPdfConstObjectPtr& value);

    /// An entry, resolved. NotFound when it is absent.
    TPdfError Resolve(const CPdfDictionary& dictionary, std::string_view key, CPdfConstObjectPtr& value);

    /// The Matrix entry of a form or pattern. `matrix` is left alone when that is no array, and Unexpected is the
    /// answer to one that does not have six elements.
    TPdfError ReadMatrix(const CPdfDictionary& dictionary, CPdfMatrix& matrix);

    /// As CPdfColorSpace::Create.
    TPdfError LoadColorSpace(const CPdfObject& object, CPdfColorSpacePtr& result);

    /// These two answer only fatal errors: what cannot be loaded is null, and is not tried again. Each takes a
    /// reference or the dictionary itself. A tiling cell is drawn on behalf of `graphics`.
    TPdfError LoadShading(const CPdfObject& object, CPdfAutoReleasePtr<CPdfShading>& result);
    TPdfError LoadPattern(const CPdfObject& object, const CPdfMatrix& defaultMatrix, CPdfGraphics& graphics,
                          CPdfAutoReleasePtr<CPdfPattern>& result);

private:
    /// A shading or pattern that is written out in a resource dictionary is known by its address, and keeps that
    /// taken.
    using TShadingKey = std::pair<CPdfObjectIdentifier, uintptr_t>;
    template <typename Resource>
    struct TKept {
        CPdfConstObjectPtr source;
        CPdfAutoReleasePtr<Resource> resource;
    };

    /// With the bits of the default matrix.
    using TPatternKey = std::pair<TShadingKey, std::array<uint64_t, 6>>;

    CPdfDocument& m_document;
    CPdfLruCache<CPdfObjectIdentifier, CPdfConstObjectPtr> m_objects;
    CPdfLruCache<CPdfObjectIdentifier, CPdfColorSpacePtr> m_colorSpaces;
    CPdfLruCache<TShadingKey, TKept<CPdfShading>> m_shadings;
    CPdfLruCache<TPatternKey, TKept<CPdfPattern>> m_patterns;
};

/// The pixels that one pattern cell may have, and the bytes that one kind of cached resource may take.
size_t PdfResourceBudget(const CPdfDocument& document);

/// Roughly the memory that an object, which may be null, takes with all that it contains.
size_t PdfEstimateSize(const CPdfObject* object);
