#include "filters/jbig2/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Far below a real stream's budget, which most changes to a size field would use up.
    jbig2::CDecoder decoder(jbig2::CBudget(1 << 21, 1 << 22));
    static_cast<void>(decoder.Decode({data, size}));
    if (jbig2::CPageInformationSegment* const page = decoder.FindPageInformation(1))
        page->Page().DetachSamples();
    return 0;
}
