#include "filters/jpx_codec.h"

#include "core/scope.h"

#include <openjpeg.h>

namespace {

constexpr size_t kStreamBufferSize = 10'000;
constexpr uint32_t kMaxPrecision = 31;

/// A header of a hundred bytes can ask for any amount of memory. This many samples take 2 GiB.
constexpr double kMaxSamples = 1 << 29;

// What the records of an image and of a component count for in its size.
constexpr size_t kImageOverhead = 48;
constexpr size_t kComponentOverhead = 64;

struct TInput {
    TPdfBytes data;
    size_t position = 0;
};

OPJ_SIZE_T ReadInput(void* buffer, OPJ_SIZE_T count, void* context)
{
    auto& [data, position] = *static_cast<TInput*>(context);
    if (position >= data.size())
        return OPJ_SIZE_T(-1);
    count = std::min(count, data.size() - position);
    std::memcpy(buffer, &data[position], count);
    position += count;
    return count;
}

OPJ_OFF_T SkipInput(OPJ_OFF_T count, void* context)
{
    if (count < 0)
        return -1;
    static_cast<TInput*>(context)->position += count;
    return count;
}

OPJ_BOOL SeekInput(OPJ_OFF_T position, void* context)
{
    if (position < 0)
        return OPJ_FALSE;
    static_cast<TInput*>(context)->position = position;
    return OPJ_TRUE;
}

std::span<const opj_image_comp_t> ComponentsOf(const opj_image_t& image)
{
    return {image.comps, image.numcomps};
}

double SampleCount(const opj_image_t& image)
{
    double count = 0;
    for (const opj_image_comp_t& component : ComponentsOf(image))
        count += double(component.w) * component.h;
    return count;
}

bool IsUsable(const opj_image_comp_t& component)
{
    return component.data && component.w > 0 && component.h > 0 && component.dx > 0 && component.dy > 0 &&
           component.prec > 0 && component.prec <= kMaxPrecision;
}

}  // namespace

/// One pass of the library over the data.
class CPdfJpxCodec::CSession {
public:
    using TImagePtr = std::unique_ptr<opj_image, TImageDeleter>;

    explicit CSession(TPdfBytes data) : m_input{data} {}

    TPdfError ReadHeader(TFormat format, uint32_t reduction, TPalette palette = TPalette::Apply)
    {
        m_stream.reset(opj_stream_create(kStreamBufferSize, OPJ_STREAM_READ));
        m_codec.reset(opj_create_decompress(format == TFormat::Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
        if (!m_stream || !m_codec)
            return TPdfError::NoMemory;
        m_input.position = 0;
        opj_stream_set_user_data(m_stream.get(), &m_input, nullptr);
        opj_stream_set_user_data_length(m_stream.get(), m_input.data.size());
        opj_stream_set_read_function(m_stream.get(), ReadInput);
        opj_stream_set_skip_function(m_stream.get(), SkipInput);
        opj_stream_set_seek_function(m_stream.get(), SeekInput);

        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        parameters.cp_reduce = reduction;
        if (palette == TPalette::Ignore)
            parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
        if (!opj_setup_decoder(m_codec.get(), &parameters))
            return TPdfError::Unexpected;

        opj_image_t* image = nullptr;
        const bool isRead = opj_read_header(m_stream.get(), m_codec.get(), &image);
        m_image.reset(image);
        return isRead && image ? TPdfError::None : TPdfError::Corrupted;
    }

    /// The fewest of any component.
    TPdfError GetResolutionLevels(uint32_t& levels) const
    {
        opj_codestream_info_v2_t* information = opj_get_cstr_info(m_codec.get());
        const CPdfScopeExit destroy([&] { opj_destroy_cstr_info(&information); });
        if (!information || !information->m_default_tile_info.tccp_info)
            return TPdfError::Unexpected;
        levels = OPJ_J2K_MAXRLVLS;
        for (uint32_t i = 0; i < information->nbcomps; ++i)
            levels = std::clamp(information->m_default_tile_info.tccp_info[i].numresolutions, 1u, levels);
        return TPdfError::None;
    }

    TPdfError Decode()
    {
        const bool isDecoded = SampleCount(*m_image) <= kMaxSamples &&
                               opj_decode(m_codec.get(), m_stream.get(), m_image.get()) &&
                               opj_end_decompress(m_codec.get(), m_stream.get());
        return isDecoded && std::ranges::all_of(ComponentsOf(*m_image), IsUsable) ? TPdfError::None
                                                                                  : TPdfError::Corrupted;
    }

    TImagePtr& Image() { return m_image; }

private:
    TInput m_input;
    std::unique_ptr<opj_stream_t, decltype(&opj_stream_destroy)> m_stream{nullptr, opj_stream_destroy};
    std::unique_ptr<opj_codec_t, decltype(&opj_destroy_codec)> m_codec{nullptr, opj_destroy_codec};
    TImagePtr m_image;
};

void CPdfJpxCodec::TImageDeleter::operator()(opj_image* image) const
{
    opj_image_destroy(image);
}

TPdfError CPdfJpxCodec::ReadHeader(TPdfBytes data)
{
    if (data.empty())
        return TPdfError::Unexpected;
    CSession session(data);
    TPdfError error = session.ReadHeader(m_format = TFormat::Jp2, 0);
    if (error == TPdfError::Corrupted)
        error = session.ReadHeader(m_format = TFormat::Codestream, 0);
    PDF_TRY(error);
    m_width = session.Image()->x1 - session.Image()->x0;
    m_height = session.Image()->y1 - session.Image()->y0;
    return session.GetResolutionLevels(m_levels);
}

TPdfError CPdfJpxCodec::Decode(TPdfBytes data, uint32_t reduction, TPalette palette,
                               CPdfVector<TPdfJpxComponent>& components)
{
    if (data.empty())
        return TPdfError::Unexpected;
    CSession session(data);
    PDF_TRY(session.ReadHeader(m_format, reduction, palette));
    PDF_TRY(session.Decode());
    m_image = std::move(session.Image());

    components.Clear();
    for (const opj_image_comp_t& component : ComponentsOf(*m_image)) {
        PDF_TRY(components.Add({.samples = component.data,
                                .x = {m_image->x0, component.dx, component.x0, component.w},
                                .y = {m_image->y0, component.dy, component.y0, component.h},
                                .precision = component.prec,
                                .isSigned = component.sgnd != 0}));
    }
    return TPdfError::None;
}

CPdfJpxCodec::TDeclaredColors CPdfJpxCodec::DeclaredColors() const
{
    switch (m_image ? m_image->color_space : OPJ_CLRSPC_UNKNOWN) {
    case OPJ_CLRSPC_SRGB: return TDeclaredColors::RGB;
    case OPJ_CLRSPC_GRAY: return TDeclaredColors::Gray;
    default: return TDeclaredColors::Other;
    }
}

size_t CPdfJpxCodec::MemorySize() const
{
    if (!m_image)
        return 0;
    return kImageOverhead + kComponentOverhead * m_image->numcomps + m_image->icc_profile_len +
           sizeof(int32_t) * size_t(SampleCount(*m_image));
}
