/*
 * Turns the predicted rows of a stream back into samples. Init checks the parameters and derives
 * the row and pixel sizes, and Undo picks the TIFF or PNG path by the predictor number. Both paths
 * write into m_rows and lend the output from it; PNG also keeps its last row there as the row
 * above for the next call. AddPrediction does byte arithmetic for both, with the rule of
 * prediction passed in.
 */
#include "filters/predictor.h"

#include "core/numbers.h"
#include "core/objects/object.h"

#include <bit>

namespace {

constexpr int32_t kNoPredictor = 1;
constexpr int32_t kTiffPredictor = 2;
constexpr int32_t kFirstPngPredictor = 10;
constexpr int32_t kLastPngPredictor = 15;

// The values are the type bytes 0 to 4 at the head of a PNG row, which UndoPng casts unchecked;
// UndoPngRow returns false for others.
enum class TPngRowType : uint8_t { None, Sub, Up, Average, Paeth };

// A pixel depends on its left neighbour, so the most that can be done at once is all the bytes of one pixel.
constexpr size_t kLanes = 8;
using TByteLanes = uint8_t __attribute__((vector_size(kLanes)));
using TLanes = int16_t __attribute__((vector_size(2 * kLanes)));

// Lanes of 16 bits hold what bytes cannot: left + above reaches 510, and the Paeth threshold runs
// from -510 to 765.
TLanes LoadLanes(const uint8_t* bytes)
{
    TByteLanes lanes;
    std::memcpy(&lanes, bytes, kLanes);
    return __builtin_convertvector(lanes, TLanes);
}

void StoreLanes(TLanes lanes, uint8_t* bytes)
{
    const TByteLanes narrowed = __builtin_convertvector(lanes, TByteLanes);
    std::memcpy(bytes, &narrowed, kLanes);
}

// Each predicts from the bytes to the left, above and above left; as numbers or as lanes.
constexpr auto kPredictLeft = [](auto left, auto, auto) { return left; };
constexpr auto kPredictAverage = [](auto left, auto above, auto) { return (left + above) >> 1; };

/// Picks the same neighbour as the three distances of the PNG standard do, in fewer dependent steps.
constexpr auto kPredictPaeth = [](auto left, auto above, auto corner) {
    // With left 10 and above 20, a corner of 12 gives threshold 6 and picks 20, a corner of 15
    // gives 15 and picks the corner, and a corner of 18 gives 24 and picks 10.
    const auto threshold = corner * 3 - above - left;
    const auto low = left < above ? left : above;
    const auto high = left < above ? above : left;
    const auto nearer = high > threshold ? corner : low;
    return threshold > low ? nearer : high;
};

template <typename Predict>
void AddPrediction(TPdfBytes input, const uint8_t* above, uint8_t* row, size_t pixelBytes, Predict predict)
{
    size_t i = 0;
    if (pixelBytes == 1) {
        for (int left = 0, corner = 0; i < input.size(); ++i) {
            const int up = above[i];
            left = row[i] = uint8_t(input[i] + predict(left, up, corner));
            corner = up;
        }
    } else if (pixelBytes <= kLanes) {
        // The lanes beyond the pixel hold nonsense, which the next pixel overwrites.
        for (TLanes left{}, corner{}; i + kLanes <= input.size(); i += pixelBytes) {
            const TLanes up = LoadLanes(above + i);
            // The result is the left neighbour of the next pixel, so it must wrap to a byte here:
            // 200 + 100 has to go on as 44, not 300.
            left = (LoadLanes(&input[i]) + predict(left, up, corner)) & 0xFF;
            StoreLanes(left, row + i);
            corner = up;
        }
    }
    // Finishes what the lanes cannot reach without passing the end of the row, and does the whole
    // row for pixels wider than 8 bytes. With 3-byte pixels and 12 bytes, the lanes stop at byte
    // 6.
    for (; i < input.size(); ++i) {
        const int left = i < pixelBytes ? 0 : row[i - pixelBytes];
        const int corner = i < pixelBytes ? 0 : above[i - pixelBytes];
        row[i] = uint8_t(input[i] + predict(left, int(above[i]), corner));
    }
}

bool UndoPngRow(TPngRowType type, TPdfBytes input, const uint8_t* above, uint8_t* row, size_t pixelBytes)
{
    switch (type) {
    case TPngRowType::None: std::ranges::copy(input, row); return true;
    case TPngRowType::Sub: AddPrediction(input, above, row, pixelBytes, kPredictLeft); return true;
    case TPngRowType::Up: std::transform(input.begin(), input.end(), above, row, std::plus<uint8_t>()); return true;
    case TPngRowType::Average: AddPrediction(input, above, row, pixelBytes, kPredictAverage); return true;
    case TPngRowType::Paeth: AddPrediction(input, above, row, pixelBytes, kPredictPaeth); return true;
    }
    return false;
}

void AccumulateWords(std::span<uint8_t> row, size_t pixelBytes)
{
    for (size_t i = pixelBytes; i < row.size(); i += 2) {
        // Samples are big-endian, and the low bytes carry into the high one: 0x00FF + 0x0001 gives
        // 0x0100.
        const unsigned sum = ((row[i] + row[i - pixelBytes]) << 8) + row[i + 1] + row[i + 1 - pixelBytes];
        row[i] = uint8_t(sum >> 8);
        row[i + 1] = uint8_t(sum);
    }
}

void AccumulatePackedSamples(uint8_t* row, size_t samples, size_t colors, size_t bits)
{
    const unsigned mask = (1u << bits) - 1;
    const auto shiftOf = [bits](size_t sample) { return 8 - bits - sample * bits % 8; };
    const auto valueOf = [&](size_t sample) { return unsigned(row[sample * bits / 8]) >> shiftOf(sample); };
    for (size_t i = colors; i < samples; ++i) {
        // valueOf leaves the samples to the left in the higher bits, and the mask drops them
        // together with the carry.
        const unsigned sum = (valueOf(i) + valueOf(i - colors)) & mask;
        uint8_t& byte = row[i * bits / 8];
        byte = uint8_t((byte & ~(mask << shiftOf(i))) | sum << shiftOf(i));
    }
}

}  // namespace

TPdfError CPdfPredictor::Init(const CPdfDictionary* decodeParms)
{
    m_predictor = decodeParms ? decodeParms->GetValueOr("Predictor", kNoPredictor) : kNoPredictor;
    if (m_predictor <= kNoPredictor)
        return TPdfError::None;

    const int32_t colors = decodeParms->GetValueOr("Colors", 1);
    const int32_t bits = decodeParms->GetValueOr("BitsPerComponent", 8);
    const int32_t columns = decodeParms->GetValueOr("Columns", 1);
    int32_t rowBits = 0;
    // The cast makes a negative number of bits too large, and has_single_bit refuses 0, which
    // leaves 1, 2, 4, 8 and 16.
    if (colors < 1 || columns < 1 || uint32_t(bits) > 16 || !std::has_single_bit(uint32_t(bits)) ||
        !PdfCheckedMultiply(rowBits, colors, columns, bits))
        return TPdfError::Unexpected;

    m_colors = colors;
    m_bitsPerComponent = bits;
    m_samplesPerRow = m_colors * columns;
    m_rowBytes = (size_t(rowBits) + 7) / 8;
    // A pixel smaller than a byte counts as one byte, as PNG predicts from whole bytes; 3 colours
    // of 4 bits take 2.
    m_pixelBytes = (m_colors * m_bitsPerComponent + 7) / 8;
    return TPdfError::None;
}

TPdfError CPdfPredictor::Undo(TPdfBytes& input, bool isEnd, TPdfBytes& output)
{
    output = {};
    if (m_predictor == kNoPredictor) {
        std::swap(input, output);
        return TPdfError::None;
    }
    if (m_predictor == kTiffPredictor)
        return UndoTiff(input, output);
    if (m_predictor >= kFirstPngPredictor && m_predictor <= kLastPngPredictor)
        return UndoPng(input, isEnd, output);
    return TPdfError::Unexpected;
}

TPdfError CPdfPredictor::UndoTiff(TPdfBytes& input, TPdfBytes& output)
{
    PDF_TRY(m_rows.SetSizeUninitialized(input.size() - input.size() % m_rowBytes));
    for (size_t offset = 0; offset < m_rows.Size(); offset += m_rowBytes)
        UndoTiffRow(&input[offset], &m_rows[offset]);
    input = input.subspan(m_rows.Size());
    output = m_rows;
    return TPdfError::None;
}

void CPdfPredictor::UndoTiffRow(const uint8_t* differences, uint8_t* row) const
{
    // The rule ignores the row above, but AddPrediction still loads it, so it is given a row that
    // can be read.
    if (m_bitsPerComponent == 8)
        return AddPrediction({differences, m_rowBytes}, differences, row, m_pixelBytes, kPredictLeft);
    std::copy_n(differences, m_rowBytes, row);
    if (m_bitsPerComponent == 16)
        AccumulateWords({row, m_rowBytes}, m_pixelBytes);
    else
        AccumulatePackedSamples(row, m_samplesPerRow, m_colors, m_bitsPerComponent);
}

TPdfError CPdfPredictor::UndoPng(TPdfBytes& input, bool isEnd, TPdfBytes& output)
{
    const bool isFirstRow = m_rows.IsEmpty();
    // At the end a type byte and one more byte are enough, but the first row must be whole.
    const size_t shortestRow = isEnd && !isFirstRow ? 2 : 1 + m_rowBytes;
    if (input.size() < shortestRow)
        return TPdfError::None;

    if (isFirstRow)
        PDF_TRY(m_rows.SetSize(m_rowBytes));
    // Moves the last row of the previous call to the front, where the first new row looks for the
    // row above.
    m_rows.Remove(0, m_rows.Size() - m_rowBytes);
    PDF_TRY(m_rows.SetSizeUninitialized(m_rowBytes + input.size()));

    size_t end = m_rowBytes;
    while (input.size() >= shortestRow) {
        const TPdfBytes row = input.subspan(1, std::min(m_rowBytes, input.size() - 1));
        if (!UndoPngRow(TPngRowType(input[0]), row, &m_rows[end - m_rowBytes], &m_rows[end], m_pixelBytes))
            break;
        end += row.size();
        input = input.subspan(1 + row.size());
    }
    m_rows.Truncate(end);
    output = TPdfBytes(m_rows).subspan(m_rowBytes);
    // A row was at hand, so an empty output means that its type is unknown. After good rows the
    // bad one stays in `input`, and the next call fails on it.
    return output.empty() ? TPdfError::Unexpected : TPdfError::None;
}
