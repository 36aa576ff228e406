// The input is a function's dictionary entries and, after the first line feed, its stream data. It is object 3.

#include "content/function/function.h"
#include "support/pdf_builder.h"
#include "support/test_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input = AsText({data, size});
    const std::string_view entries = input.substr(0, input.find('\n'));
    CPdfBuilder pdf;
    const int number = pdf.AddStream(entries, input.substr(std::min(entries.size() + 1, size)));

    CPdfDocumentPtr document;
    CPdfFunctionPtr function;
    if (Failed(TryOpenDocument(pdf.Build(), document)) ||
        Failed(CPdfFunction::Create(*document, *CPdfSimpleObject::CreateReference({uint32_t(number), 0}), function)))
        return 0;
    double outputs[CPdfFunction::kMaxValues];
    for (const double value : {-1e300, 0.0, 0.3, 1.0, 1e300, std::numeric_limits<double>::quiet_NaN()})
        PdfIgnore(function->Evaluate(std::array{value, 1 - value, value}, outputs));
    return 0;
}
