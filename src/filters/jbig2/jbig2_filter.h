#pragma once

#include "filters/buffering_filter.h"
#include "filters/jbig2/budget.h"

/// JBIG2Decode. Gathers the whole stream, and gives the rows of its first page after the final Write.
/// Damaged data is no error: the page comes out as far as it was drawn, and nothing when there is no page.
class CPdfJBIG2Filter final : public CPdfBufferingFilter {
public:
    /// Loads JBIG2Globals. Globals that cannot be loaded count as absent. The Width and Height of `stream`, when it
    /// has them, limit the work that decoding may take.
    TPdfError Init(CPdfDocumentBase* document, const CPdfDictionary* decodeParms,
                   const CPdfDictionary* stream = nullptr);

    TPdfError Write(TPdfBytes data, bool final) override;

private:
    uint64_t m_imagePixels = jbig2::CBudget::kAnyImage;
    CPdfByteVector m_globals;
    CPdfByteVector m_input;
};
