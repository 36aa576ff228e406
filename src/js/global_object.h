#pragma once

#include "js/host_object.h"

/// The values that all scripts of one handler share as properties of `global`, kept in memory for the object's
/// life. Each name may be marked persistent; the mark is kept with the value and nothing is written to storage.
///
/// Names are the UTF-8 text of any value, so the number 1 and the string "1" name the same entry. The values and
/// their names hold at most kMaxBytes in all: a value that would pass it is refused with InvalidArgument, and the
/// name keeps what it had.
class PdfJSGlobalObject final : public CPdfJSObject {
public:
    static constexpr size_t kMaxBytes = size_t(64) << 20;

    /// "setPersistent" (name, flag), "Get" (name), "Set" (name, value); "subscribe" is NotImplemented and any other
    /// method Unsupported. A method given fewer arguments than it reads answers Unexpected.
    TPdfError Invoke(IPdfJSContext& context, const TPdfJSHostCall& call, CPdfJSValue::TPtr& result) override;

    /// Replaces the value of a name that is present, which keeps its mark, or adds the name unmarked.
    TPdfError SetValue(std::string_view name, CPdfJSValue& value);

    /// The stored value itself, or a new undefined value for a name that was never set.
    TPdfError GetValue(std::string_view name, CPdfJSValue::TPtr& value) const;

    /// NotFound for a name that was never set.
    TPdfError SetPersistent(std::string_view name, bool persistent);
    bool IsPersistent(std::string_view name) const;

private:
    struct GlobalPair {
        CPdfJSValue::TPtr value;
        /// What the value and the name count against kMaxBytes, taken when the value was set.
        size_t bytes = 0;
        bool persistent = false;
    };

    // In byte order of the UTF-8 names.
    CPdfMap<CPdfAsciiStringBuffer, GlobalPair> m_map;
    size_t m_bytes = 0;
};
