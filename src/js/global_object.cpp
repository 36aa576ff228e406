/*
 * Keeps script values in one map by name, and answers calls by matching the method text and then
 * reading or changing an entry. Invoke converts argument 0 to the name first, so a bad name fails
 * before the second argument is read. SetValue records each entry's size and adjusts the shared
 * total by the difference, which makes the total the sum of the entries' sizes.
 */
#include "js/global_object.h"

#include "core/failure_note.h"

TPdfError PdfJSGlobalObject::Invoke(IPdfJSContext&, const TPdfJSHostCall& call, CPdfJSValue::TPtr& result)
{
    // The view passed to `use` points into this local buffer, so the name must be used up before
    // the lambda returns.
    const auto nameAndThen = [&](auto&& use) {
        CPdfAsciiStringBuffer name;
        PDF_TRY(call.Utf8Text(0, name));
        return use(name.View());
    };
    if (call.method == "setPersistent") {
        return nameAndThen([&](std::string_view name) {
            bool persistent = false;
            PDF_TRY(call.Flag(1, persistent));
            return SetPersistent(name, persistent);
        });
    }
    if (call.method == "Get")
        return nameAndThen([&](std::string_view name) { return GetValue(name, result); });
    if (call.method == "Set") {
        return nameAndThen([&](std::string_view name) {
            CPdfJSValue* value = nullptr;
            PDF_TRY(call.Value(1, value));
            return SetValue(name, *value);
        });
    }
    return call.method == "subscribe" ? TPdfError::NotImplemented : TPdfError::Unsupported;
}

TPdfError PdfJSGlobalObject::SetValue(std::string_view name, CPdfJSValue& value)
{
    GlobalPair* pair = m_map.Find(name);
    const size_t oldBytes = pair ? pair->bytes : 0;
    const size_t newBytes = value.ByteSize() + name.size();
    // Taking the old size off the total first keeps the subtraction from wrapping, as the total
    // includes it and never exceeds the cap. With 60 MB held, 10 MB of it under this name, the new
    // value and name may take 14 MB.
    if (newBytes > kMaxBytes - (m_bytes - oldBytes))
        return PdfNoteFailure(TPdfError::InvalidArgument, "global keeps at most 64 MB of values");
    if (pair) {
        pair->value = PdfRetain(&value);
        pair->bytes = newBytes;
    } else {
        CPdfAsciiStringBuffer key;
        PDF_TRY(key.Set(name));
        PDF_TRY(m_map.SetEx(std::move(key), {PdfRetain(&value), newBytes}));
    }
    // Updated only after the steps that can fail, so an entry that could not be added is not
    // counted.
    m_bytes = m_bytes - oldBytes + newBytes;
    return TPdfError::None;
}

TPdfError PdfJSGlobalObject::GetValue(std::string_view name, CPdfJSValue::TPtr& value) const
{
    if (const GlobalPair* pair = m_map.Find(name)) {
        value = pair->value;
        return TPdfError::None;
    }
    return CPdfJSValue::CreateUndefined(value);
}

TPdfError PdfJSGlobalObject::SetPersistent(std::string_view name, bool persistent)
{
    GlobalPair* pair = m_map.Find(name);
    if (!pair)
        return TPdfError::NotFound;
    pair->persistent = persistent;
    return TPdfError::None;
}

bool PdfJSGlobalObject::IsPersistent(std::string_view name) const
{
    const GlobalPair* pair = m_map.Find(name);
    return pair && pair->persistent;
}
