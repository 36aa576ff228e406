#pragma once

#include "filters/jbig2/segment.h"
#include "filters/jbig2/symbol_coder.h"

namespace jbig2 {

/// Decodes new symbols, and exports a choice of them and of those of the dictionaries that it refers to.
class CSymbolDictionarySegment final : public CSegment {
public:
    using CSegment::CSegment;

    TStatus Decode(CReader& reader) override;

    TSymbols Exported() const { return m_exported; }

private:
    class CProcedure;

    CPdfVector<std::unique_ptr<CBitmap>> m_newSymbols;
    CPdfVector<const CBitmap*> m_exported;

    /// The statistics at its end, when it was told to retain them for a later dictionary.
    CContexts m_genericContexts;
    CContexts m_refinementContexts;
};

/// What the dictionaries that a segment refers to export, in the order of its header.
struct TReferredSymbols {
    /// Missing when any referred-to segment is.
    TStatus Gather(CDecoder& decoder, const CSegmentHeader& header);

    CPdfVector<const CBitmap*> symbols;
    const CSymbolDictionarySegment* lastDictionary = nullptr;
};

}  // namespace jbig2
