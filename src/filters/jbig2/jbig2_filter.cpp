/*
 * Adapts the JBIG2 decoder to the filter interface. Init notes the image size and loads the shared
 * globals; Write then gathers input until the final call, which decodes everything at once and
 * passes on the samples of page 1.
 */
#include "filters/jbig2/jbig2_filter.h"

#include "core/objects/resolver.h"
#include "core/streams/buffered_stream.h"
#include "document/document_base.h"
#include "filters/jbig2/decoder.h"

TPdfError CPdfJBIG2Filter::Init(CPdfDocumentBase* document, const CPdfDictionary* decodeParms,
                                const CPdfDictionary* stream)
{
    CPdfResolver resolver(document);
    const int32_t width = stream ? stream->GetValueOr("Width", 0, resolver) : 0;
    const int32_t height = stream ? stream->GetValueOr("Height", 0, resolver) : 0;
    // The product is taken in 64 bits, since two large 32-bit sides would overflow. If either side
    // is missing or not positive, the limit stays at kAnyImage.
    if (width > 0 && height > 0)
        m_imagePixels = uint64_t(width) * uint64_t(height);

    // Globals have no globals of their own. A mere depth limit would let a stream that names itself in several
    // filters be loaded an exponential number of times.
    thread_local bool isLoadingGlobals = false;
    CPdfObjectIdentifier id;
    if (!document || !decodeParms || isLoadingGlobals || Failed(decodeParms->GetValueEx("JBIG2Globals", id)))
        return TPdfError::None;

    CPdfBufferedStream globals(document);
    isLoadingGlobals = true;
    const TPdfError error = document->LoadObject(id, globals);
    // Cleared before the error is looked at, so that a failed load does not keep later filters on
    // this thread from loading their globals.
    isLoadingGlobals = false;
    if (Succeeded(error))
        m_globals = globals.DetachData();
    return OnlyFatal(error);
}

TPdfError CPdfJBIG2Filter::Write(TPdfBytes data, bool final)
{
    PDF_TRY(m_input.Append(data));
    if (!final)
        return TPdfError::None;
    const CPdfByteVector input = std::move(m_input);
    const CPdfByteVector globals = std::move(m_globals);
    jbig2::CDecoder decoder(jbig2::CBudget::ForStream(input.Size() + globals.Size(), m_imagePixels));
    // The status is dropped because a page may hold regions drawn before the failure. Without a
    // page 1, m_output is left as it is.
    static_cast<void>(decoder.Decode(input, globals));
    if (jbig2::CPageInformationSegment* const page = decoder.FindPageInformation(1))
        m_output = page->Page().DetachSamples();
    return TPdfError::None;
}
