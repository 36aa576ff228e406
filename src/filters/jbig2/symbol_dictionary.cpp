/*
 * Turns a symbol dictionary segment into bitmaps that later segments can draw or refine. Run reads
 * the header, lines up the symbols of the referred dictionaries, adds the new ones by height
 * class, and last reads the runs that choose the exports. The order of m_symbols is also the
 * numbering that coded identifiers use, so a symbol can build only on those before it. The segment
 * owns its new bitmaps, while m_symbols and m_exported merely borrow, in part from other
 * dictionaries, which have to outlive this one.
 */
#include "filters/jbig2/symbol_dictionary.h"

#include "core/ref.h"
#include "filters/jbig2/decoder.h"
#include "filters/jbig2/text_region.h"

namespace jbig2 {

namespace {

using enum TStandardTable;

/// After so many height classes or export runs in a row without a symbol, the data counts as damaged.
constexpr int kMaxIdleRounds = 1000;

// Bits 2 and 3 of the flags choose the table for height deltas: 0 gives B4 and 1 gives B5. With a
// bit count of 0 the table is fixed. Fields of text regions appear here because a symbol made of
// several others is decoded as one, with the same coder.
constexpr TTableChoice kDictionaryTables[] = {
    {TField::HeightDelta, 2, 2, {B4, B5}}, {TField::WidthDelta, 4, 2, {B2, B3}}, {TField::CollectiveSize, 6, 1, {B1}},
    {TField::InstanceCount, 7, 1, {B1}},   {TField::ExportRun, 0, 0, {B1}},      {TField::FirstS, 0, 0, {B6}},
    {TField::DeltaS, 0, 0, {B8}},          {TField::StripDelta, 0, 0, {B11}},    {TField::RefinedWidth, 0, 0, {B15}},
    {TField::RefinedHeight, 0, 0, {B15}},  {TField::RefinedX, 0, 0, {B15}},      {TField::RefinedY, 0, 0, {B15}},
    {TField::RefinementSize, 0, 0, {B1}},
};

/// A size may start out as 0, but not shrink to it.
TStatus Resize(int64_t& size, int32_t delta)
{
    // The sum is taken in 64 bits, so it cannot overflow. From 0 a delta of 0 passes, from 5 a
    // delta of -5 fails.
    size += delta;
    return (delta < 0 && size <= 0) || size > INT32_MAX ? TStatus::OutOfRange : TStatus::Ok;
}

/// Statistics that were gathered with a template of another size are of no use.
void Inherit(CContexts& contexts, const CContexts& retained)
{
    if (retained.Size() == contexts.Size())
        std::ranges::copy(retained, contexts.begin());
}

}  // namespace

/// The symbol dictionary decoding procedure of T.88 6.5, with the state that is dropped when it ends.
class CSymbolDictionarySegment::CProcedure {
public:
    CProcedure(CSymbolDictionarySegment& segment, CReader& reader)
        : m_segment(segment),
          m_reader(reader),
          m_budget(segment.m_decoder.Budget()),
          m_flags(reader.ReadUInt16()),
          m_coder(CSymbolCoder::TCoding(BitField(m_flags, 0)), reader, m_budget),
          m_template(BitField(m_flags, 10, 2))
    {}

    TStatus Run()
    {
        JBIG2_TRY(ReadHeader());
        JBIG2_TRY(Start());
        // A height class may hold no symbol at all, so the symbol count alone does not bound this
        // loop. The idle counter does, and restarts with each class that adds one.
        for (int idleRounds = 0; m_symbols.Size() < m_totalCount;) {
            const size_t before = m_symbols.Size();
            JBIG2_TRY(DecodeHeightClass());
            idleRounds = m_symbols.Size() > before ? 0 : idleRounds + 1;
            if (idleRounds == kMaxIdleRounds)
                return TStatus::OutOfRange;
        }
        JBIG2_TRY(Export());
        return RetainsContexts() ? RetainContexts() : TStatus::Ok;
    }

private:
    bool RefinesSymbols() const { return BitField(m_flags, 1); }
    bool InheritsContexts() const { return BitField(m_flags, 8); }
    bool RetainsContexts() const { return BitField(m_flags, 9); }

    /// Whether the symbols of a height class come side by side in one bitmap, after all their widths.
    bool IsCollective() const { return m_coder.IsHuffman() && !RefinesSymbols(); }

    TStatus ReadHeader()
    {
        if (m_coder.IsHuffman()) {
            JBIG2_TRY(m_coder.SelectTables(kDictionaryTables, m_flags));
        } else {
            // Only arithmetic coding has these bytes. They precede those of the refinement
            // template and the counts, so the reads must keep this order.
            m_template.ReadAdaptivePixels(m_reader);
            JBIG2_TRY(m_genericContexts.SetSize(m_template.ContextCount()));
        }
        if (RefinesSymbols())
            JBIG2_TRY(m_coder.ReadRefinementTemplate(BitField(m_flags, 12)));
        m_exportCount = m_reader.ReadUInt32();
        m_newCount = m_reader.ReadUInt32();
        return TStatus::Ok;
    }

    TStatus Start()
    {
        TReferredSymbols referred;
        JBIG2_TRY(referred.Gather(m_segment.m_decoder, m_segment.m_header));
        m_symbols = std::move(referred.symbols);
        m_totalCount = m_symbols.Size() + m_newCount;
        if (m_totalCount > kMaxCount || m_exportCount > kMaxCount)
            return TStatus::NoMemory;
        // ReadHeader has already given the contexts the sizes that Inherit compares. The copy has
        // to come before the first symbol is decoded.
        if (InheritsContexts() && referred.lastDictionary) {
            Inherit(m_genericContexts, referred.lastDictionary->m_genericContexts);
            Inherit(m_coder.RefinementContexts(), referred.lastDictionary->m_refinementContexts);
        }
        // Identifiers are sized for the symbols still to come as well: 3 referred and 2 new ones
        // make 5, hence 3 bits, even while the first new one is decoded.
        return m_coder.Start(m_totalCount);
    }

    // Heights add up from class to class, widths only within one: width deltas of 5, 2 and -1 give
    // symbols 5, 7 and 6 wide. A width delta that is not valid ends the class.
    TStatus DecodeHeightClass()
    {
        int32_t heightDelta = 0;
        JBIG2_TRY(FailAs(TStatus::OutOfRange, m_coder.Decode(TField::HeightDelta, heightDelta)));
        JBIG2_TRY(Resize(m_height, heightDelta));
        const size_t first = m_segment.m_newSymbols.Size();
        for (int64_t width = 0;;) {
            TIntResult widthDelta;
            JBIG2_TRY(FailAs(TStatus::OutOfRange, m_coder.Decode(TField::WidthDelta, widthDelta)));
            if (!widthDelta.valid)
                break;
            // Tested only after the end mark is ruled out, since the class that completes the
            // dictionary still has its end mark to read.
            if (m_symbols.Size() == m_totalCount)
                return TStatus::OutOfRange;
            JBIG2_TRY(Resize(width, widthDelta.value));
            JBIG2_TRY(AddSymbol(width));
        }
        if (!IsCollective())
            return TStatus::Ok;
        return FailAs(TStatus::BitmapFailed, DecodeCollective(std::span(m_segment.m_newSymbols).subspan(first)));
    }

    TStatus AddSymbol(int64_t width)
    {
        std::unique_ptr<CBitmap> symbol;
        JBIG2_TRY(PdfCreate(symbol));
        JBIG2_TRY(FailAs(TStatus::BitmapFailed, symbol->Create(width, m_height, m_budget)));
        if (RefinesSymbols()) {
            JBIG2_TRY(DecodeAggregate(*symbol));
        } else if (!IsCollective()) {
            JBIG2_TRY(FailAs(TStatus::BitmapFailed, DecodeGenericRegion(*symbol, m_template, {}, m_coder.Arithmetic(),
                                                                        m_genericContexts, m_budget)));
        }
        // The plain pointer is taken before the move empties `symbol`. It stays good when
        // m_newSymbols grows, as the bitmap itself stays where it is.
        JBIG2_TRY(m_symbols.Add(symbol.get()));
        return ToStatus(m_segment.m_newSymbols.Add(std::move(symbol)));
    }

    /// A symbol that is made of earlier ones.
    TStatus DecodeAggregate(CBitmap& symbol)
    {
        int32_t count = 0;
        if (m_coder.Decode(TField::InstanceCount, count) != TStatus::Ok || count < 1)
            return TStatus::OutOfRange;
        // Several instances are placed by a text region with the default settings. A single one
        // has a shorter form: an identifier and a refinement, without strips or positions.
        if (count > 1)
            return FailAs(TStatus::BitmapFailed, DecodeTextRegion(symbol, {uint32_t(count)}, m_symbols, m_coder));
        const CBitmap* original = nullptr;
        JBIG2_TRY(FailAs(TStatus::OutOfRange, m_coder.DecodeSymbol(m_symbols, original)));
        return FailAs(TStatus::BitmapFailed, m_coder.DecodeRefined(symbol, *original, 0, 0));
    }

    TStatus DecodeCollective(std::span<const std::unique_ptr<CBitmap>> symbols)
    {
        uint64_t totalWidth = 0;
        for (const auto& symbol : symbols)
            totalWidth += symbol->Width();
        CBitmap collective;
        JBIG2_TRY(collective.Create(totalWidth, m_height, m_budget));
        JBIG2_TRY(ReadCollectivePixels(collective));
        int64_t x = 0;
        for (const auto& symbol : symbols) {
            // With widths 5, 7 and 6 the collective is 18 wide. The second symbol draws it at -5,
            // so that its column 5 lands in the symbol's column 0.
            JBIG2_TRY(symbol->Compose(collective, -x, 0, TOperator::Replace, m_budget));
            x += symbol->Width();
        }
        return TStatus::Ok;
    }

    TStatus ReadCollectivePixels(CBitmap& collective)
    {
        if (collective.IsEmpty())
            return TStatus::EmptyBitmap;
        TPdfBytes coded;
        JBIG2_TRY(m_coder.ReadBlock(TField::CollectiveSize, coded));
        // A block size of 0 says that the rows follow uncoded.
        if (!coded.empty())
            return CGenericCoder(CGenericCoder::TCoding::Mmr, m_template, coded).Decode(collective, {}, m_budget);
        std::ranges::copy(m_reader.ReadBytes(collective.RowBytes() * collective.Height()), collective.Row(0));
        return TStatus::Ok;
    }

    /// Runs of symbols that are not exported alternate with runs of those that are.
    TStatus Export()
    {
        CPdfVector<const CBitmap*>& exported = m_segment.m_exported;
        JBIG2_TRY(m_budget.Allocate(m_exportCount * sizeof(const CBitmap*)));
        TSymbols rest = m_symbols;
        int idleRounds = 0;
        // Of 5 symbols, runs of 3 and 2 skip the first three and export the last two. The first
        // run is a skipped one, so it is 0 when the very first symbol is exported.
        for (bool isExported = false; !rest.empty() && exported.Size() < m_exportCount; isExported = !isExported) {
            TIntResult run;
            JBIG2_TRY(FailAs(TStatus::OutOfRange, m_coder.Decode(TField::ExportRun, run)));
            idleRounds = run.value > 0 ? 0 : idleRounds + 1;
            if (!run.valid || run.value < 0 || size_t(run.value) > rest.size() || idleRounds == kMaxIdleRounds)
                return TStatus::OutOfRange;
            // A run may reach past the announced count. The surplus is dropped, so `exported`
            // never outgrows the size charged above.
            if (isExported)
                JBIG2_TRY(exported.Append(rest.first(std::min<size_t>(run.value, m_exportCount - exported.Size()))));
            rest = rest.subspan(run.value);
        }
        return ToStatus(exported.SetSize(m_exportCount));
    }

    // This has to be the last step, as the moves take the contexts away from the procedure and its
    // coder.
    TStatus RetainContexts()
    {
        JBIG2_TRY(m_budget.Allocate(m_genericContexts.Size() + m_coder.RefinementContexts().Size()));
        m_segment.m_genericContexts = std::move(m_genericContexts);
        m_segment.m_refinementContexts = std::move(m_coder.RefinementContexts());
        return TStatus::Ok;
    }

    CSymbolDictionarySegment& m_segment;
    CReader& m_reader;
    CBudget& m_budget;
    // Members are initialized in the order of declaration, and the coder and the template are
    // built from the flags, so these must stay ahead of both.
    uint16_t m_flags;
    CSymbolCoder m_coder;
    TGenericTemplate m_template;
    CContexts m_genericContexts;

    size_t m_exportCount = 0;
    size_t m_newCount = 0;
    size_t m_totalCount = 0;
    CPdfVector<const CBitmap*> m_symbols;  ///< The referred ones, then the new ones so far.
    int64_t m_height = 0;
};

TStatus CSymbolDictionarySegment::Decode(CReader& reader)
{
    return CProcedure(*this, reader).Run();
}

TStatus TReferredSymbols::Gather(CDecoder& decoder, const CSegmentHeader& header)
{
    for (const uint32_t number : header.referred) {
        const CSegment* const segment = decoder.FindSegment(number);
        if (!segment)
            return TStatus::Missing;
        if (segment->Header().type != TSegmentType::SymbolDictionary)
            continue;
        lastDictionary = static_cast<const CSymbolDictionarySegment*>(segment);
        const TSymbols exported = lastDictionary->Exported();
        if (symbols.Size() + exported.size() > kMaxCount)
            return TStatus::NoMemory;
        JBIG2_TRY(decoder.Budget().Spend(exported.size()));
        // Null entries are appended too, which keeps the positions, and so the identifiers, of the
        // symbols behind them.
        JBIG2_TRY(symbols.Append(exported));
    }
    return TStatus::Ok;
}

}  // namespace jbig2
