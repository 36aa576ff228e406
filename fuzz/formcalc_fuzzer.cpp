// FormCalc scripts, run twice on one interpreter over a small form, and the same text read as a SOM expression.

#include "xfa/formcalc/interpreter.h"
#include "xfa/xfa_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    xfa::testing::TTree tree;
    xfa::fc::Interpreter interpreter;
    // Tight limits, so that a script that loops or grows costs a moment of the search rather than the full budget.
    if (Failed(interpreter.SetLimits({.memoryBytes = size_t(16) << 20, .runTime = std::chrono::milliseconds(100)})))
        return 0;
    for (int run = 0; run < 2; ++run) {
        xfa::fc::Value result;
        if (Succeeded(interpreter.Evaluate(tree.x, text, result))) {
            CPdfAsciiStringBuffer read;
            PdfIgnore(result.Get(read));
        }
    }
    xfa::TNodeList nodes;
    PdfIgnore(tree.x->ResolveNodes(text, nodes));
    PdfIgnore(tree.x->ResolveNode(text) ? TPdfError::None : TPdfError::NotFound);
    return 0;
}
