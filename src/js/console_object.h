#pragma once

#include "js/host_object.h"

/// The host side of scripts' console: what they print goes to the application's console.
class CPdfJSConsoleObject final : public CPdfJSObject {
public:
    /// "println" shows the text of its first argument, Unexpected without one; any other method is NotImplemented.
    TPdfError Invoke(IPdfJSContext& context, const TPdfJSHostCall& call, CPdfJSValue::TPtr& result) override;
};
