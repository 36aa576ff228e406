/*
 * Draws a form as a transparency group, or turns such a group into a soft mask. BeginTarget reads
 * the group's options and redirects drawing into m_raster; Finish then composites that raster as
 * one object. The mask adds a backdrop colour to the options, and its Finish converts the pixels
 * into mask values instead of compositing them. MaskValue depends on m_backdrop and on the table
 * in m_transfer, so both must be set before it is called.
 */
#include "content/xobject/transparency_group.h"

#include "content/function/function.h"
#include "core/numbers.h"

namespace {

constexpr uint32_t kOpaque = 0xFF000000;

}  // namespace

TPdfError CPdfXObjectTransparencyGroup::LoadOptions(const CPdfDictionary& dictionary, TPdfGroupOptions& options,
                                                    CPdfColorSpacePtr& colorSpace)
{
    CPdfConstObjectPtr entry;
    PDF_TRY(AllowMissing(Invoker().ResourceCache().Resolve(dictionary, "Group", entry)));
    const CPdfDictionary* group = entry ? entry->Dictionary() : nullptr;
    // A missing Group leaves entry null and ends here as Unexpected.
    if (!group)
        return entry && entry->IsSimple() ? TPdfError::InvalidArgument : TPdfError::Unexpected;

    options.isolated = group->GetValueOr("I", false);
    options.knockout = group->GetValueOr("K", false);
    // A colour space that cannot be read, such as a reference to an object that the file lacks, leaves the group
    // to blend in the space of what is below it.
    const CPdfObject* space = group->Find("CS");
    return space ? OnlyFatal(Invoker().ResourceCache().LoadColorSpace(*space, colorSpace)) : TPdfError::None;
}

TPdfError CPdfXObjectTransparencyGroup::BeginTarget(const CPdfDictionary& dictionary, CPdfGraphics*& target)
{
    TPdfGroupOptions options;
    CPdfColorSpacePtr colorSpace;
    // The error is held back until the clip is known. Under an empty clip only a fatal one counts,
    // and m_raster stays uninitialized, which Finish checks.
    const TPdfError loaded = LoadOptions(dictionary, options, colorSpace);
    const TPdfPixelBox box = Graphics().State().clipBox;
    if (box.IsEmpty())
        return OnlyFatal(loaded);
    PDF_TRY(loaded);
    PDF_TRY(m_raster.Init(Graphics(), box, options));

    // These apply to the group as a whole, when it is composited.
    target = &m_raster.Graphics();
    CPdfGraphicsState& state = target->State();
    // Otherwise an alpha of 128 would apply to each object and again to the whole group, leaving
    // about a quarter instead of a half.
    state.blendMode = TPdfBlendMode::Normal;
    state.fillAlpha = state.strokeAlpha = 255;
    return TPdfError::None;
}

TPdfError CPdfXObjectTransparencyGroup::Finish()
{
    if (m_raster.IsInitialized()) {
        m_raster.Graphics().PassPendingClipTo(Graphics());
        PDF_TRY(Graphics().CompositeGroup(m_raster));
    }
    return CPdfXObjectForm::Finish();
}

TPdfError CPdfXObjectTransparencyGroupMask::LoadOptions(const CPdfDictionary& dictionary, TPdfGroupOptions& options,
                                                        CPdfColorSpacePtr& colorSpace)
{
    PDF_TRY(CPdfXObjectTransparencyGroup::LoadOptions(dictionary, options, colorSpace));
    // Needs the colour space that the call above supplies. An Alpha mask does not use the
    // backdrop, so a bad one cannot make it fail.
    if (m_source.type == TPdfSoftMaskType::Luminosity)
        PDF_TRY(LoadBackdrop(colorSpace.get()));
    options.isMask = true;
    options.backdropColor = m_backdrop;
    return TPdfError::None;
}

TPdfError CPdfXObjectTransparencyGroupMask::LoadBackdrop(CPdfColorSpace* colorSpace)
{
    m_backdrop = kOpaque;
    if (!m_source.backdrop)
        return TPdfError::None;
    if (!colorSpace)
        return TPdfError::Unexpected;
    for (size_t i = 0; i < m_source.backdrop->Size(); ++i) {
        double component = 0;
        PDF_TRY(m_source.backdrop->GetValueEx(i, component));
        PDF_TRY(colorSpace->SetComponentF(i, component));
    }
    // The colour bits are still 0 here, so the OR fills them in and keeps the alpha at 255.
    m_backdrop |= colorSpace->RGB();
    return TPdfError::None;
}

/// A function that fails, or that has not one input and one output, masks everything out.
void CPdfXObjectTransparencyGroupMask::TabulateTransfer()
{
    const CPdfFunction* transfer = m_source.transfer;
    for (size_t value = 0; value < m_transfer.size(); ++value) {
        // The table spares a function call for each pixel. A function that gives 1 - x turns 0
        // into 255 and 255 into 0; without a function each value stands for itself.
        const double input = value / 255.0;
        double output = 0;
        if (transfer && transfer->InputCount() == 1 && transfer->OutputCount() == 1)
            PdfIgnore(transfer->Evaluate({&input, 1}, {&output, 1}));
        m_transfer[value] = transfer ? PdfSaturate<uint8_t>(output * 255) : uint8_t(value);
    }
}

uint8_t CPdfXObjectTransparencyGroupMask::MaskValue(uint32_t color) const
{
    const uint32_t alpha = color >> 24;
    if (m_source.type == TPdfSoftMaskType::Alpha)
        return m_transfer[alpha];
    const auto overBackdrop = [&](int shift) {
        return (alpha * (color >> shift & 0xFF) + (255 - alpha) * (m_backdrop >> shift & 0xFF)) / 255;
    };
    // The weights add up to 100, so the index stays within 0 to 255. White with alpha 128 over
    // black gives 128 in each channel and 128 here; opaque pure red gives 255 * 30 / 100 = 76.
    return m_transfer[(overBackdrop(16) * 30 + overBackdrop(8) * 59 + overBackdrop(0) * 11) / 100];
}

TPdfError CPdfXObjectTransparencyGroupMask::Finish()
{
    // Calls the form's Finish directly, passing over the group's, which would composite the
    // raster.
    PDF_TRY(CPdfXObjectForm::Finish());
    TabulateTransfer();
    const TPdfPixelBox& box = Raster().Box();
    CPdfVector<uint32_t> colors;
    PDF_TRY(colors.SetSize(box.Width()));
    CPdfGraphicsState& state = Graphics().State();
    // MaskValue(0) is the value of a pixel that the group left transparent: the backdrop's
    // luminosity, or alpha 0, after the transfer. The table must therefore be filled first.
    PDF_TRY(state.BeginSoftMask(box, MaskValue(0)));

    for (int32_t y = box.y0; y < box.y1; ++y) {
        // Raster rows count from the top of the box's range, mask rows from the device origin:
        // with box.y0 at 40, row 0 of the raster fills row 40 of the mask.
        Raster().ReadOwnColors(0, y - box.y0, colors);
        std::ranges::transform(colors, state.OwnSoftMask().At(box.x0, y),
                               [this](uint32_t color) { return MaskValue(color); });
    }
    return TPdfError::None;
}
