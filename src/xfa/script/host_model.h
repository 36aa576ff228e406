#pragma once

// The script object "host": what form scripts ask of the viewing application (beeps, message boxes, opening a URL,
// printing, resetting the data, turning pages) and the few facts they read about the document (page count, title).
// Each request goes to the host's xfa::ICallback; without one, every request that needs it answers Unsupported,
// while "numPages" and "title", which only read the document, still work.
//
// "calculationsEnabled" and "validationsEnabled" are only stored and answered: nothing else looks at them.
// The object holds one reference on its document. It runs on the thread of the document's XFA events.

#include "xfa/model/xfa.h"

class CPdfDocument;

namespace xfa::host {

class HostPseudoModel final : public Object {
public:
    static constexpr const char* ClassName = "hostPseudoModel";

    /// The callback may be null.
    static TPdfError Create(CPdfDocument& document, ICallback* callback, CPdfAutoReleasePtr<HostPseudoModel>& result);

    std::string_view GetClassName() const override { return ClassName; }
    bool IsKindOf(std::string_view className) const override
    {
        return className == ClassName || Object::IsKindOf(className);
    }
    /// NotImplemented for the facts this host cannot tell ("appType", "language", "platform", "variation",
    /// "version"); Unsupported for "currentPage" without a callback.
    TPdfError GetProperty(std::string_view name, Value& value) override;
    /// Unsupported for the read-only properties; InvalidArgument for a negative or NaN "currentPage".
    TPdfError SetProperty(std::string_view name, const Value& value) override;

    CPdfDocument& Document() const { return *m_document; }
    /// Null without a host.
    ICallback* Callback() const { return m_callback; }

private:
    HostPseudoModel(CPdfDocument& document, ICallback* callback);

    THandler FindMethod(std::string_view name) const override;

    CPdfAutoReleasePtr<CPdfDocument> m_document;
    ICallback* m_callback;
    bool m_calculationsEnabled = true;
    bool m_validationsEnabled = false;
};

}  // namespace xfa::host
