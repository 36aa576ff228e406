/*
 * Decodes the whole input as JPEG bytes in pieces of 97, then as JPEG and JPEG 2000 image data
 * whose samples are read.
 */
#include "decoder_fuzzing.h"

#include "filters/image_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzInput input(data, size);
    RunFilter(*MakeFilter("DCTDecode"), input.Rest(), 97, kMaxFuzzOutput);
    for (const char* name : {"DCTDecode", "JPXDecode"}) {
        const CPdfFilterPtr filter = MakeFilter(name, {}, CPdfFilter::TOutput::BytesOrImageData);
        IPdfImageData& image = *filter->ImageData();
        if (Failed(filter->Write(AsBytes(input.Rest()), true)) || Failed(image.Decode(CPdfMatrix::Scaling(40, 30))))
            continue;
        if (const IPdfSampleReader* reader = image.Reader()) {
            // The extreme positions lie outside any image, so the reader has to cope with them.
            // The buffer has four bytes for each position, 16 in all.
            constexpr int32_t kPositions[] = {INT32_MIN, 0, 17, INT32_MAX};
            uint8_t components[4 * std::size(kPositions)];
            reader->ReadPixels(kPositions, kPositions, components, nullptr);
            reader->ReadAlpha(INT32_MAX, INT32_MAX);
        }
    }
    return 0;
}
