/*
 * Hosts the resource scripts for tests. The constructor registers the native objects, starts the
 * engine and then loads the scripts; after that, Evaluate runs test text against the current
 * document. Calls from scripts arrive in OnJSCallback and are dispatched to the registered
 * objects. The other callbacks record what was asked and, where an answer is due, take it from
 * members prepared beforehand.
 */
#include "script_host.h"

#include "js/console_object.h"

#include <gtest/gtest.h>

namespace {

// This is also the load order, so a script that needs another's definitions while loading must
// come after it.
constexpr std::string_view kAllScripts[] = {"config.js", "glob.js",  "event.js", "app.js",  "console.js", "color.js",
                                            "doc.js",    "field.js", "util.js",  "form.js", "global.js"};

}  // namespace

CScriptHost::CScriptHost(std::vector<std::string_view> scripts)
{
    event = eventObject.Ptr();
    editor = true;
    if (scripts.empty())
        scripts.assign(std::begin(kAllScripts), std::end(kAllScripts));
    const auto console = PdfMake<CPdfJSConsoleObject>();
    EXPECT_EQ(CPdfJSAppObject::Create(nullptr, "LINUX", app), TPdfError::None);
    EXPECT_EQ(app->Register(m_objects), TPdfError::None);
    EXPECT_EQ(m_objects.Register("event", *eventObject), TPdfError::None);
    EXPECT_EQ(m_objects.Register("console", *console), TPdfError::None);
    EXPECT_EQ(m_objects.Register("global", *global), TPdfError::None);
    EXPECT_EQ(engine.Init(), TPdfError::None);
    // A script that fails is reported by name, and the rest still load.
    for (const std::string_view name : scripts) {
        EXPECT_EQ(engine.EvaluateJS(ReadFile(SourcePath("resources/JS/") + std::string(name))), TPdfError::None)
            << name << ": " << Utf8(engine.ErrorMessage());
    }
}

// Makes only the native object; the scripts learn of the document through Open. Returns an empty
// id on failure.
std::string CScriptHost::Register(CPdfDocument& document)
{
    CPdfAutoReleasePtr<CPdfJSDocObject> docObject;
    EXPECT_EQ(app->AddDocObject(document, docObject), TPdfError::None);
    return docObject ? Utf8(docObject->Id()) : std::string();
}

std::string CScriptHost::Open(CPdfDocument& document)
{
    const std::string id = Register(document);
    EXPECT_EQ(engine.EvaluateJS("addOpenedDocument('" + id + "');"), TPdfError::None);
    return id;
}

std::string CScriptHost::Evaluate(std::string_view script)
{
    // As the document's scripts run: on its proxy, and within its names, but keeping the completion value.
    std::string quoted;
    // The text becomes a single-quoted literal, which a raw newline would break. For example, it's
    // becomes it\'s, and eval sees the original again.
    for (const char unit : script) {
        if (unit == '\\' || unit == '\'')
            quoted += '\\';
        quoted += unit == '\n' ? std::string("\\n") : std::string(1, unit);
    }
    // Names resolve on the proxy first. Variables declared with var belong to this function, so
    // they are gone at the next call.
    const std::string run = "(function() { with (this) { return eval('" + quoted +
                            "'); } }).call(_currentDoc === null ? this : _currentDoc.docProxy)";
    CPdfJSValue::TPtr result;
    EXPECT_EQ(engine.EvaluateJS(run, &result), TPdfError::None) << script << ": " << Utf8(engine.ErrorMessage());
    CPdfStringBuffer text;
    // An empty return can thus mean a failure as well as an empty text.
    if (!result || result->GetStringValue(text) != TPdfError::None)
        return {};
    return Utf8(text);
}

// Cuts at the first ": ", so "a: b: c" gives "a"; a message without one, such as 'none', comes
// back whole.
std::string CScriptHost::Thrown(std::string_view script)
{
    const std::string message = ThrownWhole(script);
    return message.substr(0, message.find(": "));
}

// The try statement's last value is the result: 'none' if nothing was thrown. A syntax error is
// not caught here, because the try is compiled in the same text; Evaluate reports it as a test
// failure.
std::string CScriptHost::ThrownWhole(std::string_view script)
{
    return Evaluate("try { " + std::string(script) + "; 'none' } catch (e) { e.message }");
}

TPdfError CScriptHost::OnJSCallback(std::u16string_view objectName, std::u16string_view objectId,
                                    std::u16string_view methodName, TPdfJSArguments params,
                                    CPdfJSValue::TPtr& returnValue)
{
    return m_objects.Dispatch(*this, objectName, objectId, methodName, params, returnValue);
}

TPdfJSAlertResult CScriptHost::OnAlert(std::u16string_view message, TPdfJSAlertIcon icon, TPdfJSAlertType type,
                                       std::u16string_view title)
{
    // Recorded as message|icon|type|title, with both enums as numbers.
    alerts.push_back(Utf8(message) + "|" + std::to_string(int(icon)) + "|" + std::to_string(int(type)) + "|" +
                     Utf8(title));
    return alertAnswer;
}

TPdfError CScriptHost::OnOpenDoc(std::u16string_view path, CPdfAutoReleasePtr<CPdfDocument>& document)
{
    requests.push_back("open " + Utf8(path));
    // When nextDocumentKnown is set, the document has its native object before the caller receives
    // it.
    if (nextDocumentKnown && nextDocument)
        Register(*nextDocument);
    document = nextDocument;
    return document ? TPdfError::None : TPdfError::NotFound;
}

TPdfError CScriptHost::OnNewDoc(double width, double height, CPdfAutoReleasePtr<CPdfDocument>& document)
{
    // Sizes lose their fraction: 612.9 is recorded as 612.
    requests.push_back("new " + std::to_string(int(width)) + "x" + std::to_string(int(height)));
    if (nextDocumentKnown && nextDocument)
        Register(*nextDocument);
    document = nextDocument;
    // Succeeds even when nextDocument is null, unlike OnOpenDoc, which answers NotFound.
    return TPdfError::None;
}

void CScriptHost::OnAction(CPdfAction& action)
{
    performed.push_back(PdfRetain(&action));
}
