/*
 * Reads integers, symbols and refined bitmaps through one interface, whether the data is Huffman
 * or arithmetic-coded. The coding is fixed for the life of the coder, and most calls branch on it.
 * Tables and the refinement template come first, then Start, then ReadSymbolCodes if the symbols
 * have Huffman codes of their own; after that the decoding methods can be called in the order the
 * data requires. They draw on a shared budget, so that damaged counts cannot keep the decoder busy
 * without end.
 */
#include "filters/jbig2/symbol_coder.h"

namespace jbig2 {

namespace {

// The lengths of the symbol codes are themselves Huffman-coded: a length, or a run added to one of two bases.
constexpr int32_t kPlainLengthCodes = 32;
constexpr int32_t kRepeatBase = 256;
constexpr int32_t kZerosBase = 512;
// The ranges do not meet, so the value alone tells the kind: 0 to 31 is a length, 259 to 262
// repeats the last length 3 to 6 times, and 515 to 650 stands for 3 to 138 zeros.
constexpr THuffmanLine kRunLines[] = {{kRepeatBase + 3, 0, 2}, {kZerosBase + 3, 0, 3}, {kZerosBase + 11, 0, 7}};

TStatus ReadLengthCodes(CReader& reader, CHuffmanTable& table)
{
    std::array<THuffmanLine, kPlainLengthCodes + std::size(kRunLines)> lines;
    for (int32_t i = 0; i < std::ssize(lines); ++i) {
        lines[i] = i < kPlainLengthCodes ? THuffmanLine{i, 0} : kRunLines[i - kPlainLengthCodes];
        // Four bits keep the prefix length at 15 or less, within what CHuffmanTable can index. The
        // 35 lengths end in the middle of a byte, and the codes follow without a gap.
        lines[i].prefixLength = uint8_t(reader.ReadBits(4));
    }
    return table.BuildHuffmanCodes(lines);
}

TStatus DecodeHuffman(const CHuffmanTable& table, CReader& reader, TIntResult& result)
{
    const std::optional<TIntResult> decoded = table.Decode(reader);
    result = decoded.value_or(TIntResult{});
    return decoded ? TStatus::Ok : TStatus::InvalidCode;
}

}  // namespace

TStatus CSymbolCoder::SelectTables(std::span<const TTableChoice> choices, uint16_t flags)
{
    for (const TTableChoice& choice : choices) {
        const TStandardTable table = choice.tables[BitField(flags, choice.firstBit, choice.bitCount)];
        if (table == TStandardTable::UserSupplied)
            return TStatus::Unsupported;
        JBIG2_TRY(m_tables[size_t(choice.field)].BuildHuffmanCodes(StandardLines(table)));
    }
    return TStatus::Ok;
}

TStatus CSymbolCoder::ReadRefinementTemplate(int number)
{
    m_refinementTemplate = TRefinementTemplate::Read(number, m_reader);
    return ToStatus(m_refinementContexts.SetSize(m_refinementTemplate.ContextCount()));
}

TStatus CSymbolCoder::Start(size_t symbolCount)
{
    // Charged before the contexts are allocated, as their number grows with that of the symbols.
    JBIG2_TRY(m_budget.Spend(symbolCount));
    m_symbolCodeLength = CodeLength(symbolCount);
    if (m_isHuffman)
        return TStatus::Ok;
    m_arithmetic.Start(m_reader.Rest());
    // The number of contexts doubles with each bit of the symbol code: a length of 3 gives 8.
    return ToStatus(m_symbolContexts.SetSize(size_t(1) << m_symbolCodeLength));
}

// Builds one line for each symbol, in symbol order. If the first code is the length 2 and the next
// is 259, symbols 0 to 3 all get length 2. A symbol of length 0 has no code and cannot occur.
TStatus CSymbolCoder::ReadSymbolCodes(size_t symbolCount)
{
    CHuffmanTable lengthCodes;
    JBIG2_TRY(ReadLengthCodes(m_reader, lengthCodes));
    CPdfVector<THuffmanLine> lines;
    while (lines.Size() < symbolCount) {
        TIntResult code;
        JBIG2_TRY(FailAs(TStatus::OutOfRange, DecodeHuffman(lengthCodes, m_reader, code)));
        int32_t length = code.value;
        int32_t count = 1;
        // Tested before kRepeatBase, which these values exceed as well.
        if (code.value > kZerosBase) {
            length = 0;
            count = code.value - kZerosBase;
        } else if (code.value > kRepeatBase) {
            // A repeat needs a length before it.
            if (lines.IsEmpty())
                return TStatus::OutOfRange;
            length = lines.Last().prefixLength;
            count = code.value - kRepeatBase;
        }
        // The line's low value is the symbol's index, so decoding yields the index directly. A run
        // that goes past the last symbol is cut off there.
        for (; count > 0 && lines.Size() < symbolCount; --count)
            JBIG2_TRY(lines.Add({int32_t(lines.Size()), uint8_t(length)}));
    }
    m_reader.AlignToByte();
    // Giving the optional a value is also what makes DecodeSymbol use this table instead of codes
    // of fixed length.
    m_symbolCodes = CHuffmanTable();
    return m_symbolCodes->BuildHuffmanCodes(lines);
}

TStatus CSymbolCoder::Decode(TField field, TIntResult& result)
{
    JBIG2_TRY(m_budget.Spend(CBudget::kIntegerWork));
    if (m_isHuffman)
        return DecodeHuffman(m_tables[size_t(field)], m_reader, result);
    result = m_arithmetic.DecodeInteger(m_integerContexts[size_t(field)]);
    return TStatus::Ok;
}

TStatus CSymbolCoder::Decode(TField field, int32_t& value)
{
    TIntResult result;
    // On failure `value` keeps what it held. The out-of-band mark is not passed on, so a caller
    // that needs it must use the other overload.
    JBIG2_TRY(Decode(field, result));
    value = result.value;
    return TStatus::Ok;
}

int32_t CSymbolCoder::DecodePlain(TField field, int bitCount)
{
    if (m_isHuffman)
        return int32_t(m_reader.ReadBits(bitCount));
    // The arithmetic coder has no use for `bitCount`, since its integers carry their own length.
    return m_arithmetic.DecodeInteger(m_integerContexts[size_t(field)]).value;
}

TStatus CSymbolCoder::DecodeSymbol(TSymbols symbols, const CBitmap*& symbol)
{
    JBIG2_TRY(m_budget.Spend(2 * CBudget::kIntegerWork));
    TIntResult id;
    if (m_symbolCodes)
        JBIG2_TRY(DecodeHuffman(*m_symbolCodes, m_reader, id));
    else if (m_isHuffman)
        id.value = int32_t(m_reader.ReadBits(m_symbolCodeLength));
    else
        id.value = int32_t(m_arithmetic.DecodeIAID(m_symbolCodeLength, m_symbolContexts));
    // A negative id turns into a huge index and fails the same test as one that is too large. An
    // entry without a bitmap is refused as well.
    symbol = size_t(id.value) < symbols.size() ? symbols[id.value] : nullptr;
    return symbol ? TStatus::Ok : TStatus::InvalidSymbol;
}

TStatus CSymbolCoder::DecodeRefined(CBitmap& bitmap, const CBitmap& symbol, int32_t dx, int32_t dy)
{
    int32_t x = 0;
    int32_t y = 0;
    JBIG2_TRY(Decode(TField::RefinedX, x));
    JBIG2_TRY(Decode(TField::RefinedY, y));
    if (m_isHuffman) {
        // The pixels are always arithmetic-coded. The decoder starts anew for each symbol; its contexts carry over.
        TPdfBytes block;
        JBIG2_TRY(ReadBlock(TField::RefinementSize, block));
        // The decoder gets the block and all that follows it, so it can read on past the stated
        // size. The reader already stands behind the block, and the next symbol is read from
        // there.
        m_arithmetic.Start({block.data(), block.size() + m_reader.Rest().size()});
    }
    // The decoded offsets are added to the caller's in 64 bits, so extreme values do not overflow.
    return DecodeRefinement(bitmap, m_refinementTemplate, {symbol, int64_t(dx) + x, int64_t(dy) + y}, m_arithmetic,
                            m_refinementContexts, m_budget);
}

TStatus CSymbolCoder::ReadBlock(TField sizeField, TPdfBytes& block)
{
    int32_t size = 0;
    JBIG2_TRY(Decode(sizeField, size));
    // A negative size becomes a very large count, which ReadBytes cuts down to the bytes that are
    // left.
    block = m_reader.ReadBytes(uint32_t(size));
    return TStatus::Ok;
}

}  // namespace jbig2
