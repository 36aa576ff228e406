/*
 * Loads a pattern resource and builds the tiling or shading pattern that its PatternType asks for.
 * A temporary stream object takes part in the document's loading: when a stream begins, it has
 * CPdfPattern::Create make the pattern from the dictionary, and then passes the data on as it
 * arrives. A bare dictionary gets its pattern once loading is done.
 */
#include "content/pattern/pattern.h"

#include "content/pattern/shading_pattern.h"
#include "content/pattern/tiling_pattern.h"
#include "content/resource_cache.h"
#include "core/streams/stream.h"
#include "document/document.h"
#include "raster/graphics.h"

namespace {

constexpr int32_t kTilingType = 1;
constexpr int32_t kShadingType = 2;

/// Reads a pattern resource, which may be a stream or a bare dictionary.
class CPdfPatternObject final : public CPdfStream {
public:
    explicit CPdfPatternObject(const TPdfPatternContext& context) : CPdfStream(&context.document), m_context(context) {}

    TPdfError Load(CPdfObjectIdentifier id, CPdfPatternPtr& result)
    {
        PDF_TRY(m_context.document.LoadObject(id, *this, m_context.graphics.CancellationSignal()));
        // No stream has begun, so the pattern still has to be made from the bare dictionary.
        if (!m_pattern)
            PDF_TRY(CreatePattern());

        // A tiling pattern that is no stream still waits for the end of its content.
        PDF_TRY(OnlyFatal(m_pattern->AppendData({}, true)));
        result = std::move(m_pattern);
        return TPdfError::None;
    }

private:
    TPdfError CreatePattern()
    {
        return Dictionary() ? CPdfPattern::Create(m_context, *Dictionary(), m_pattern) : TPdfError::NotFound;
    }

    void OnStreamBegin(CPdfParser& parser) override
    {
        // OnStreamData relies on the pattern, so the stream goes on only if it could be created;
        // the parser is told of a failure.
        if (parser.Check(CreatePattern()))
            CPdfStream::OnStreamBegin(parser);
    }

    TPdfError OnStreamData(TPdfBytes data, bool final) override { return m_pattern->AppendData(data, final); }
    bool ShouldProvideImageDataIfAvailable() const override { return false; }

    const TPdfPatternContext& m_context;
    CPdfPatternPtr m_pattern;
};

}  // namespace

TPdfError CPdfPattern::Load(const TPdfPatternContext& context, CPdfObjectIdentifier id, CPdfPatternPtr& result)
{
    return CPdfPatternObject(context).Load(id, result);
}

TPdfError CPdfPattern::Create(const TPdfPatternContext& context, const CPdfDictionary& dictionary,
                              CPdfPatternPtr& result)
{
    int32_t type = 0;
    PDF_TRY(dictionary.GetValueEx("PatternType", type));
    if (type != kTilingType && type != kShadingType)
        return TPdfError::Unexpected;

    CPdfMatrix matrix;
    PDF_TRY(context.cache.ReadMatrix(dictionary, matrix));
    CPdfPatternPtr pattern;
    PDF_TRY(type == kTilingType ? PdfCreate<CPdfTilingPattern>(pattern) : PdfCreate<CPdfShadingPattern>(pattern));
    PDF_TRY(pattern->LoadEntries(context, dictionary, matrix * context.defaultMatrix));
    // Handed over only after its entries have loaded, so a failure leaves the caller's pointer as
    // it was.
    result = std::move(pattern);
    return TPdfError::None;
}

uint32_t CPdfPattern::ColorAt(const CPdfColorSpace* underlying, int32_t x, int32_t y) const
{
    uint32_t color = 0;
    // A single color is a row of length one.
    ColorRow(underlying, x, y, {&color, 1});
    return color;
}
