/*
 * Decodes JPEG 2000 data through OpenJPEG, whose functions are looked up in a library loaded at
 * run time. The codec's ReadHeader tries the data as a JP2 file, then as a bare codestream, and
 * stores what Decode and DecodeBytes rely on, so it must come first. Each of the three runs its
 * own CSession, which estimates the memory from the marker segments before anything is decoded.
 * Decode lends OpenJPEG's 32-bit samples, kept alive in m_image, while DecodeBytes copies tile
 * after tile into the caller's interleaved bytes.
 */
#include "filters/jpx_codec.h"

#include "core/late_library.h"
#include "core/scope.h"
#include "filters/image_data.h"

#include <array>
#include <cmath>

#include <openjpeg.h>

namespace {

constexpr size_t kStreamBufferSize = 10'000;
// Samples are held as int32_t, so 31 bits is the widest unsigned precision whose values stay
// non-negative. IsUsable rejects anything wider.
constexpr uint32_t kMaxPrecision = 31;

// What OpenJPEG keeps for each code-block and each precinct of the tile that it decodes, at every level, whatever level
// it decodes to, as measured on its decoding of empty codestreams.
constexpr double kBytesPerCodeBlock = 400;
constexpr double kBytesPerPrecinct = 520;

// Bounds the level count read from a segment, whose byte could say 255. The precinct arrays have
// one entry more, since n decompositions give n + 1 resolution levels.
constexpr uint32_t kMaxLevels = 32;
// An exponent, like the other sizes of the coding style: 2^15 = 32768 samples, for levels whose
// segment lists no precinct sizes.
constexpr uint32_t kDefaultPrecinct = 15;
constexpr uint64_t kSot = 0xFF90, kSod = 0xFF93, kEoc = 0xFFD9, kCod = 0xFF52, kCoc = 0xFF53;

// What the records of an image and of a component count for in its size.
constexpr size_t kImageOverhead = 48;
constexpr size_t kComponentOverhead = 64;

struct TInput {
    TPdfBytes data;
    // May lie beyond the end of the data after a skip or a seek. ReadInput then reports the end of
    // the stream.
    size_t position = 0;
};

// Library calls go through the OpenJpeg() instance, so a function that is needed for the first
// time must be imported here too.
struct COpenJpeg : CPdfLateLibrary {
    COpenJpeg() : CPdfLateLibrary("libopenjp2.so.7") {}

    PDF_IMPORT(opj_create_decompress);
    PDF_IMPORT(opj_decode);
    PDF_IMPORT(opj_decode_tile_data);
    PDF_IMPORT(opj_destroy_codec);
    PDF_IMPORT(opj_destroy_cstr_info);
    PDF_IMPORT(opj_end_decompress);
    PDF_IMPORT(opj_get_cstr_info);
    PDF_IMPORT(opj_image_destroy);
    PDF_IMPORT(opj_read_header);
    PDF_IMPORT(opj_read_tile_header);
    PDF_IMPORT(opj_set_default_decoder_parameters);
    PDF_IMPORT(opj_setup_decoder);
    PDF_IMPORT(opj_stream_create);
    PDF_IMPORT(opj_stream_destroy);
    PDF_IMPORT(opj_stream_set_read_function);
    PDF_IMPORT(opj_stream_set_seek_function);
    PDF_IMPORT(opj_stream_set_skip_function);
    PDF_IMPORT(opj_stream_set_user_data);
    PDF_IMPORT(opj_stream_set_user_data_length);
};

constexpr auto OpenJpeg = PdfLateInstance<COpenJpeg>;

// OpenJPEG takes -1, not 0, as the end of the stream. A request that crosses the end gets what is
// left: with 10 bytes of data and position 8, asking for 5 copies 2, and the next call answers -1.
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

// Skips forward only, and without a look at the end of the data, because ReadInput tests the
// position before it touches a byte.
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

// Tested once the image is decoded, when `data` must be set. Sizes and steps above zero are what
// the filter needs to divide by a step and to clamp an index to 0 … count - 1.
bool IsUsable(const opj_image_comp_t& component)
{
    return component.data && component.w > 0 && component.h > 0 && component.dx > 0 && component.dy > 0 &&
           component.prec > 0 && component.prec <= kMaxPrecision;
}

// With a step of 1 both ways a component has a sample for each position of the image's grid, so
// components of this kind can be interleaved without any mapping.
bool IsPlainByte(const opj_image_comp_t& component)
{
    return component.prec == 8 && !component.sgnd && component.dx == 1 && component.dy == 1;
}

/// A position of the full-resolution grid on that of a level `reduction` levels coarser.
int64_t Reduced(int64_t position, uint32_t reduction)
{
    // Rounds up, as JPEG 2000 does for the bounds of a coarser level: position 5 at reduction 1
    // gives (5 + 1) >> 1 = 3.
    return (position + (int64_t(1) << reduction) - 1) >> reduction;
}

uint64_t ReadBigEndian(TPdfBytes bytes)
{
    uint64_t value = 0;
    for (const uint8_t byte : bytes)
        value = value << 8 | byte;
    return value;
}

/// Whether `visit`, given the type and the contents of each box of `data` in turn, answers true for one.
bool AnyBox(TPdfBytes data, const auto& visit)
{
    while (data.size() >= 8) {
        // The length counts the box's own header. The value 1 announces an 8-byte length behind
        // the type, which moves the contents from offset 8 to 16. The value 0 stands for the rest
        // of the data and is caught by the comparison with `header`.
        uint64_t length = ReadBigEndian(data.first(4));
        size_t header = 8;
        if (length == 1 && data.size() >= 16) {
            length = ReadBigEndian(data.subspan(8, 8));
            header = 16;
        }
        if (length < header || length > data.size())
            length = data.size();  // The last box, or a damaged one: it runs to the end.
        if (visit(AsText(data.subspan(4, 4)), data.subspan(header, length - header)))
            return true;
        // By now the length is at least 8 and at most what is left, so each round moves forward
        // and the walk ends on any input.
        data = data.subspan(length);
    }
    return false;
}

/// Calls `visit` with the type and the contents of each box inside the JP2 header, until it answers true.
bool AnyHeaderBox(TPdfBytes file, const auto& visit)
{
    return AnyBox(file,
                  [&](std::string_view type, TPdfBytes contents) { return type == "jp2h" && AnyBox(contents, visit); });
}

/// The boxes by which OpenJPEG changes the samples once they are decoded.
bool HasChannelBoxes(TPdfBytes file)
{
    constexpr std::string_view kChannelBoxes[] = {"pclr", "cmap", "cdef"};
    return AnyHeaderBox(file, [&](std::string_view type, TPdfBytes) {
        return std::ranges::find(kChannelBoxes, type) != std::end(kChannelBoxes);
    });
}

/// What the first colour specification names, as OpenJPEG reads it when it applies the header's boxes.
CPdfJpxCodec::TDeclaredColors NamedColorsOf(TPdfBytes file)
{
    constexpr uint8_t kEnumerated = 1;
    constexpr uint64_t kSrgb = 16, kGray = 17;
    auto colors = CPdfJpxCodec::TDeclaredColors::Other;
    AnyHeaderBox(file, [&](std::string_view type, TPdfBytes contents) {
        if (type != "colr")
            return false;
        // An enumerated specification has 7 bytes: the method, two bytes that are ignored here,
        // and the number of the colour space in the last four. Any other method or size gives 0
        // and so Other.
        const uint64_t space = contents.size() == 7 && contents[0] == kEnumerated ? ReadBigEndian(contents.last(4)) : 0;
        colors = space == kSrgb   ? CPdfJpxCodec::TDeclaredColors::RGB
                 : space == kGray ? CPdfJpxCodec::TDeclaredColors::Gray
                                  : CPdfJpxCodec::TDeclaredColors::Other;
        // Ends the search at the first `colr` box, even one that names no known space, so that a
        // later box cannot override it.
        return true;
    });
    return colors;
}

/// The coding style that costs the decoder most of all that the main header and the tile-part headers give: the most
/// levels, the smallest code-blocks and, level by level, the smallest precincts. Sizes are powers of two.
struct TCodingStyle {
    // Merge can raise the levels and lower the sizes but not the reverse, so the order in which
    // segments arrive does not matter. The block sides start at 2^10, the largest that JPEG 2000
    // allows.
    uint32_t levels = 0;
    uint32_t blockWidth = 10;
    uint32_t blockHeight = 10;
    std::array<uint32_t, kMaxLevels + 1> precinctWidths;
    std::array<uint32_t, kMaxLevels + 1> precinctHeights;

    TCodingStyle()
    {
        precinctWidths.fill(kDefaultPrecinct);
        precinctHeights.fill(kDefaultPrecinct);
    }

    /// A COD or COC segment whose style byte lies at `style`, and the decomposition levels after it.
    void Merge(TPdfBytes segment, size_t style)
    {
        // In a COD segment four other bytes stand between the style and the levels, which puts the
        // levels at 5. In a COC segment they follow the style at once: with a one-byte component
        // index the style is at 1 and the levels at 2. A segment without the five bytes from there
        // on is ignored.
        const size_t at = style == 0 ? 5 : style + 1;
        if (segment.size() < at + 5)
            return;
        const uint32_t count = std::min<uint32_t>(segment[at], kMaxLevels);
        levels = std::max(levels, count);
        // The stored exponents are 2 less than the real ones, so a low nibble of 4 means blocks of
        // 2^6 = 64 samples.
        blockWidth = std::min(blockWidth, (segment[at + 1] & 0xFu) + 2);
        blockHeight = std::min(blockHeight, (segment[at + 2] & 0xFu) + 2);
        // Bit 0 of the style says that precinct sizes follow, one byte for each resolution level
        // from the coarsest up, with the width in the low nibble. A byte of 0x87 gives 2^7 by 2^8.
        // If the segment is cut short, the remaining levels keep what they had.
        for (size_t r = 0; (segment[style] & 1) && r <= count && at + 5 + r < segment.size(); ++r) {
            precinctWidths[r] = std::min(precinctWidths[r], segment[at + 5 + r] & 0xFu);
            precinctHeights[r] = std::min(precinctHeights[r], uint32_t(segment[at + 5 + r] >> 4));
        }
    }
};

/// Walks the marker segments of the headers, from one tile-part to the next by their lengths.
TCodingStyle CostliestCodingStyle(TPdfBytes codestream, uint32_t components)
{
    TCodingStyle style;
    // The walk starts behind the two bytes of the codestream's opening marker, which has no length
    // field.
    size_t position = 2, nextTilePart = 0;
    while (position + 4 <= codestream.size()) {
        const uint64_t marker = ReadBigEndian(codestream.subspan(position, 2));
        // A jump from here must lead forward. If the last tile-part length gives no later place,
        // following it would repeat the same headers for ever.
        if (marker == kEoc || (marker == kSod && nextTilePart <= position))
            break;
        if (marker == kSod) {
            position = nextTilePart;
            continue;
        }
        const size_t length = ReadBigEndian(codestream.subspan(position + 2, 2));
        if (length < 2)
            break;
        // The length includes its own two bytes but not the marker's. The loop condition leaves at
        // least two bytes behind the marker, so the subtraction cannot wrap even when the segment
        // is cut off.
        const TPdfBytes segment =
            codestream.subspan(position + 4).first(std::min(length, codestream.size() - position - 2) - 2);
        if (marker == kSot && segment.size() >= 6) {
            // A tile-part's length is counted from its first marker, hence the sum with
            // `position`. Zero means that it reaches the end of the codestream, and the jump at
            // its data then ends the walk.
            const uint64_t tilePart = ReadBigEndian(segment.subspan(2, 4));
            nextTilePart = tilePart == 0 ? codestream.size() : position + tilePart;
        }
        if (marker == kCod)
            style.Merge(segment, 0);
        // The component index in front of the style byte takes one byte below 257 components and
        // two from there on.
        if (marker == kCoc)
            style.Merge(segment, components < 257 ? 1 : 2);
        position += 2 + length;
    }
    return style;
}

/// What OpenJPEG keeps about a tile-component of `width` × `height` samples while it decodes the tile.
double RecordBytes(const TCodingStyle& style, double width, double height)
{
    double bytes = 0;
    // Level 0 is the coarsest, so with 5 decompositions a width of 1000 counts as ceil(1000 / 32)
    // = 32 at r = 0 and as 1000 at r = 5.
    for (uint32_t r = 0; r <= style.levels; ++r) {
        const double columns = std::ceil(std::ldexp(width, -int(style.levels - r)));
        const double rows = std::ceil(std::ldexp(height, -int(style.levels - r)));
        const uint32_t precinctWidth = style.precinctWidths[r], precinctHeight = style.precinctHeights[r];
        // One precinct is added in each direction because the tile's edges need not fall on
        // precinct boundaries.
        const double precinctColumns = std::ceil(std::ldexp(columns, -int(precinctWidth))) + 1;
        const double precinctRows = std::ceil(std::ldexp(rows, -int(precinctHeight))) + 1;
        // A finer level has three bands of half its size, whose code-blocks lie within half its precincts.
        const int half = r > 0 ? 1 : 0;
        const int blockWidth = std::max(0, std::min(int(style.blockWidth), int(precinctWidth) - half));
        const int blockHeight = std::max(0, std::min(int(style.blockHeight), int(precinctHeight) - half));
        // The smaller of two upper bounds: all blocks that the precincts can hold, or the blocks
        // that cover the band plus one for each precinct column. For 1024 samples at level 0
        // without decomposition, precincts of 2^15 and blocks of 2^6, that is min(2 × 512, 16 + 2)
        // = 18. With as many rows the level counts 18 × 18 × 400 + 2 × 2 × 520 = 131680 bytes.
        const double blockColumns = std::min(precinctColumns * std::ldexp(1, int(precinctWidth) - half - blockWidth),
                                             std::ceil(std::ldexp(columns, -half - blockWidth)) + precinctColumns);
        const double blockRows = std::min(precinctRows * std::ldexp(1, int(precinctHeight) - half - blockHeight),
                                          std::ceil(std::ldexp(rows, -half - blockHeight)) + precinctRows);
        bytes += (r > 0 ? 3 : 1) * blockColumns * blockRows * kBytesPerCodeBlock +
                 precinctColumns * precinctRows * kBytesPerPrecinct;
    }
    return bytes;
}

CPdfJpxCodec::TDeclaredColors DeclaredColorsOf(const opj_image_t& image)
{
    switch (image.color_space) {
    case OPJ_CLRSPC_SRGB: return CPdfJpxCodec::TDeclaredColors::RGB;
    case OPJ_CLRSPC_GRAY: return CPdfJpxCodec::TDeclaredColors::Gray;
    default: return CPdfJpxCodec::TDeclaredColors::Other;
    }
}

}  // namespace

/// One pass of the library over the data.
class CPdfJpxCodec::CSession {
public:
    using TImagePtr = std::unique_ptr<opj_image, TImageDeleter>;

    explicit CSession(TPdfBytes data) : m_input{data} {}

    // Can be called again on the same session, as happens when the data turns out not to be a JP2
    // file: a new stream and codec replace the old ones and the input is rewound.
    TPdfError ReadHeader(TFormat format, uint32_t reduction, TPalette palette = TPalette::Apply)
    {
        if (!OpenJpeg().IsLoaded())
            return TPdfError::Unexpected;
        m_stream.reset(OpenJpeg().opj_stream_create(kStreamBufferSize, OPJ_STREAM_READ));
        m_codec.reset(OpenJpeg().opj_create_decompress(format == TFormat::Jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
        if (!m_stream || !m_codec)
            return TPdfError::NoMemory;
        m_input.position = 0;
        // The stream keeps the address of m_input, so the session has to stay in place while the
        // stream exists. The null argument means that OpenJPEG has nothing to free with it.
        OpenJpeg().opj_stream_set_user_data(m_stream.get(), &m_input, nullptr);
        OpenJpeg().opj_stream_set_user_data_length(m_stream.get(), m_input.data.size());
        OpenJpeg().opj_stream_set_read_function(m_stream.get(), ReadInput);
        OpenJpeg().opj_stream_set_skip_function(m_stream.get(), SkipInput);
        OpenJpeg().opj_stream_set_seek_function(m_stream.get(), SeekInput);

        opj_dparameters_t parameters;
        OpenJpeg().opj_set_default_decoder_parameters(&parameters);
        parameters.cp_reduce = reduction;
        if (palette == TPalette::Ignore)
            parameters.flags |= OPJ_DPARAMETERS_IGNORE_PCLR_CMAP_CDEF_FLAG;
        if (!OpenJpeg().opj_setup_decoder(m_codec.get(), &parameters))
            return TPdfError::Unexpected;

        opj_image_t* image = nullptr;
        const bool isRead = OpenJpeg().opj_read_header(m_stream.get(), m_codec.get(), &image);
        // Ownership is taken before the result is looked at, so that an image left behind by a
        // failed read is destroyed too.
        m_image.reset(image);
        m_format = format;
        m_reduction = reduction;
        return isRead && image ? TPdfError::None : TPdfError::Corrupted;
    }

    /// Unsupported when decoding would take more memory than an image may: OpenJPEG's records of a tile and its
    /// samples, and `bytesPerSample` for each sample of the whole image at the level decoded.
    TPdfError CheckMemory(double bytesPerSample) const
    {
        opj_codestream_info_v2_t* information = OpenJpeg().opj_get_cstr_info(m_codec.get());
        const CPdfScopeExit destroy([&] { OpenJpeg().opj_destroy_cstr_info(&information); });
        if (!information)
            return TPdfError::Unexpected;
        const opj_image_t& image = *m_image;
        // A tile may be declared larger than the image, so the smaller extent counts. The sums are
        // kept in double, where huge declared sizes give a huge total instead of wrapping round to
        // a small one.
        const double tileWidth = std::min<double>(information->tdx, image.x1 - image.x0);
        const double tileHeight = std::min<double>(information->tdy, image.y1 - image.y0);
        const TCodingStyle style = CostliestCodingStyle(Codestream(), image.numcomps);
        const auto level = [this](double samples) { return std::ceil(std::ldexp(samples, -int(m_reduction))); };
        // A tile's samples are held as OpenJPEG's 4 bytes, and once more as bytes.
        constexpr double kBytesPerTileSample = 5;
        double bytes = 0;
        for (const opj_image_comp_t& component : ComponentsOf(image)) {
            const double width = std::ceil(tileWidth / component.dx), height = std::ceil(tileHeight / component.dy);
            // The records are counted for the full tile, since they exist for the omitted levels
            // as well. The tile's samples shrink with the reduction: a width of 1000 at reduction
            // 3 counts as 125.
            bytes += RecordBytes(style, width, height) + kBytesPerTileSample * level(width) * level(height) +
                     bytesPerSample * level(component.w) * level(component.h);
        }
        return bytes <= double(IPdfImageData::kMaxDecodingBytes) ? TPdfError::None : TPdfError::Unsupported;
    }

    /// The fewest of any component.
    TPdfError GetResolutionLevels(uint32_t& levels) const
    {
        opj_codestream_info_v2_t* information = OpenJpeg().opj_get_cstr_info(m_codec.get());
        const CPdfScopeExit destroy([&] { OpenJpeg().opj_destroy_cstr_info(&information); });
        if (!information || !information->m_default_tile_info.tccp_info)
            return TPdfError::Unexpected;
        levels = OPJ_J2K_MAXRLVLS;
        // Components with 6 and 4 levels give 4. The lower bound of 1 matters because the codec
        // takes 0 levels as having no header, and the filter subtracts 1 from the number.
        for (uint32_t i = 0; i < information->nbcomps; ++i)
            levels = std::clamp(information->m_default_tile_info.tccp_info[i].numresolutions, 1u, levels);
        return TPdfError::None;
    }

    TPdfError Decode()
    {
        // OpenJPEG's samples, and the bytes that they may be packed into.
        PDF_TRY(CheckMemory(sizeof(int32_t) + 1));
        // Ending the decompression has to succeed as well. The components are examined after that,
        // once their sample pointers are set.
        const bool isDecoded = OpenJpeg().opj_decode(m_codec.get(), m_stream.get(), m_image.get()) &&
                               OpenJpeg().opj_end_decompress(m_codec.get(), m_stream.get());
        return isDecoded && std::ranges::all_of(ComponentsOf(*m_image), IsUsable) ? TPdfError::None
                                                                                  : TPdfError::Corrupted;
    }

    /// Reads the tiles one by one into `bytes`, `width` pixels to a row, on the grid of the level `reduction`.
    TPdfError DecodeTiles(uint32_t reduction, size_t width, std::span<uint8_t> bytes)
    {
        // Both the component count and `width` are divisors below and must not be zero, which
        // DecodeBytes makes sure of before it calls.
        const size_t count = m_image->numcomps;
        const int64_t left = Reduced(m_image->x0, reduction), top = Reduced(m_image->y0, reduction);
        const size_t height = bytes.size() / count / width;
        CPdfByteVector tile;
        for (;;) {
            OPJ_UINT32 index = 0, size = 0, tileComponents = 0;
            OPJ_INT32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            OPJ_BOOL goesOn = OPJ_FALSE;
            if (!OpenJpeg().opj_read_tile_header(m_codec.get(), m_stream.get(), &index, &size, &x0, &y0, &x1, &y1,
                                                 &tileComponents, &goesOn))
                return TPdfError::Corrupted;
            if (!goesOn)
                return OpenJpeg().opj_end_decompress(m_codec.get(), m_stream.get()) ? TPdfError::None
                                                                                    : TPdfError::Corrupted;

            // The tile gives each component's samples in turn, a byte each, on the tile's part of the level.
            const int64_t column = Reduced(x0, reduction) - left, row = Reduced(y0, reduction) - top;
            const int64_t columns = Reduced(x1, reduction) - left - column, rows = Reduced(y1, reduction) - top - row;
            // The tile's place and size come from the library while the buffer was sized from the
            // header, so they are compared before anything is written. The last test also holds
            // the tile to one byte per sample, which is the layout that the copy below walks
            // through.
            if (tileComponents != count || column < 0 || row < 0 || columns <= 0 || rows <= 0 ||
                size_t(column + columns) > width || size_t(row + rows) > height ||
                uint64_t(columns) * uint64_t(rows) * count != size)
                return TPdfError::Corrupted;
            PDF_TRY(tile.SetSizeUninitialized(size));
            if (!OpenJpeg().opj_decode_tile_data(m_codec.get(), index, tile.Data(), size, m_stream.get()))
                return TPdfError::Corrupted;
            const uint8_t* samples = tile.Data();
            for (size_t c = 0; c < count; ++c) {
                for (int64_t y = 0; y < rows; ++y) {
                    // The tile is planar and the target interleaved. With 3 components and a width
                    // of 4, component 1 at row 1, column 2 goes to (1 × 4 + 2) × 3 + 1 = 19, and
                    // the next sample of that row 3 bytes on.
                    uint8_t* target = &bytes[((size_t(row + y) * width) + size_t(column)) * count + c];
                    for (int64_t x = 0; x < columns; ++x, target += count)
                        *target = *samples++;
                }
            }
        }
    }

    TImagePtr& Image() { return m_image; }

private:
    // The marker walk needs the codestream without its wrapping, which in a JP2 file is the
    // contents of the first `jp2c` box at the top level.
    TPdfBytes Codestream() const
    {
        if (m_format == TFormat::Codestream)
            return m_input.data;
        TPdfBytes codestream;
        AnyBox(m_input.data, [&](std::string_view type, TPdfBytes contents) {
            codestream = contents;
            return type == "jp2c";
        });
        return codestream;
    }

    // Declared before the stream that points to it, and so destroyed after it.
    TInput m_input;
    TFormat m_format = TFormat::Jp2;
    uint32_t m_reduction = 0;
    // The deleters are fetched when the session is built. A unique_ptr does not call its deleter
    // on null, so nothing is called if ReadHeader gives up before the stream and the codec are
    // made.
    std::unique_ptr<opj_stream_t, decltype(&opj_stream_destroy)> m_stream{nullptr, OpenJpeg().opj_stream_destroy};
    std::unique_ptr<opj_codec_t, decltype(&opj_destroy_codec)> m_codec{nullptr, OpenJpeg().opj_destroy_codec};
    TImagePtr m_image;
};

void CPdfJpxCodec::TImageDeleter::operator()(opj_image* image) const
{
    OpenJpeg().opj_image_destroy(image);
}

TPdfError CPdfJpxCodec::ReadHeader(TPdfBytes data)
{
    if (data.empty())
        return TPdfError::Unexpected;
    CSession session(data);
    // Only Corrupted leads to the second attempt, because a missing library or a lack of memory
    // would fail in the same way again. The format that was tried last stays in m_format for the
    // decoding calls.
    TPdfError error = session.ReadHeader(m_format = TFormat::Jp2, 0);
    if (error == TPdfError::Corrupted)
        error = session.ReadHeader(m_format = TFormat::Codestream, 0);
    PDF_TRY(error);
    const opj_image_t& image = *session.Image();
    m_width = image.x1 - image.x0;
    m_height = image.y1 - image.y0;
    const bool isFile = m_format == TFormat::Jp2;
    // Plain components are not enough in a JP2 file: its channel boxes change the samples after
    // decoding, and reading tile by tile leaves that step out.
    m_hasPlainBytes = image.numcomps > 0 && std::ranges::all_of(ComponentsOf(image), IsPlainByte) &&
                      !(isFile && HasChannelBoxes(data));
    m_namedColors = isFile ? NamedColorsOf(data) : TDeclaredColors::Other;
    // The level count is what HasHeader looks at. It is set last, so a first read that fails
    // anywhere above leaves the codec without a header.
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
    // The image moves out of the session, which ends with this call. The pointers in `components`
    // stay valid until the image is released or replaced, or the codec goes away.
    m_image = std::move(session.Image());
    m_declaredColors = DeclaredColorsOf(*m_image);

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

TPdfError CPdfJpxCodec::DecodeBytes(TPdfBytes data, uint32_t reduction, TPalette palette, CPdfByteVector& bytes,
                                    CPdfVector<TPdfJpxComponent>& components)
{
    if (data.empty() || !m_hasPlainBytes)
        return TPdfError::Unexpected;
    CSession session(data);
    PDF_TRY(session.ReadHeader(m_format, reduction));
    const opj_image_t& image = *session.Image();
    // The header is read anew from the data of this call, so the byte layout that DecodeTiles
    // counts on is confirmed again.
    if (image.numcomps == 0 || !std::ranges::all_of(ComponentsOf(image), IsPlainByte))
        return TPdfError::Corrupted;
    PDF_TRY(session.CheckMemory(1));
    // The bounds are reduced one by one and then subtracted, to agree with the tiles' places. From
    // 3 to 10 at reduction 1 this gives 5 - 2 = 3, where halving the extent of 7 and rounding up
    // would give 4.
    const int64_t width = Reduced(image.x1, reduction) - Reduced(image.x0, reduction);
    const int64_t height = Reduced(image.y1, reduction) - Reduced(image.y0, reduction);
    if (width <= 0 || height <= 0)
        return TPdfError::Corrupted;

    components.Clear();
    bytes.Clear();
    // Sized before the first tile, and not left uninitialized as the tile buffer is, because no
    // check makes the tiles cover the whole image.
    PDF_TRY(bytes.SetSize(size_t(width * height) * image.numcomps));
    const TPdfError error = session.DecodeTiles(reduction, size_t(width), bytes);
    if (error != TPdfError::None) {
        // A partly filled image is dropped, so after a failed tile both outputs are empty.
        bytes.Clear();
        return error;
    }
    // OpenJPEG names the colours of a file only while it applies the header's boxes.
    m_declaredColors = palette == TPalette::Apply ? m_namedColors : TDeclaredColors::Other;
    for (const opj_image_comp_t& component : ComponentsOf(image)) {
        PDF_TRY(components.Add({.samples = nullptr,
                                .x = {image.x0, 1, component.x0, width},
                                .y = {image.y0, 1, component.y0, height},
                                .precision = 8,
                                .isSigned = false}));
    }
    return TPdfError::None;
}

size_t CPdfJpxCodec::MemorySize() const
{
    // Counts the library's image alone. The answer is 0 once the samples are released, and bytes
    // written for the caller by DecodeBytes are not included.
    if (!m_image)
        return 0;
    return kImageOverhead + kComponentOverhead * m_image->numcomps + m_image->icc_profile_len +
           sizeof(int32_t) * size_t(SampleCount(*m_image));
}
