/*
 * Parses the input as a CMap of either kind, then decodes the same bytes with the map that came
 * out.
 */
#include "fonts/cmap/cmap_parser.h"
#include "support/test_environment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TPdfBytes program(data, size);
    for (const auto kind : {CPdfGenericCMap::TKind::CID, CPdfGenericCMap::TKind::Unicode}) {
        CPdfGenericCMap cmap(kind);
        CPdfCMapParser parser(cmap, &TestEnvironment());
        // Two parts let a token straddle the cut: 5 bytes go in as 2 and 3.
        PdfIgnore(parser.AddData(program.first(size / 2)));
        PdfIgnore(parser.AddData(program.subspan(size / 2)));
        PdfIgnore(parser.Flush());

        // Decoding from each offset, the last byte included, must not report more bytes than
        // remain.
        for (size_t position = 0; position < size; ++position) {
            char16_t units[3];
            size_t count = 0;
            if (cmap.Decode(AsText(program.subspan(position)), units, count) > size - position)
                std::abort();
        }
    }
    return 0;
}
