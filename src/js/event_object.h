#pragma once

#include "js/host_object.h"

/// The kind of event that a script runs for. Bookmark events have no name that scripts see; 5 and 8 are not used.
enum class TPdfJSEventType : int32_t {
    App = 0,
    Batch = 1,
    Bookmark = 2,
    Console = 3,
    Doc = 4,
    Field = 6,
    Link = 7,
    Page = 9
};

/// The event that a script runs for, answering "event" calls. The handler fills it before each script and reads the
/// verdict, the value and the change afterwards; what an event does not set keeps what the last run, or a script,
/// left in it. Values are shared, not copied: a script that sets an array as the value hands the handler that array.
///
/// One per handler, used only on the thread that runs its scripts.
class CPdfJSEventObject final : public CPdfJSObject {
public:
    /// "Field", "Doc" and so on; empty for bookmark events and numbers outside the kinds.
    static std::string_view TypeName(TPdfJSEventType type);

    /// The getters and setters of the members below; a setter without an argument answers Unexpected, and an unknown
    /// method Unsupported.
    TPdfError Invoke(IPdfJSContext& context, const TPdfJSHostCall& call, CPdfJSValue::TPtr& result) override;

    TPdfJSEventType type = TPdfJSEventType::App;
    /// UTF-8, such as "Mouse Up" or "Keystroke".
    CPdfAsciiStringBuffer name;
    /// The script's verdict: false refuses a change.
    bool rc = true;
    /// Null when the event has none.
    CPdfJSValue::TPtr value;
    /// The full name of the field that the event is for.
    CPdfStringBuffer targetName;
    bool willCommit = false;
    /// What a keystroke inserts.
    CPdfStringBuffer change;
    CPdfJSValue::TPtr changeEx;
};
