/*
 * Turns a name or an array from a PDF into a loaded space by looking its family up in two tables.
 * The entry that takes an object resolves references first, then sends arrays to the array
 * families and names to the plain ones. Both entries clear `result` at the start, so a failed
 * lookup leaves it null.
 */
#include "content/color/cie_spaces.h"
#include "content/color/icc_spaces.h"
#include "content/color/indexed_color_space.h"
#include "content/color/pattern_color_space.h"
#include "content/color/tint_spaces.h"
#include "core/objects/object.h"
#include "core/trace.h"
#include "document/document.h"

namespace {

/// Of spaces that are built on other spaces.
constexpr int kMaxDepth = 32;

template <typename Space>
TPdfError CreatePlain(CPdfDocument*, CPdfColorSpacePtr& result)
{
    return PdfCreate<Space>(result);
}

TPdfError CreateDeviceCMYK(CPdfDocument* document, CPdfColorSpacePtr& result)
{
    // Without a document, or when it has no transform to offer, the built-in table does the
    // conversion.
    if (const CPdfICCProfile* profile = document ? document->GetCMYKTransform() : nullptr)
        return PdfCreate<CPdfDeviceCMYK_Calibrated>(result, *profile);
    return PdfCreate<CPdfDeviceCMYK>(result);
}

template <typename Space>
TPdfError CreateAndLoad(CPdfDocument* document, const CPdfArray& array, int depth, CPdfColorSpacePtr& result)
{
    std::unique_ptr<Space> space;
    PDF_TRY(PdfCreate(space));
    PDF_TRY(space->Load(document, array, depth));
    // Handed over only after Load succeeds, so a caller never sees a half-loaded space.
    result = std::move(space);
    return TPdfError::None;
}

/// The families that need no parameters.
constexpr struct {
    std::string_view name;
    TPdfError (*create)(CPdfDocument*, CPdfColorSpacePtr&);
} kPlainFamilies[] = {
    {"DeviceGray", CreatePlain<CPdfDeviceGray>},
    {"DeviceRGB", CreatePlain<CPdfDeviceRGB>},
    {"DeviceCMYK", CreateDeviceCMYK},
    {"Pattern", CreatePlain<CPdfPatternColorSpace>},
};

/// The families that are written as an array, by its first element.
constexpr struct {
    std::string_view name;
    TPdfError (*create)(CPdfDocument*, const CPdfArray&, int depth, CPdfColorSpacePtr&);
} kArrayFamilies[] = {
    {"CalGray", CreateAndLoad<CPdfCalGrayColorSpace>}, {"CalRGB", CreateAndLoad<CPdfCalRGBColorSpace>},
    {"Lab", CreateAndLoad<CPdfLabColorSpace>},         {"ICCBased", CPdfICCBasedColorSpace::Load},
    {"Indexed", CreateAndLoad<CPdfIndexedColorSpace>}, {"Separation", CreateAndLoad<CPdfSeparationColorSpace>},
    {"DeviceN", CreateAndLoad<CPdfDeviceNColorSpace>}, {"Pattern", CreateAndLoad<CPdfPatternColorSpace>},
};

TPdfError CreateFromArray(CPdfDocument* document, const CPdfArray& array, int depth, CPdfColorSpacePtr& result)
{
    CPdfName family;
    PDF_TRY(array.GetValueEx(0, family));
    for (const auto& [name, create] : kArrayFamilies) {
        if (name == family)
            return create(document, array, depth, result);
    }
    // Families without parameters may also come wrapped in an array, such as [/DeviceRGB]. Pattern
    // never gets here, since the array table has it too.
    return CPdfColorSpace::Create(document, family, result);
}

}  // namespace

TPdfError CPdfColorSpace::Create(CPdfDocument* document, std::string_view family, CPdfColorSpacePtr& result)
{
    result = nullptr;
    for (const auto& [name, create] : kPlainFamilies) {
        if (name == family)
            return create(document, result);
    }
    PdfTraceName("WARNING: Unexpected ColorSpace name \"%.*s\"\n", family);
    return TPdfError::Unexpected;
}

TPdfError CPdfColorSpace::Create(CPdfDocument* document, const CPdfObject& object, CPdfColorSpacePtr& result, int depth)
{
    result = nullptr;
    // Each array adds one to the depth, so 33 arrays nested from depth 0 pass, at 0 to 32, and the
    // next fails. A reference needs a document to look it up in.
    if (depth > kMaxDepth || (object.IsReference() && !document))
        return TPdfError::Unexpected;

    CPdfResolver resolver(document);
    const CPdfObject* value = &object;
    // A reference that leads nowhere counts as a malformed space, while other errors keep their
    // own code.
    if (const TPdfError error = resolver.ResolveFully(value); Failed(error))
        return error == TPdfError::NotFound ? TPdfError::Unexpected : error;

    if (const CPdfArray* array = value->Array())
        return CreateFromArray(document, *array, depth + 1, result);
    if (value->Dictionary())
        return TPdfError::Unexpected;
    CPdfName name;
    PDF_TRY(value->GetValueEx(name));
    return Create(document, name, result);
}
