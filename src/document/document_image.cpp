// Bitmaps as image XObjects.

#include "document/document_base.h"

namespace {

// Writes a bitmap into a document as an image XObject, whose samples CPdfBitmapStream takes
// straight from the pixel words as the object is added. The alpha of a format that has it becomes
// a grey image of its own, added first because the colour image refers to it by identifier as its
// soft mask. The choice of shifts settles everything else: which channels are read, in what order,
// and in which colour space.
constexpr int kAlphaShifts[] = {24};
constexpr int kArgbShifts[] = {16, 8, 0};
constexpr int kAbgrShifts[] = {0, 8, 16};

/// Reads some channels of a bitmap in place, as interleaved samples and in whole pixels.
class CPdfBitmapStream final : public IPdfInputStream {
public:
    /// A shift is the position of a channel in the pixel word.
    CPdfBitmapStream(const TPdfBitmap& bitmap, std::span<const int> shifts)
        : m_pixels(bitmap.Pixels()), m_shifts(shifts)
    {}

    // Fills the buffer with whole pixels only, so it must have room for at least one sample per
    // shift. With three shifts, a buffer of 10 bytes takes 3 pixels and `countRead` becomes 9. A
    // count of zero with success marks the end.
    TPdfError Read(std::span<uint8_t> buffer, size_t& countRead) override
    {
        const size_t pixelCount = std::min(m_pixels.size(), buffer.size() / m_shifts.size());
        countRead = 0;
        for (const uint32_t pixel : m_pixels.first(pixelCount)) {
            // The cast keeps the low byte after the shift. The pixel 0x80FF4020 gives FF 40 20
            // with kArgbShifts, 20 40 FF with kAbgrShifts and 80 with kAlphaShifts.
            for (const int shift : m_shifts)
                buffer[countRead++] = uint8_t(pixel >> shift);
        }
        m_pixels = m_pixels.subspan(pixelCount);
        return TPdfError::None;
    }

private:
    // What is still to be read: a view that shrinks from the front with each Read, so the bitmap
    // has to outlive the stream.
    std::span<const uint32_t> m_pixels;
    std::span<const int> m_shifts;
};

TPdfError AddImage(CPdfDocumentBase& document, const TPdfBitmap& bitmap, std::span<const int> shifts,
                   CPdfObjectIdentifier softMask, CPdfObjectIdentifier& id)
{
    CPdfDictionaryPtr image;
    PDF_TRY(PdfCreate(image));
    PDF_TRY(image->SetValueEx("Type", CPdfName("XObject")));
    PDF_TRY(image->SetValueEx("Subtype", CPdfName("Image")));
    PDF_TRY(image->SetValueEx("Width", int32_t(bitmap.width)));
    PDF_TRY(image->SetValueEx("Height", int32_t(bitmap.height)));
    PDF_TRY(image->SetValueEx("BitsPerComponent", 8));
    // One shift means one sample per pixel, which is grey; the colour tables have three.
    PDF_TRY(image->SetValueEx("ColorSpace", CPdfName(shifts.size() == 1 ? "DeviceGray" : "DeviceRGB")));
    if (!softMask.IsNull())
        PDF_TRY(image->SetValueEx("SMask", softMask));

    CPdfBitmapStream samples(bitmap, shifts);
    return document.AddObject(*image, samples, id, {.compress = true});
}

}  // namespace

TPdfError CPdfDocumentBase::AddImageObject(const TPdfBitmap& bitmap, TImageFormat format, CPdfObjectIdentifier& id)
{
    CPdfObjectIdentifier softMask;
    // Relies on the order of the enumeration: formats before OpaqueAbgr carry alpha. For the
    // others `softMask` stays null and AddImage writes no SMask.
    if (format < TImageFormat::OpaqueAbgr)
        PDF_TRY(AddImage(*this, bitmap, kAlphaShifts, {}, softMask));
    return AddImage(*this, bitmap, format == TImageFormat::Argb ? kArgbShifts : kAbgrShifts, softMask, id);
}
