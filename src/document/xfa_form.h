#pragma once

#include "core/error.h"

/// The XFA form of a document, as a save needs it. The form's root attaches itself to the document for as long as it
/// lives (CPdfDocument::SetXfaForm); both belong to the thread that owns the document.
class IPdfXfaForm {
public:
    /// Writes the form's data back into its packet when it changed since the last write. NotImplemented for a form
    /// whose document has no data packet.
    virtual TPdfError SaveDatasets() = 0;

    /// Whether the values of the fields reach a data packet that a save writes back.
    virtual bool SavesFieldValues() const = 0;

    /// Whether the saved form state still agrees with the form, so that the file may keep its XFA.
    virtual bool CanSaveWritableForm() const = 0;

protected:
    ~IPdfXfaForm() = default;
};
