/*
 * Reads image samples at given positions and turns them into colours or mask bytes, choosing the
 * way when the fetcher is created. With one component of at most 8 bits, each raw sample indexes a
 * table of finished results; for colours, a temporary converting fetcher fills that table. Other
 * colour images pass through a converter, a run at a time where the decoded values fit bytes, and
 * pixel by pixel otherwise. The fetchers keep a reference to the image, which must outlive them,
 * and their buffers and cached columns rule out use by two threads at once.
 */
#include "raster/sample_fetcher.h"

#include "content/xobject/xobject_image.h"
#include "raster/paint_source.h"

#include <bit>
#include <numeric>

namespace {

/// Sample number `index` of a packed row; the first lies in the high bits.
template <uint32_t depth>
uint32_t RawSample(const uint8_t* row, size_t index)
{
    if constexpr (depth == 16) {
        return row[2 * index] << 8 | row[2 * index + 1];
    } else {
        // At a depth of 2, sample 5 lies in byte 1, shifted by (4 - 1 - 1) * 2 = 4, and the mask
        // is 3.
        constexpr size_t kPerByte = 8 / depth;
        return row[index / kPerByte] >> (kPerByte - 1 - index % kPerByte) * depth & ((1 << depth) - 1);
    }
}

/// Answers `function<depth>()`.
template <typename Function>
auto WithDepth(uint32_t depth, Function function)
{
    switch (depth) {
    case 1: return function.template operator()<1>();
    case 2: return function.template operator()<2>();
    case 4: return function.template operator()<4>();
    case 8: return function.template operator()<8>();
    default: return function.template operator()<16>();
    }
}

/// A raw sample on the colour space's integer scale.
int32_t Decode(const CPdfXObjectImage& image, size_t component, uint32_t sample)
{
    // The table holds 1 << bits entries per component, one component after another: at 4 bits,
    // sample 3 of component 2 is entry 35.
    if (image.BitsPerComponent() <= 8)
        return image.LookupTable()[(component << image.BitsPerComponent()) + sample];
    // Taken in 64 bits so that the product cannot overflow. A range of 0 to 255 maps sample 32768
    // to 127, as the division cuts off the fraction.
    const auto [low, high] = image.DecodeRanges()[component];
    return int32_t(low + (int64_t(high) - low) * sample / UINT16_MAX);
}

// The bounds are inclusive and apply to the raw sample, before decoding. An empty key matches
// nothing.
bool IsInColorKey(const CPdfXObjectImage& image, size_t component, uint32_t sample)
{
    const std::span<const int32_t> key = image.ColorKey();
    return !key.empty() && uint32_t(key[2 * component]) <= sample && sample <= uint32_t(key[2 * component + 1]);
}

/// Whether every decoded value is a byte, so that the colour space can convert whole runs.
bool DecodesToBytes(const CPdfXObjectImage& image)
{
    return std::ranges::all_of(image.DecodeRanges(), [](CPdfXObjectImage::TDecode range) {
        return uint32_t(range.low) <= 255 && uint32_t(range.high) <= 255;
    });
}

const uint8_t* RowOf(const CPdfXObjectImage& image, int32_t y)
{
    // The mask folds y onto the rows in memory: with a mask of 7, rows 3 and 11 share one place.
    return image.Samples().data() + (size_t(y) & image.RowMask()) * image.RowStride();
}

/// Reads a row by its positions.
template <typename Sample>
class CScatteredFetcher : public CPdfSampleFetcher<Sample> {
public:
    void FetchRow(int32_t x, int32_t y, std::span<Sample> samples) override
    {
        // The runs stay within the kPdfMaxRun positions that Fetch takes and the two arrays hold.
        PdfForEachRun(x, x + int32_t(samples.size()), y, [&](TPdfPixelRun run) {
            int32_t xs[kPdfMaxRun];
            int32_t ys[kPdfMaxRun];
            std::iota(xs, xs + run.count, run.x);
            std::fill_n(ys, run.count, y);
            this->Fetch(xs, ys, samples.subspan(run.x - x, run.count));
        });
    }
};

/// The columns of an image of one bit, packed as its rows are. The eight that share their bytes are made together.
class CBilevelColumns {
public:
    /// Empty when memory runs out.
    TPdfBytes Column(const CPdfXObjectImage& image, int32_t x)
    {
        // The bytes of one column, rounded up; column c of the eight starts at c * size. Ten rows
        // need 2 bytes, so 16 for all eight.
        const size_t size = (size_t(image.Height()) + 7) / 8;
        if (Failed(m_bits.SetSizeUninitialized(8 * size)))
            return {};
        // Columns with the same x / 8 reuse the bits, so one object must serve one image only.
        // Moving on to another byte overwrites the columns handed out before.
        if (std::exchange(m_byteColumn, x / 8) != x / 8) {
            for (size_t block = 0; block < size; ++block) {
                uint64_t square = 0;
                // The top row ends up in the highest byte. The last row is repeated to fill the
                // final block, so that nothing is read beyond the image.
                for (size_t y = 8 * block; y < 8 * block + 8; ++y)
                    square = square << 8 | RowOf(image, int32_t(std::min<size_t>(y, image.Height() - 1)))[x / 8];
                square = Transposed(square);
                // Now the highest byte is the leftmost column, with its top row in the high bit.
                for (size_t column = 0; column < 8; ++column)
                    m_bits[column * size + block] = uint8_t(square >> (56 - 8 * column));
            }
        }
        return {&m_bits[x % 8 * size], size};
    }

private:
    /// Mirrors 8 by 8 bits about their diagonal: within squares of 2 by 2, then of 4 by 4, then as a whole.
    static uint64_t Transposed(uint64_t square)
    {
        // Swaps the bits picked by `bits` with those `distance` higher: where the two differ, both
        // are flipped.
        const auto exchange = [&](int distance, uint64_t bits) {
            const uint64_t differing = (square ^ square >> distance) & bits;
            square ^= differing ^ differing << distance;
        };
        // Row 0, column 1 is bit 62 and its mirror image, row 1, column 0, is bit 55: 7 apart.
        // Squares of twice and four times the size double that to 14 and 28.
        exchange(7, 0x00AA00AA00AA00AA);
        exchange(14, 0x0000CCCC0000CCCC);
        exchange(28, 0x00000000F0F0F0F0);
        return square;
    }

    CPdfByteVector m_bits;
    int32_t m_byteColumn = -1;
};

/// One component of up to 8 bits, through a table of what each raw sample becomes.
template <typename Sample, uint32_t depth>
class CTableFetcher final : public CPdfSampleFetcher<Sample> {
public:
    CTableFetcher(const CPdfXObjectImage& image, const Sample* table) : m_image(image)
    {
        std::copy_n(table, m_table.size(), m_table.begin());
        // Among colours 0 means unpainted; in a mask it is an ordinary value, so a mask reports no
        // holes.
        m_hasHoles = std::is_same_v<Sample, uint32_t> && std::ranges::count(m_table, 0) > 0;
        for (size_t sample = 0; sample < m_table.size(); ++sample)
            m_isIdentity = m_isIdentity && m_table[sample] == sample;
    }

    void Fetch(const int32_t* xs, const int32_t* ys, std::span<Sample> samples) override
    {
        const uint8_t* const rows = RowOf(m_image, 0);
        const size_t stride = m_image.RowStride();
        const size_t mask = m_image.RowMask();
        if constexpr (depth == 8 && std::is_same_v<Sample, uint8_t>) {
            if (m_isIdentity) {
                for (Sample& sample : samples)
                    sample = rows[(size_t(*ys++) & mask) * stride + size_t(*xs++)];
                return;
            }
        }
        for (Sample& sample : samples)
            sample = m_table[RawSample<depth>(rows + (size_t(*ys++) & mask) * stride, *xs++)];
    }

    void FetchRow(int32_t x, int32_t y, std::span<Sample> samples) override
    {
        const uint8_t* const row = RowOf(m_image, y);
        size_t index = x;
#pragma GCC unroll 4
        for (Sample& sample : samples)
            sample = m_table[RawSample<depth>(row, index++)];
    }

    bool FetchMeans(TPdfImageLine line, const int32_t* positions, int count, std::span<Sample> means) override
    {
        if constexpr (depth == 1) {
            // There must be at least one mean, as the last position is read. Taking the distance
            // lets positions descend.
            const int64_t extent = std::abs(int64_t(positions[means.size() * count - 1]) - positions[0]);
            // Eight means at 6 positions each span about 48 bits, which fit 64 together with an
            // offset of up to 7. Wherever the answer is false, `means` is untouched and the caller
            // can fetch the samples itself.
            if (extent > kMaxFootprint * std::ssize(means))
                return false;
            // Along a column the positions are rows; packing the column turns them into bit
            // numbers, so one loop serves both directions.
            const TPdfBytes bits = line.isRow ? TPdfBytes(RowOf(m_image, line.index), m_image.RowStride())
                                              : m_columns.Column(m_image, line.index);
            if (bits.empty())
                return false;
            PdfWithSubsampleCount(count, [&]<int subCount> { FetchBilevelMeans<subCount>(bits, positions, means); });
        }
        return depth == 1;
    }

    bool HasHoles() const override
    {
        return m_hasHoles;
    }

private:
    static constexpr size_t kBlock = 8;
    static constexpr int64_t kMaxFootprint = 6;  ///< Keeps the samples of a block within one word.

    /// Scanned pages: works on the bits themselves, and passes over blank paper a block of pixels at a time.
    template <int count>
    void FetchBilevelMeans(TPdfBytes row, const int32_t* columns, std::span<Sample> means) const
    {
        // One mean for each pattern of `count` bits, the first sample in the highest. With a table
        // of 0 and 255, pattern 1000 averages to 127 and 0, then to 63.
        std::array<Sample, 1 << count> meanOfBits;
        for (size_t bits = 0; bits < meanOfBits.size(); ++bits)
            meanOfBits[bits] = PdfAveragePairwise<count>([&](int i) { return m_table[bits >> (count - 1 - i) & 1]; });

        for (size_t done = 0; done < means.size(); done += kBlock, columns += kBlock * count) {
            const std::span<Sample> block = means.subspan(done, std::min(kBlock, means.size() - done));
            const auto [first, last] = std::minmax(columns[0], columns[block.size() * count - 1]);
            // Brings the block's lowest position into the top bit: for 13 to 28, the word starts
            // at byte 1 and is shifted by 5.
            const uint64_t word = BigEndianWord(row.subspan(first / 8)) << first % 8;
            // The signed shift keeps just the bits from first to last, so that the result is 0
            // when all are clear and -1 when all are set. For 13 to 28 it shifts by 63 - 15 = 48,
            // which leaves 16 bits.
            const int64_t used = int64_t(word) >> ((63 - (last - first)) & 63);
            // Bits between the sampled ones count too, so a block may miss this short cut but
            // cannot take it wrongly. A last block of fewer pixels goes through the loop below.
            if (block.size() == kBlock && (used == 0 || used == -1)) {
                std::fill_n(block.data(), kBlock, used == 0 ? meanOfBits.front() : meanOfBits.back());
                continue;
            }
            const int32_t* column = columns;
            for (Sample& mean : block) {
                // Shifting left drops what lies before the wanted bit, and 63 to the right
                // isolates it. Gathering in the order of the positions matches the index of
                // meanOfBits.
                size_t bits = 0;
#pragma GCC unroll 4
                for (int i = 0; i < count; ++i)
                    bits = 2 * bits + (word << ((*column++ - first) & 63) >> 63);
                mean = meanOfBits[bits];
            }
        }
    }

    /// The first eight bytes, with zeros for those that are missing.
    static uint64_t BigEndianWord(TPdfBytes bytes)
    {
        uint64_t word = 0;
        if (bytes.size() >= sizeof(word)) [[likely]]
            std::memcpy(&word, bytes.data(), sizeof(word));
        else
            std::memcpy(&word, bytes.data(), bytes.size());
        // The first byte must become the highest, because the first pixel of a byte is its high
        // bit.
        return std::endian::native == std::endian::big ? word : __builtin_bswap64(word);
    }

    const CPdfXObjectImage& m_image;
    std::array<Sample, 1 << depth> m_table;
    bool m_hasHoles;
    bool m_isIdentity = true;  ///< Each sample stands for itself, as in most masks, and a byte is read as it is.
    CBilevelColumns m_columns;
};

template <typename Sample>
TPdfError CreateTableFetcher(const CPdfXObjectImage& image, const Sample* table,
                             std::unique_ptr<CPdfSampleFetcher<Sample>>& result)
{
    // Both callers come here with at most 8 bits. The minimum keeps the 16-bit branch, which must
    // compile all the same, from making a table of 65536 entries.
    return WithDepth(image.BitsPerComponent(), [&]<uint32_t depth> {
        return PdfCreate<CTableFetcher<Sample, std::min(depth, 8u)>>(result, image, table);
    });
}

/// A mask of 16 bits, or the alpha of a sample reader.
class CGeneralMaskFetcher final : public CScatteredFetcher<uint8_t> {
public:
    explicit CGeneralMaskFetcher(const CPdfXObjectImage& image) : m_image(image) {}

    void Fetch(const int32_t* xs, const int32_t* ys, std::span<uint8_t> samples) override
    {
        // A reader takes precedence over the stored samples. Without one they are 16 bits wide,
        // since smaller depths get a table fetcher.
        const IPdfSampleReader* const reader = m_image.SampleReader();
        for (size_t i = 0; i < samples.size(); ++i) {
            samples[i] = reader ? reader->ReadAlpha(xs[i], ys[i])
                                : uint8_t(Decode(m_image, 0, RawSample<16>(RowOf(m_image, ys[i]), xs[i])));
        }
    }

private:
    const CPdfXObjectImage& m_image;
};

/// Any image in any colour space, through a clone of that space.
class CConvertingFetcher final : public CScatteredFetcher<uint32_t> {
public:
    // No decoding is needed when the raw bytes already are what the converter takes. A colour key
    // rules this out, because that path does not look at single samples.
    explicit CConvertingFetcher(const CPdfXObjectImage& image)
        : m_image(image),
          m_componentCount(image.ComponentCount()),
          m_needsNoDecoding(!image.SampleReader() && image.BitsPerComponent() == 8 && image.ColorKey().empty() &&
                            std::ranges::all_of(image.DecodeRanges(), [](CPdfXObjectImage::TDecode range) {
                                return range.low == 0 && range.high == 255;
                            }))
    {}

    TPdfError Init()
    {
        // Setting components on a clone leaves the image's own colour space as it is.
        m_converter = m_image.ColorSpace()->Clone();
        if (!m_converter)
            return TPdfError::NoMemory;
        // Room for one full run at a byte per component; Init must succeed before the first fetch.
        return m_components.SetSizeUninitialized(m_componentCount * kPdfMaxRun);
    }

    void Fetch(const int32_t* xs, const int32_t* ys, std::span<uint32_t> colors) override
    {
        if (m_needsNoDecoding) {
            // A size known at compile time lets each small memcpy become plain moves; the bytes
            // gathered are the same.
            if (m_componentCount == 3)
                Gather(xs, ys, colors.size(), std::integral_constant<size_t, 3>());
            else if (m_componentCount == 4)
                Gather(xs, ys, colors.size(), std::integral_constant<size_t, 4>());
            else
                Gather(xs, ys, colors.size(), m_componentCount);
            return m_converter->ConvertPixels(m_components.Data(), colors);
        }

        // One flag per pixel, read only when there are holes, so it may stay unset when the reader
        // is given null.
        uint8_t masked[kPdfMaxRun];
        if (const IPdfSampleReader* reader = m_image.SampleReader()) {
            reader->ReadPixels({xs, colors.size()}, {ys, colors.size()}, m_components.Data(),
                               HasHoles() ? masked : nullptr);
            m_converter->ConvertPixels(m_components.Data(), colors);
        } else {
            WithDepth(m_image.BitsPerComponent(), [&]<uint32_t depth> { ReadPixels<depth>(xs, ys, colors, masked); });
        }
        if (HasHoles()) {
            for (size_t i = 0; i < colors.size(); ++i)
                colors[i] = masked[i] ? 0 : colors[i];
        }
    }

    void FetchRow(int32_t x, int32_t y, std::span<uint32_t> colors) override
    {
        // The bytes of a row already lie side by side, so they are converted straight from the
        // image, without the buffer and its limit of kPdfMaxRun.
        if (m_needsNoDecoding)
            m_converter->ConvertPixels(RowOf(m_image, y) + x * m_componentCount, colors);
        else
            CScatteredFetcher::FetchRow(x, y, colors);
    }

    bool HasHoles() const override { return !m_image.ColorKey().empty(); }

    /// The colour of each raw sample of an image with one component.
    void FillTable(std::span<uint32_t> table)
    {
        const std::span<const int32_t> values = m_image.LookupTable();
        if (DecodesToBytes(m_image)) {
            std::copy_n(values.begin(), table.size(), m_components.begin());
            m_converter->ConvertPixels(m_components.Data(), table);
        } else {
            std::transform(values.begin(), values.begin() + table.size(), table.begin(), [&](int32_t value) {
                PdfIgnore(m_converter->SetComponentI(0, value));
                return m_converter->RGB();
            });
        }
        // The key applies to raw samples, not to colours: two samples of the same colour can
        // differ in whether they are painted.
        for (uint32_t sample = 0; sample < table.size(); ++sample)
            table[sample] = IsInColorKey(m_image, 0, sample) ? 0 : table[sample];
    }

private:
    template <typename Size>
    void Gather(const int32_t* xs, const int32_t* ys, size_t count, Size pixelSize)
    {
        const uint8_t* const rows = RowOf(m_image, 0);
        const size_t stride = m_image.RowStride();
        const size_t mask = m_image.RowMask();
        uint8_t* const components = m_components.Data();
        for (size_t i = 0; i < count; ++i)
            std::memcpy(components + i * pixelSize, rows + (size_t(ys[i]) & mask) * stride + xs[i] * pixelSize,
                        pixelSize);
    }

    template <uint32_t depth>
    void ReadPixels(const int32_t* xs, const int32_t* ys, std::span<uint32_t> colors, uint8_t* masked)
    {
        const bool convertsRun = DecodesToBytes(m_image);
        uint8_t* components = m_components.Data();
        for (size_t i = 0; i < colors.size(); ++i) {
            const uint8_t* const row = RowOf(m_image, ys[i]);
            // A pixel is a hole only when all its components lie in the key: with 250 to 255 for
            // each of three, (255, 252, 100) is painted.
            bool isMasked = true;
            for (size_t component = 0; component < m_componentCount; ++component) {
                const uint32_t sample = RawSample<depth>(row, xs[i] * m_componentCount + component);
                const int32_t value = Decode(m_image, component, sample);
                isMasked = isMasked && IsInColorKey(m_image, component, sample);
                // Bytes are collected for one conversion after the loop; other values are set in
                // the converter, which gives the colour once the pixel is complete.
                if (convertsRun)
                    *components++ = uint8_t(value);
                else
                    PdfIgnore(m_converter->SetComponentI(component, value));
            }
            masked[i] = isMasked;
            if (!convertsRun)
                colors[i] = m_converter->RGB();
        }
        if (convertsRun)
            m_converter->ConvertPixels(m_components.Data(), colors);
    }

    const CPdfXObjectImage& m_image;
    const size_t m_componentCount;
    const bool m_needsNoDecoding;
    CPdfColorSpacePtr m_converter;
    CPdfByteVector m_components;
};

}  // namespace

TPdfError PdfCreateColorFetcher(const CPdfXObjectImage& image, std::unique_ptr<CPdfSampleFetcher<uint32_t>>& result)
{
    const IPdfSampleReader* const reader = image.SampleReader();
    // The component buffer is sized by the image's count, so a reader that delivers another number
    // per pixel is refused.
    if (!image.ColorSpace() || image.ComponentCount() == 0 ||
        (reader && reader->Components() != image.ComponentCount()))
        return TPdfError::InvalidArgument;

    std::unique_ptr<CConvertingFetcher> converting;
    PDF_TRY(PdfCreate(converting, image));
    PDF_TRY(converting->Init());

    // At 8 bits this is 256, which fits the table; at 16 bits it is 65536, and the converting
    // fetcher is kept instead.
    const size_t tableSize = size_t(1) << std::min(image.BitsPerComponent(), 16u);
    uint32_t table[256];
    if (reader || image.ComponentCount() != 1 || tableSize > std::size(table)) {
        result = std::move(converting);
        return TPdfError::None;
    }
    // The converter is needed only for this: the new fetcher copies the table, and `converting` is
    // freed on return.
    converting->FillTable({table, tableSize});
    return CreateTableFetcher(image, table, result);
}

TPdfError PdfCreateMaskFetcher(const CPdfXObjectImage& image, std::unique_ptr<CPdfSampleFetcher<uint8_t>>& result)
{
    if (!image.SampleReader() && image.ComponentCount() == 0)
        return TPdfError::InvalidArgument;
    if (image.SampleReader() || image.BitsPerComponent() > 8)
        return PdfCreate<CGeneralMaskFetcher>(result, image);

    uint8_t table[256];
    // The decoded values of the first component, narrowed to bytes; no colour space takes part in
    // a mask.
    std::copy_n(image.LookupTable().begin(), size_t(1) << image.BitsPerComponent(), table);
    return CreateTableFetcher(image, table, result);
}
