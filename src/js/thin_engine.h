#pragma once

// The engine of document scripts, or of an XFA form's: a bounded JavaScript heap whose global
// `ovApp.sendToApp(type, id, method, args)` hands every call to the document callback, with the arguments converted
// to CPdfJSValue and the callback's answer converted back, and whose `ovApp.sendToAppXfa(id, name, request, args)`
// does the same for the XFA callback with xfa::fc::Value. An engine has one of the two callbacks; calling the
// function of the other throws. XFA objects reach scripts as plain objects { id, childrenOnly }, and come back
// only as their identifiers.
//
// Scripts see a failed host call as an Error: "Security Restriction" for a security restriction, otherwise
// "JavaScript (PDF) error code " and the code, then what was called and why, as in "JavaScript (PDF) error code -996:
// doc.setPageNum: a page number is never negative". The reason is the failure note of the callback
// (core/failure_note.h) when it left one for that code, else a phrase for the code. Canceled ends the run, and so
// does NoMemory.
// The arguments of one call may nest arrays 64 deep and hold 1,000,000 elements in all; more, such as an array
// that holds itself or one whose length is 4294967295, is InvalidArgument. The text that the host copies of them
// counts against what the heap may still take, and a call whose copies would pass it is NoMemory.
//
// One thread at a time; one evaluation at a time. The callback is called on the evaluating thread.

#include "js/js_engine.h"
#include "js/js_value.h"

namespace xfa {
class Object;
namespace fc {
class ArgumentList;
class Value;
}  // namespace fc
}  // namespace xfa

class CJSThinEngine {
public:
    /// The far end of sendToApp. `returnValue` may be left null: the script then sees undefined.
    class IJSPdfCallback {
    public:
        virtual TPdfError OnJSCallback(std::u16string_view objectName, std::u16string_view objectId,
                                       std::u16string_view methodName, TPdfJSArguments params,
                                       CPdfJSValue::TPtr& returnValue) = 0;

    protected:
        ~IJSPdfCallback() = default;
    };

    /// What a script asks of an XFA object: a method call, or a property read (no argument) or write (one). A read
    /// of a name that is no property finds the object's child by that name; for ChildProperty only among the
    /// children. Any other number is passed on as it came.
    enum class TXfaRequest : int32_t { Method, Property, ChildProperty };

    /// The far end of sendToAppXfa. `childrenOnly` starts false and travels with an object result.
    class IJSXfaCallback {
    public:
        virtual TPdfError OnJSCallback(int32_t objectId, std::u16string_view name, TXfaRequest request,
                                       xfa::fc::ArgumentList& params, bool& childrenOnly,
                                       xfa::fc::Value& returnValue) = 0;
        /// The identifier of an object handed to scripts before; NotFound for any other.
        virtual TPdfError GetObjectId(const xfa::Object& object, int32_t& objectId) = 0;
        /// The class of the object with that identifier, as UTF-8, for the message of a failed call; empty when
        /// there is none.
        virtual std::string_view ClassOf(int32_t) { return {}; }

    protected:
        ~IJSXfaCallback() = default;
    };

    explicit CJSThinEngine(IJSPdfCallback& callback) : m_callback(&callback) {}
    explicit CJSThinEngine(IJSXfaCallback& callback) : m_xfaCallback(&callback) {}

    /// Makes the heap and `ovApp`. NoMemory when the heap cannot be made.
    TPdfError Init(const CPdfJSEngine::TOptions& options = {});

    /// Runs UTF-8 text in the global scope and hands the caller its completion value, when asked for it.
    /// Unexpected when the text does not compile or throws (ErrorMessage then holds the thrown value's text),
    /// Canceled when it ran out of time or was stopped, NoMemory when the heap was full; a completion that cannot be
    /// converted gives the conversion's code. Every outcome leaves the engine ready for the next run.
    TPdfError EvaluateJS(std::string_view script, CPdfJSValue::TPtr* result = nullptr,
                         TPdfJSText text = TPdfJSText::Document);
    /// The same, with the completion value as an XFA value; `result` is left as it was when the run fails.
    TPdfError EvaluateJS(std::string_view script, xfa::fc::Value& result, TPdfJSText text = TPdfJSText::Document);

    /// The text of the value that the last evaluation threw; empty after any other outcome.
    std::u16string_view ErrorMessage() const { return m_engine->ErrorMessage(); }
    /// The console's line for a failed evaluation: "JS Error: ", "line 3: " where the line is known, and the message,
    /// or the code when there is none.
    TPdfError ErrorLine(TPdfError error, CPdfStringBuffer& line) const;

private:
    static TPdfError SendToApp(void* state, CPdfJSCall& call);
    static TPdfError SendToAppXfa(void* state, CPdfJSCall& call);

    IJSPdfCallback* m_callback = nullptr;
    IJSXfaCallback* m_xfaCallback = nullptr;
    std::unique_ptr<CPdfJSEngine> m_engine;
};
