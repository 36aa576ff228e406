/*
 * Turns a palette into 256 ready colours at load, so that drawing is a plain array lookup. Loading
 * creates the base space, gathers the lookup bytes from a string or a stream, and runs each entry
 * through the base space. It must succeed before a colour is asked for, because the lookups use
 * the palette unchecked.
 */
#include "content/color/indexed_color_space.h"

#include "core/numbers.h"
#include "core/objects/object.h"
#include "core/streams/stream.h"
#include "document/document.h"

namespace {

/// Keeps the first `capacity` bytes of a stream.
class CLookupStream final : public CPdfIndirectObjectWithData {
public:
    CLookupStream(CPdfDocument& document, size_t capacity, CPdfByteVector& bytes)
        : CPdfIndirectObjectWithData(&document), m_capacity(capacity), m_bytes(bytes)
    {}

    void Reset() override
    {
        // Without this, data delivered after a reset would follow the old bytes.
        m_bytes.Clear();
        CPdfIndirectObjectWithData::Reset();
    }

private:
    bool ShouldProvideImageDataIfAvailable() const override { return false; }

    TPdfError OnStreamData(TPdfBytes data, bool) override
    {
        // Surplus data is dropped without an error. With a capacity of 6, chunks of 4 and 5 bytes
        // keep 4 and then 2. The size never passes the capacity, so the subtraction cannot wrap.
        return m_bytes.Append(data.first(std::min(data.size(), m_capacity - m_bytes.Size())));
    }

    size_t m_capacity;
    CPdfByteVector& m_bytes;
};

/// From a string, or from a reference to a stream or to a string.
TPdfError ReadLookup(CPdfDocument* document, const CPdfObject* source, size_t size, CPdfByteVector& lookup)
{
    CPdfByteString string;
    if (!source)
        return document ? TPdfError::NotFound : TPdfError::InvalidArgument;
    if (Succeeded(source->GetValueEx(string)))
        return lookup.Set(AsBytes(string));

    CPdfObjectIdentifier id;
    if (!document || Failed(source->GetValueEx(id)))
        return TPdfError::InvalidArgument;
    CLookupStream stream(*document, size, lookup);
    PDF_TRY(document->LoadObject(id, stream));
    // The reference may lead to a string instead of a stream, and then no stream data supplies the
    // bytes.
    if (stream.Object() && Succeeded(stream.Object()->GetValueEx(string)))
        return lookup.Set(AsBytes(string));
    return TPdfError::None;
}

/// The bytes from 0 to 255 span the component's range, which for Lab is not its integer scale.
TPdfError SetFromByte(CPdfColorSpace& base, size_t component, uint8_t byte)
{
    if (!base.IsDiscretComponent(component))
        return base.SetComponentI(component, byte);
    int32_t min = 0, max = 0;
    PDF_TRY(base.ComponentRangeI(component, 8, min, max));
    // For a range of -100 to 100, byte 0 gives -100 and byte 255 gives 100. Widening max to double
    // first keeps the difference from overflowing.
    return base.SetComponentF(component, min + byte * (double(max) - min) / 255);
}

}  // namespace

TPdfError CPdfIndexedColorSpace::Load(CPdfDocument* document, const CPdfArray& array, int depth)
{
    CPdfResolver resolver(document);
    int32_t highest = 0;
    PDF_TRY(array.GetValueEx(2, highest, resolver));
    if (highest < 0 || highest > UINT8_MAX)
        return TPdfError::InvalidArgument;
    if (!array.Find(1))
        return TPdfError::Unexpected;
    CPdfColorSpacePtr base;
    PDF_TRY(Create(document, *array.Find(1), base, depth));

    const size_t components = base->Components();
    // An RGB base with a highest index of 255 needs 3 * 256 = 768 bytes.
    const size_t size = components * (highest + 1);
    CPdfByteVector lookup;
    PDF_TRY(ReadLookup(document, array.Find(3), size, lookup));
    // A longer lookup is accepted and its tail ignored; a shorter one would make the loop below
    // read past its end.
    if (lookup.Size() < size)
        return TPdfError::InvalidArgument;

    CPdfAutoReleasePtr<CPdfRefObject<TPalette>> palette;
    PDF_TRY(PdfCreate(palette));
    for (int32_t index = 0; index <= highest; ++index) {
        for (size_t i = 0; i < components; ++i)
            PDF_TRY(SetFromByte(*base, i, lookup[index * components + i]));
        palette->colors[index] = base->RGB();
    }
    // With a highest index of 3, entries 4 to 255 repeat colour 3, so any byte is a valid index
    // and drawing needs no bounds check.
    std::fill(palette->colors.begin() + highest + 1, palette->colors.end(), palette->colors[highest]);
    // Assigned last, so a failed load leaves the previous palette in place.
    m_palette = std::move(palette);
    return TPdfError::None;
}

TPdfError CPdfIndexedColorSpace::SetComponentF(size_t component, double value)
{
    return SetComponentI(component, PdfSaturate(value + 0.5));
}

TPdfError CPdfIndexedColorSpace::SetComponentI(size_t component, int32_t value)
{
    if (component != 0)
        return TPdfError::InvalidArgument;
    m_index = PdfComponentByte(value);
    return TPdfError::None;
}

void CPdfIndexedColorSpace::ConvertPixels(const uint8_t* components, std::span<uint32_t> colors)
{
    for (uint32_t& color : colors)
        color = m_palette->colors[*components++];
}

TPdfError CPdfIndexedColorSpace::ComponentRangeI(size_t, uint32_t bitsPerComponent, int32_t& min, int32_t& max) const
{
    min = 0;
    // 8 bits give 255. Shifting by 31 would overflow an int, and INT32_MAX is already the exact
    // maximum for 31 bits.
    max = bitsPerComponent < 31 ? (1 << bitsPerComponent) - 1 : INT32_MAX;
    return TPdfError::None;
}
