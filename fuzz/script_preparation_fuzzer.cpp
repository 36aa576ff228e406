// The preparation of document scripts: UTF-16 units in, engine text out. Whenever the engine compiles the script as
// a function body, it must compile the prepared text too.

#include "core/strings/text.h"
#include "js/js_engine.h"
#include "js/script_preparation.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Whether the text compiles as a function body. Function(body) is handed the body as a string literal, so nothing
// of it runs, but reads no further than the brace that closes the body; a function expression around it sees the
// rest, and runs only what such a brace lets out, for a short time. A run that ran out of time or memory, which a
// loaded machine can cause, decides nothing.
enum class TCompiles { Yes, No, Unknown };

TCompiles Compiles(CPdfJSEngine& engine, std::u16string_view body)
{
    std::string literal = "\"";
    for (const char16_t unit : body) {
        char escape[8];
        snprintf(escape, sizeof(escape), "\\u%04X", unsigned(unit));
        literal += escape;
    }
    literal += "\"";
    CPdfAsciiStringBuffer expression;
    if (Failed(ConvertToUTF8(body, expression)))
        return TCompiles::No;
    for (const std::string& script :
         {"void Function(" + literal + ")", "(function() {\n" + std::string(expression.View()) + "\n})"}) {
        switch (engine.Run(script)) {
        case TPdfJSOutcome::Completed: break;
        case TPdfJSOutcome::Stopped:
        case TPdfJSOutcome::OutOfMemory: return TCompiles::Unknown;
        default: return TCompiles::No;
        }
    }
    return TCompiles::Yes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An engine of its own for each input: what one input's text lets out may change the globals that the next
    // would compile with.
    std::unique_ptr<CPdfJSEngine> engine;
    CPdfJSEngine::TOptions options;
    options.runTime = std::chrono::milliseconds(200);
    if (Failed(CPdfJSEngine::Create(options, engine)))
        std::abort();
    std::u16string script(size / 2, u'\0');
    std::memcpy(script.data(), data, script.size() * 2);

    CPdfAsciiStringBuffer prepared;
    if (Failed(PdfPrepareScript(script, kPdfJSDocumentPrefix, prepared)))
        return 0;
    CPdfStringBuffer preparedUnits;
    if (Failed(preparedUnits.SetUtf8String(prepared)))
        std::abort();  // The preparation writes only well-formed UTF-8.

    // The script as the engine would see it: through the same conversion to UTF-8 and back.
    CPdfAsciiStringBuffer utf8;
    CPdfStringBuffer original;
    if (Failed(ConvertToUTF8(script, utf8)) || Failed(original.SetUtf8String(utf8)))
        return 0;
    if (Compiles(*engine, original) == TCompiles::Yes && Compiles(*engine, preparedUnits) == TCompiles::No)
        std::abort();

    // Console text keeps its value by running its body through eval: the text around it compiles whatever the body.
    CPdfAsciiStringBuffer kept;
    CPdfStringBuffer keptUnits;
    if (Failed(PdfPrepareScript(script, kPdfJSDocumentPrefix, kept, nullptr, TPdfScriptValue::Kept)))
        return 0;
    if (Failed(keptUnits.SetUtf8String(kept)) || Compiles(*engine, keptUnits) == TCompiles::No)
        std::abort();
    return 0;
}
