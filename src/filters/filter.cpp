/*
 * Turns a filter name from a stream into a ready filter, and runs a filter over one whole block of
 * input. Create packs its arguments into a TRequest, finds the name in kFilters and calls the
 * function stored there, which passes on only the parameters that its filter takes. Process then
 * shows the calling order that filters expect: one final Write, followed by Read until a piece is
 * empty.
 */
#include "filters/filter.h"

#include "document/document_base.h"
#include "filters/dct_filter.h"
#include "filters/fax_filter.h"
#include "filters/flate_filter.h"
#include "filters/jbig2/jbig2_filter.h"
#include "filters/jpx_filter.h"
#include "filters/lzw_filter.h"
#include "filters/simple_filters.h"

namespace {

constexpr uint64_t kDefaultPixelBudget = 1'000'000;

// Gives the creators one signature, so that kFilters can hold plain function pointers. The
// pointers are borrowed for the call, and `document`, `decodeParms` and `stream` may be null.
struct TRequest {
    CPdfDocumentBase* document;
    const CPdfDictionary* decodeParms;
    CPdfFilter::TOutput output;
    const CPdfDictionary* stream;
};

// `result` is set only after Init succeeds, so a caller never receives a filter that is half set
// up; on failure the local pointer releases it.
template <typename Filter, typename... Arguments>
TPdfError CreateInitialized(CPdfFilterPtr& result, Arguments... arguments)
{
    CPdfAutoReleasePtr<Filter> filter;
    PDF_TRY(PdfCreate(filter));
    PDF_TRY(filter->Init(arguments...));
    result = std::move(filter);
    return TPdfError::None;
}

template <typename Filter>
TPdfError CreateSimple(const TRequest&, CPdfFilterPtr& result)
{
    return PdfCreate<Filter>(result);
}

template <typename Filter>
TPdfError CreateDecompressor(const TRequest& request, CPdfFilterPtr& result)
{
    return CreateInitialized<Filter>(result, request.decodeParms);
}

/// For a filter whose parameters may be references.
template <typename Filter>
TPdfError CreateWithDocument(const TRequest& request, CPdfFilterPtr& result)
{
    return CreateInitialized<Filter>(result, request.document, request.decodeParms);
}

TPdfError CreateDct(const TRequest& request, CPdfFilterPtr& result)
{
    if (request.output == CPdfFilter::TOutput::BytesOnly)
        return CreateInitialized<CPdfIncrementalDCTFilter>(result);
    const uint64_t budget = request.document ? request.document->ImageBudget() : 0;
    // A budget of 0 counts as none given, so a missing document and a document without a budget
    // both get the default.
    return CreateInitialized<CPdfCDTFilter>(result, budget != 0 ? budget : kDefaultPixelBudget);
}

TPdfError CreateJpx(const TRequest& request, CPdfFilterPtr& result)
{
    return request.output == CPdfFilter::TOutput::BytesOnly ? TPdfError::Unsupported : PdfCreate<CPdfJPXFilter>(result);
}

TPdfError CreateJbig2(const TRequest& request, CPdfFilterPtr& result)
{
    return CreateInitialized<CPdfJBIG2Filter>(result, request.document, request.decodeParms, request.stream);
}

/// The security handler has already put its own filter at the head of the chain.
TPdfError CreateCrypt(const TRequest& request, CPdfFilterPtr&)
{
    // Success leaves `result` null, so a caller has to test the pointer as well as the error.
    return request.decodeParms ? TPdfError::NotImplemented : TPdfError::None;
}

// Short names have entries of their own, and names must match exactly, including case. A new
// filter needs an entry here to be found by Create.
constexpr struct {
    std::string_view name;
    TPdfError (*create)(const TRequest&, CPdfFilterPtr&);
} kFilters[] = {
    {"FlateDecode", CreateDecompressor<CPdfFlateFilter>},
    {"Fl", CreateDecompressor<CPdfFlateFilter>},
    {"LZWDecode", CreateWithDocument<CPdfLZWFilter>},
    {"LZW", CreateWithDocument<CPdfLZWFilter>},
    {"DCTDecode", CreateDct},
    {"DCT", CreateDct},
    {"CCITTFaxDecode", CreateWithDocument<CPdfFaxFilter>},
    {"CCF", CreateWithDocument<CPdfFaxFilter>},
    {"ASCII85Decode", CreateSimple<CPdfASCII85Filter>},
    {"A85", CreateSimple<CPdfASCII85Filter>},
    {"RunLengthDecode", CreateSimple<CPdfRunLengthFilter>},
    {"RL", CreateSimple<CPdfRunLengthFilter>},
    {"JPXDecode", CreateJpx},
    {"JBIG2Decode", CreateJbig2},
    {"ASCIIHexDecode", CreateSimple<CPdfASCIIHexFilter>},
    {"Crypt", CreateCrypt},
};

}  // namespace

TPdfError CPdfFilter::Create(std::string_view name, CPdfDocumentBase* document, const CPdfDictionary* decodeParms,
                             TOutput output, CPdfFilterPtr& result, const CPdfDictionary* stream)
{
    // Cleared first, so that an unknown name, or a creator that makes nothing, cannot leave the
    // caller with an earlier filter.
    result = nullptr;
    for (const auto& filter : kFilters) {
        if (filter.name == name)
            return filter.create({document, decodeParms, output, stream}, result);
    }
    return TPdfError::NotImplemented;
}

TPdfError CPdfFilter::Process(TPdfBytes input, CPdfByteVector& output)
{
    PDF_TRY(Write(input, true));
    for (;;) {
        TPdfBytes piece;
        PDF_TRY(Read(piece));
        if (piece.empty())
            return TPdfError::None;
        // The piece is valid only until the next Read, so it is copied at once. Output is added
        // after what the vector already holds, and pieces appended before an error stay there.
        PDF_TRY(output.Append(piece));
    }
}
