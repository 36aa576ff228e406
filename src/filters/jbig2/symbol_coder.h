#pragma once

#include "filters/jbig2/huffman.h"
#include "filters/jbig2/refinement_region.h"

namespace jbig2 {

/// Lent by the dictionaries that made them. An entry is null where a dictionary exported fewer than it announced.
using TSymbols = std::span<const CBitmap* const>;

/// The number of bits that tell `count` things apart.
constexpr int CodeLength(uint64_t count)
{
    return count > 1 ? int(std::bit_width(count - 1)) : 0;
}

/// The numbers in a symbol dictionary or a text region. Each has its own contexts, or its own Huffman table.
enum class TField {
    HeightDelta,
    WidthDelta,
    CollectiveSize,
    InstanceCount,
    ExportRun,
    StripDelta,
    FirstS,
    DeltaS,
    InstanceT,
    IsRefined,
    RefinedWidth,
    RefinedHeight,
    RefinedX,
    RefinedY,
    RefinementSize,
    Count,
};

/// The bits of a segment's flags that choose the Huffman table of a field, and the table for each of their values.
struct TTableChoice {
    TField field;
    int firstBit;
    int bitCount;
    std::array<TStandardTable, 4> tables;  ///< Those left out are user-supplied.
};

/// Reads the data of one symbol dictionary or text region, in whichever of the two codings that has.
/// Huffman codes that are invalid or cut off give InvalidCode.
class CSymbolCoder {
public:
    enum class TCoding { Arithmetic, Huffman };

    CSymbolCoder(TCoding coding, CReader& reader, CBudget& budget)
        : m_isHuffman(coding == TCoding::Huffman), m_reader(reader), m_budget(budget)
    {}

    bool IsHuffman() const { return m_isHuffman; }
    CBudget& Budget() { return m_budget; }
    CArithmeticDecoder& Arithmetic() { return m_arithmetic; }
    CContexts& RefinementContexts() { return m_refinementContexts; }

    /// Unsupported for a user-supplied table.
    TStatus SelectTables(std::span<const TTableChoice> choices, uint16_t flags);

    /// Reads the template's adaptive pixels, and makes fresh contexts for it.
    TStatus ReadRefinementTemplate(int number);

    /// Call it where the coded data begins. Identifiers then have as many bits as `symbolCount` symbols need.
    TStatus Start(size_t symbolCount);

    /// Reads the Huffman table that codes a text region's identifiers in place of plain bits.
    TStatus ReadSymbolCodes(size_t symbolCount);

    TStatus Decode(TField field, TIntResult& result);
    TStatus Decode(TField field, int32_t& value);

    /// For a field that Huffman coding stores as `bitCount` plain bits.
    int32_t DecodePlain(TField field, int bitCount);

    /// InvalidSymbol when the identifier names none.
    TStatus DecodeSymbol(TSymbols symbols, const CBitmap*& symbol);

    /// Decodes the offset and the pixels of a refined symbol into a white bitmap. Without an offset, the pixel
    /// (dx, dy) of that bitmap lies on the symbol's top left pixel.
    TStatus DecodeRefined(CBitmap& bitmap, const CBitmap& symbol, int32_t dx, int32_t dy);

    /// Huffman coding only: the bytes that follow, of which a field gives the number.
    TStatus ReadBlock(TField sizeField, TPdfBytes& block);

private:
    static constexpr size_t kFieldCount = size_t(TField::Count);

    bool m_isHuffman;
    CReader& m_reader;
    CBudget& m_budget;
    int m_symbolCodeLength = 0;

    CArithmeticDecoder m_arithmetic;
    std::array<TIntegerContexts, kFieldCount> m_integerContexts{};
    CContexts m_symbolContexts;
    TRefinementTemplate m_refinementTemplate;
    CContexts m_refinementContexts;

    std::array<CHuffmanTable, kFieldCount> m_tables;
    std::optional<CHuffmanTable> m_symbolCodes;
};

}  // namespace jbig2
