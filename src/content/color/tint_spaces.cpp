/*
 * Turns tints into colours for one colorant or for several. A tint transform evaluates a function
 * into components of an alternate space and reads the RGB from there; both colour spaces keep the
 * last result, so that reading the colour costs nothing. SetComponentF drives the transform, at
 * once for a single colorant and after a full round of components for several. ConvertPixels takes
 * the same path but looks in a table first, where the colour 0 marks an entry not yet computed.
 * Load has to succeed before a space of several colorants can convert.
 */
#include "content/color/tint_spaces.h"

#include "content/color/color_slot.h"
#include "core/objects/object.h"
#include "document/document.h"

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000;
// Sizes the buffer on the stack in Convert. Load refuses an alternate space with more components,
// so Convert needs no check of its own.
constexpr size_t kMaxAlternateComponents = 32;
constexpr int kKnownPixelBits = 13;
constexpr uint64_t kGoldenRatio = 0x9E3779B97F4A7C15;

}  // namespace

TPdfError CPdfTintTransform::Load(CPdfDocument* document, const CPdfArray& array, int depth)
{
    const CPdfObject* const alternate = array.Find(2);
    const CPdfObject* const function = array.Find(3);
    if (!alternate)
        return TPdfError::Unexpected;
    PDF_TRY(CPdfColorSpace::Create(document, *alternate, m_alternate, depth));
    if (m_alternate->Components() > kMaxAlternateComponents)
        return TPdfError::Unexpected;
    if (!document || !function || !(function->Dictionary() || function->IsReference()))
        return TPdfError::Unexpected;
    return CPdfFunction::Create(*document, *function, m_function);
}

TPdfError CPdfTintTransform::Convert(std::span<const double> tints, uint32_t& color) const
{
    double outputs[kMaxAlternateComponents];
    const std::span components(outputs, m_alternate->Components());
    // Evaluate writes no more outputs than the function has. With three components and a function
    // of one output, the other two would otherwise be read uninitialised.
    std::ranges::fill(components, 0);
    PDF_TRY(m_function->Evaluate(tints, components));

    CPdfColorSlot alternate;
    PDF_TRY(alternate.SetSpace(*m_alternate));
    for (size_t i = 0; i < components.size(); ++i)
        PDF_TRY(alternate.SetComponent(i, components[i]));
    color = alternate.Space().RGB();
    return TPdfError::None;
}

TPdfError CPdfSeparationColorSpace::Load(CPdfDocument* document, const CPdfArray& array, int depth)
{
    if (array.Size() != 4)
        return TPdfError::Unexpected;
    CPdfResolver resolver(document);
    CPdfName name;
    PDF_TRY(array.GetValueEx(1, name, resolver));
    // m_colorant stays null and m_color stays 0. The alternate space and the function are not even
    // looked at.
    if (name == "None")
        return TPdfError::None;

    // Filled through a local pointer, because m_colorant points to a const object and because a
    // failed load must not leave half a colorant behind.
    CPdfAutoReleasePtr<CPdfRefObject<TColorant>> colorant;
    PDF_TRY(PdfCreate(colorant));
    PDF_TRY(PdfCreate(colorant->transform));
    PDF_TRY(colorant->transform->Load(document, array, depth));
    m_colorant = std::move(colorant);
    // Only now, since SetComponentF does nothing while m_colorant is null.
    Reset();
    return TPdfError::None;
}

TPdfError CPdfSeparationColorSpace::SetComponentF(size_t component, double value)
{
    if (component != 0)
        return TPdfError::InvalidArgument;
    // NAN equals nothing, itself included, so the first tint after construction or a failed Reset
    // is converted. Afterwards a repeated tint costs one comparison.
    if (!m_colorant || value == m_tint)
        return TPdfError::None;
    PDF_TRY(m_colorant->transform->Convert({&value, 1}, m_color));
    m_tint = value;
    return TPdfError::None;
}

void CPdfSeparationColorSpace::ConvertPixels(const uint8_t* components, std::span<uint32_t> colors)
{
    if (!m_colorant) {
        std::ranges::fill(colors, 0);
        return;
    }
    for (uint32_t& color : colors) {
        const uint8_t sample = *components++;
        // Relaxed order is enough: an entry is complete in itself, and threads that race for one
        // sample store the same colour.
        std::atomic<uint32_t>& known = m_colorant->byteColors[sample];
        color = known.load(std::memory_order_relaxed);
        if (color)
            continue;
        // Sample 51 becomes tint 0.2. If it fails, the pixel gets the last colour that worked, and
        // the entry stays 0, so the next such pixel tries again.
        if (Succeeded(SetComponentI(0, sample)))
            known.store(m_color, std::memory_order_relaxed);
        color = m_color;
    }
}

void CPdfSeparationColorSpace::Reset()
{
    if (Failed(SetComponentF(0, 1))) {
        m_tint = NAN;
        m_color = kOpaqueBlack;
    }
}

TPdfError CPdfDeviceNColorSpace::Load(CPdfDocument* document, const CPdfArray& array, int depth)
{
    CPdfResolver resolver(document);
    const CPdfObject* names = nullptr;
    PDF_TRY(OnlyFatal(array.GetValueEx(1, names, resolver)));
    // A lone name counts as one colorant. Elements after the fourth are allowed and ignored.
    if (array.Size() < 4 || !names || !(names->Array() || names->Type() == CPdfObject::TType::Name))
        return TPdfError::Unexpected;
    PDF_TRY(SetCount(names->Array() ? names->Array()->Size() : 1));
    PDF_TRY(PdfCreate(m_transform));
    return m_transform->Load(document, array, depth);
}

TPdfError CPdfDeviceNColorSpace::SetCount(size_t colorants)
{
    PDF_TRY(m_tints.SetSize(colorants));
    return m_isSet.SetSize(colorants);
}

TPdfError CPdfDeviceNColorSpace::SetComponentF(size_t component, double value)
{
    if (component >= Components())
        return TPdfError::InvalidArgument;
    m_tints[component] = value;
    m_isSet[component] = true;
    // Testing the last flag first spares the scan while components arrive in order: for 0, 1, 2 it
    // runs once. Last() has an element, as the index check above has passed.
    if (!m_isSet.Last() || !std::ranges::all_of(m_isSet, std::identity()))
        return TPdfError::None;

    // Cleared before the conversion, so that a failure also begins a new round.
    std::ranges::fill(m_isSet, false);
    PDF_TRY(m_transform->Convert(m_tints, m_color));
    // The colour can then never be 0, the mark of an empty slot in m_knownPixels.
    m_color |= kOpaqueBlack;
    return TPdfError::None;
}

void CPdfDeviceNColorSpace::ConvertPixels(const uint8_t* components, std::span<uint32_t> colors)
{
    const size_t count = Components();
    // Flags left from an unfinished round would end the next round too early.
    std::ranges::fill(m_isSet, false);
    // A key packs one byte for each colorant into 64 bits, so more than 8 colorants go without the
    // table, as they do when its memory cannot be had.
    if (count > sizeof(TKnownPixel::samples) || Failed(m_knownPixels.SetSize(1 << kKnownPixelBits)))
        return CPdfColorSpace::ConvertPixels(components, colors);

    for (uint32_t& color : colors) {
        uint64_t samples = 0;
        for (size_t i = 0; i < count; ++i)
            samples = samples << 8 | components[i];
        // The samples 0x10, 0x20, 0x30 give the key 0x102030. The top 13 bits of the product
        // select one of 8192 slots.
        TKnownPixel& known = m_knownPixels[samples * kGoldenRatio >> (64 - kKnownPixelBits)];
        // Different keys can share a slot, and the newer one replaces the older. The colour is
        // tested too, since a pixel of zeros could match the key of an empty slot.
        if (!known.color || known.samples != samples) {
            known.samples = samples;
            CPdfColorSpace::ConvertPixels(components, {&known.color, 1});
        }
        color = known.color;
        components += count;
    }
}

void CPdfDeviceNColorSpace::Reset()
{
    std::ranges::fill(m_isSet, false);
    for (size_t i = 0; i < Components(); ++i)
        PdfIgnore(SetComponentF(i, 1));
}

CPdfColorSpacePtr CPdfDeviceNColorSpace::Clone() const
{
    auto clone = PdfMakeUnique<CPdfDeviceNColorSpace>();
    if (!clone || Failed(clone->SetCount(Components())))
        return nullptr;
    // The tints are not copied: a full round overwrites them before they are next read. The table
    // of pixels is left for the clone to build itself.
    clone->m_transform = m_transform;
    clone->m_color = m_color;
    return clone;
}
