#pragma once

#include "js/host_object.h"

class CPdfJSAppObject;

/// Answers "field" calls: the call's identifier names the document, its first argument the field by full name, or
/// by a full name followed by "." and a number, which names the widget of that index from 0. Without an index,
/// methods that read a widget read the first, and those that change widgets change them all ("setRect" changes the
/// first). The object keeps nothing between calls: everything lives in the form.
///
/// Used on the thread that runs the handler's scripts.
class CPdfJSFieldObject final : public CPdfJSObject {
public:
    explicit CPdfJSFieldObject(CPdfJSAppObject& app);

    /// InvalidArgument without a name, NotFound for an unknown document or field, Unexpected for a document without a
    /// form, NotImplemented for an unknown method.
    TPdfError Invoke(IPdfJSContext& context, const TPdfJSHostCall& call, CPdfJSValue::TPtr& result) override;

private:
    const CPdfAutoReleasePtr<CPdfJSAppObject> m_app;
};
