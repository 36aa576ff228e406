/*
 * Routes a script's call to the object registered for its type, and gives that object checked
 * access to the arguments. Dispatch narrows the type and method names, looks up the object and
 * lends it a TPdfJSHostCall. The object then reads its arguments by position through the typed
 * readers, which all go through Value, so a missing or null argument fails alike for each of them.
 */
#include "js/host_object.h"

#include "core/failure_note.h"
#include "core/strings/text.h"

#include <cstdio>

TPdfError TPdfJSHostCall::Value(size_t position, CPdfJSValue*& value) const
{
    if (position >= arguments.size())
        return PdfNoteFailure(TPdfError::Unexpected, "an argument is missing");
    // Assigned before the null test, so a null argument also leaves the caller's pointer null,
    // while a missing one leaves it untouched.
    value = arguments[position];
    return value ? TPdfError::None : PdfNoteFailure(TPdfError::InvalidArgument, "an argument is null");
}

TPdfError TPdfJSHostCall::ExpectCount(size_t count) const
{
    if (arguments.size() == count)
        return TPdfError::None;
    // snprintf cuts the text to this size. One argument expected and three given reads "it takes 1
    // argument, not 3".
    char reason[64];
    std::snprintf(reason, sizeof reason, "it takes %zu argument%s, not %zu", count, count == 1 ? "" : "s",
                  arguments.size());
    return PdfNoteFailure(TPdfError::InvalidArgument, reason);
}

namespace {

// `read` runs only on an argument that is present and not null; its own error is passed on
// unchanged.
template <typename Read>
TPdfError ReadArgument(const TPdfJSHostCall& call, size_t position, Read read)
{
    CPdfJSValue* value = nullptr;
    PDF_TRY(call.Value(position, value));
    return read(*value);
}

}  // namespace

TPdfError TPdfJSHostCall::Text(size_t position, CPdfStringBuffer& text) const
{
    return ReadArgument(*this, position, [&](const CPdfJSValue& value) { return value.GetStringValue(text); });
}

TPdfError TPdfJSHostCall::Utf8Text(size_t position, CPdfAsciiStringBuffer& text) const
{
    return ReadArgument(*this, position, [&](const CPdfJSValue& value) { return value.GetUtf8StringValue(text); });
}

TPdfError TPdfJSHostCall::Integer(size_t position, int32_t& result) const
{
    return ReadArgument(*this, position, [&](const CPdfJSValue& value) { return value.GetIntValue(result); });
}

TPdfError TPdfJSHostCall::Number(size_t position, double& result) const
{
    return ReadArgument(*this, position, [&](const CPdfJSValue& value) { return value.GetFloatValue(result); });
}

TPdfError TPdfJSHostCall::Flag(size_t position, bool& result) const
{
    return ReadArgument(*this, position, [&](const CPdfJSValue& value) {
        // This conversion reports no error, so Flag fails only for a missing or null argument.
        result = value.GetBoolValue();
        return TPdfError::None;
    });
}

TPdfError CPdfJSHostObjects::Register(std::string_view type, CPdfJSObject& object)
{
    CPdfAsciiStringBuffer key;
    PDF_TRY(key.Set(type));
    // The map holds its own reference, so the object lives at least as long as its entry.
    return m_objects.SetEx(std::move(key), PdfRetain(&object));
}

TPdfError CPdfJSHostObjects::Dispatch(IPdfJSContext& context, std::u16string_view type, std::u16string_view objectId,
                                      std::u16string_view method, TPdfJSArguments arguments, CPdfJSValue::TPtr& result)
{
    // The call carries a view of methodName, so this buffer has to outlive Invoke, and an object
    // must not keep that view afterwards.
    CPdfAsciiStringBuffer typeName, methodName;
    PDF_TRY(ConvertToAscii(type, typeName));
    const CPdfAutoReleasePtr<CPdfJSObject>* found = m_objects.Find(typeName.View());
    if (!found)
        return TPdfError::NotImplemented;
    // The object stays alive through the call, even if the call registers another in its place.
    const CPdfAutoReleasePtr<CPdfJSObject> object = *found;
    PDF_TRY(ConvertToAscii(method, methodName));
    return object->Invoke(context, {objectId, methodName, arguments}, result);
}
