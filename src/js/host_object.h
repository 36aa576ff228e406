#pragma once

// The objects that document scripts reach through their one host function, sendToApp(type, id, method, args).
//
// The start-up scripts build app, doc, event, field, console and global on that function. Each type name is
// answered by one host object, registered under it; a call names the method as text and passes its arguments as
// values. A host object answers with a code: any failure reaches the script as an exception, which it may catch.
//
// Host objects are called on the thread that runs the script, one call at a time for each engine.

#include "core/containers/map.h"
#include "core/objects/object_identifier.h"
#include "js/js_value.h"

/// A call that the current event or environment does not allow. The script sees "Security Restriction".
inline constexpr TPdfError kPdfJSSecurityRestriction = TPdfError(-980);

/// A change that only an editor may make, such as the document's title.
inline constexpr TPdfError kPdfJSEditorRequired = TPdfError(-979);

class CPdfAction;
class CPdfDocument;
class CPdfFormField;
class CPdfJSDocObject;
class CPdfJSEventObject;

/// The picture beside an alert's message, and its buttons. Scripts may pass other numbers, which arrive as they are.
enum class TPdfJSAlertIcon : int32_t { Error, Warning, Question, Status };
enum class TPdfJSAlertType : int32_t { Ok, OkCancel, YesNo, YesNoCancel };

/// The button that closed an alert; None when the host has no answer.
enum class TPdfJSAlertResult : int32_t { None, Ok, Cancel, No, Yes };

/// The sound of app.beep; scripts may pass other numbers.
enum class TPdfJSBeepType : int32_t { Error, Warning, Question, Status, Default };

/// What the application does for scripts. Called on the thread that runs the script, which waits for the answer.
class IPdfJSHost {
public:
    virtual TPdfJSAlertResult OnAlert(std::u16string_view message, TPdfJSAlertIcon icon, TPdfJSAlertType type,
                                      std::u16string_view title) = 0;
    virtual void OnBeep(TPdfJSBeepType type) = 0;

    /// Carries out an action that scripts do not run themselves, such as opening a link.
    virtual void OnAction(CPdfAction& action) = 0;

    /// Opens, or makes, a document that then becomes known to the scripts.
    virtual TPdfError OnOpenDoc(std::u16string_view path, CPdfAutoReleasePtr<CPdfDocument>& document) = 0;
    virtual TPdfError OnNewDoc(double width, double height, CPdfAutoReleasePtr<CPdfDocument>& document) = 0;

    /// Puts the user into the widget, on the page of that number from 0.
    virtual void EditWidget(size_t page, CPdfObjectIdentifier widget) = 0;
    virtual void GoToPage(size_t page) = 0;
    virtual TPdfError OnPrint(const CPdfDocument& document) = 0;

    /// A line that a script printed to the console.
    virtual void OnShowInConsole(std::u16string_view text) = 0;

protected:
    ~IPdfJSHost() = default;
};

/// What host objects may ask of the handler that runs the script: the running event, and the bookkeeping of field
/// values and calculations that scripts ask for. Asked only during a host call.
class IPdfJSContext {
public:
    virtual IPdfJSHost& GetHost() = 0;

    /// The event that the script runs for.
    virtual CPdfJSEventObject& GetEventObject() = 0;

    /// Whether the application edits documents, or only shows them.
    virtual bool IsEditor() const = 0;

    /// A script changed or reset the field's value: it is validated once the script returns, and a calculate script
    /// that sets its own field's value sets the event's value with it.
    virtual TPdfError OnFieldValueSet(CPdfFormField& field) = 0;

    /// Runs the calculations of the document once the script returns. Unexpected when those of another document
    /// wait already.
    virtual TPdfError RequestCalculation(CPdfJSDocObject& document) = 0;

protected:
    ~IPdfJSContext() = default;
};

/// One call of a host object's method, lent for the time of the call.
struct TPdfJSHostCall {
    /// The document's identifier for "doc" and "field" calls; empty for the other types.
    std::u16string_view objectId;
    /// Compared exactly, case included. Units above 127 of the script's name arrive as "?".
    std::string_view method;
    TPdfJSArguments arguments;

    // The argument conversions that every host object uses. A missing argument gives Unexpected, a null one
    // InvalidArgument.
    TPdfError Value(size_t position, CPdfJSValue*& value) const;
    TPdfError Text(size_t position, CPdfStringBuffer& text) const;
    TPdfError Utf8Text(size_t position, CPdfAsciiStringBuffer& text) const;
    /// NotImplemented unless the argument is a number; a double is truncated and saturates.
    TPdfError Integer(size_t position, int32_t& value) const;
    /// NotImplemented unless the argument is a number.
    TPdfError Number(size_t position, double& value) const;
    TPdfError Flag(size_t position, bool& value) const;

    /// InvalidArgument unless the call has exactly that many arguments.
    TPdfError ExpectCount(size_t count) const;
};

/// One entry of a host object's table of methods. `Run` is the function type that the object's methods share.
template <typename Run>
struct TPdfJSMethod {
    std::string_view name;
    Run* run;
};

/// The method of that exact name, or null.
template <typename Run, size_t count>
Run* PdfJSFindMethod(const TPdfJSMethod<Run> (&methods)[count], std::string_view name)
{
    for (const TPdfJSMethod<Run>& method : methods) {
        if (method.name == name)
            return method.run;
    }
    return nullptr;
}

/// The base of the host objects.
class CPdfJSObject : public CPdfRefObjectBase {
public:
    /// Runs the method that the call names. `result` stays null for a method that returns nothing, which the
    /// script sees as undefined.
    virtual TPdfError Invoke(IPdfJSContext& context, const TPdfJSHostCall& call, CPdfJSValue::TPtr& result) = 0;
};

/// The host objects of one script handler by the type names that scripts use. Objects that stand for one of
/// several things ("doc" and "field" name a document) find it through the call's identifier.
class CPdfJSHostObjects {
public:
    /// Registers the object under the type name, in place of any object registered under it before.
    TPdfError Register(std::string_view type, CPdfJSObject& object);

    /// Hands a script's call to the object of its type: NotImplemented when no object has the type.
    /// Names compare exactly; units above 127 never match.
    TPdfError Dispatch(IPdfJSContext& context, std::u16string_view type, std::u16string_view objectId,
                       std::u16string_view method, TPdfJSArguments arguments, CPdfJSValue::TPtr& result);

private:
    CPdfMap<CPdfAsciiStringBuffer, CPdfAutoReleasePtr<CPdfJSObject>> m_objects;
};
