#include "js/console_object.h"

TPdfError CPdfJSConsoleObject::Invoke(IPdfJSContext& context, const TPdfJSHostCall& call, CPdfJSValue::TPtr&)
{
    if (call.method != "println")
        return TPdfError::NotImplemented;
    CPdfStringBuffer text;
    PDF_TRY(call.Text(0, text));
    context.GetHost().OnShowInConsole(text);
    return TPdfError::None;
}
