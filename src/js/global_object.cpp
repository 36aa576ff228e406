#include "js/global_object.h"

TPdfError PdfJSGlobalObject::Invoke(IPdfJSContext&, const TPdfJSHostCall& call, CPdfJSValue::TPtr& result)
{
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
    if (GlobalPair* pair = m_map.Find(name)) {
        pair->value = PdfRetain(&value);
        return TPdfError::None;
    }
    CPdfAsciiStringBuffer key;
    PDF_TRY(key.Set(name));
    return m_map.SetEx(std::move(key), {PdfRetain(&value)});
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
