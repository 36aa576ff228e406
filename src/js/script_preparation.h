#pragma once

#include "core/strings/string_buffer.h"

class IPdfCancellationSignal;

/// What every document, page, field, link and bookmark script is prefixed with: it finds the current document's
/// proxy, on which the script runs.
inline constexpr std::string_view kPdfJSDocumentPrefix =
    "var obj = this; if (_currentDoc != null) { obj = _currentDoc.docProxy; } ";

/// Turns a script into the UTF-8 text that the engine runs: `prefix`, then the script as the body of a function
/// called on `obj` inside `with (this)`, so that the names it leaves behind are found on that object next time.
///
/// Its top-level `var` declarations become assignments to properties of the object, and its top-level function
/// declarations such properties too, set before every other statement runs. This is a splitter of top-level
/// statements, not a parser: whenever it cannot make sense of the text, the script runs unchanged in the same
/// wrapper, so a script that compiles as a function body still compiles prepared.
///
/// Every line of the script stays on its line, for the engine's errors to name: the prefix, which holds no line
/// break, and the wrapper come in front of the script's first line, and the rewritten statements keep their line
/// breaks where they stood.
///
/// Whether the prepared text's completion value is the script's own, as the console shows it, or undefined.
enum class TPdfScriptValue { Dropped, Kept };

/// The time it takes grows with the length of the text alone. It looks at `stop` as it reads, and answers Canceled
/// once it is set. NoMemory when the output cannot grow; after either the output is incomplete. Any thread; nothing
/// is shared.
TPdfError PdfPrepareScript(std::u16string_view script, std::string_view prefix, CPdfAsciiStringBuffer& result,
                           const IPdfCancellationSignal* stop = nullptr,
                           TPdfScriptValue value = TPdfScriptValue::Dropped);
