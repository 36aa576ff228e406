#pragma once

#include "core/error.h"
#include "core/objects/object_identifier.h"

#include <cstdint>

class CPdfFormField;

/// The XFA form of a document, as a save needs it. The form's root attaches itself to the document for as long as it
/// lives (CPdfDocument::SetXfaForm), once it is whole, so that other threads see it only then; it belongs to the
/// thread that owns the document, and to the script handler's work.
class IPdfXfaForm {
public:
    /// Writes the form's data back into its packet when it changed since the last write. NotImplemented for a form
    /// whose document has no data packet.
    virtual TPdfError SaveDatasets() = 0;

    /// Whether the field's value reaches a data packet that a save writes back: the field shows an XFA field or
    /// exclusion group that is bound to data.
    virtual bool SavesValueOf(CPdfFormField& field) const = 0;

    /// Whether an XFA field or exclusion group shows the field, bound to data or not.
    virtual bool ShowsField(CPdfFormField& field) const = 0;

    /// Whether the saved form state still agrees with the form, so that the file may keep its XFA.
    virtual bool CanSaveWritableForm() const = 0;

    /// The document changed beneath the form: the object was replaced by someone else than the form, or, with a
    /// null identifier, undo, redo or a rollback put another state into force. The form takes its data from the
    /// packet again before its scripts next run, and writes none of its own over it until then. Any thread may call
    /// it.
    virtual void OnDocumentChanged(CPdfObjectIdentifier id) = 0;

protected:
    ~IPdfXfaForm() = default;
};

/// Lives while the XFA form writes its values and states into the AcroForm fields that show them. On its thread
/// nothing that it writes is refused as an edit that a save would drop: the XFA keeps it.
class CPdfXfaWriteScope {
public:
    CPdfXfaWriteScope() { ++s_depth; }
    ~CPdfXfaWriteScope() { --s_depth; }
    CPdfXfaWriteScope(const CPdfXfaWriteScope&) = delete;
    CPdfXfaWriteScope& operator=(const CPdfXfaWriteScope&) = delete;

    static bool Active() { return s_depth != 0; }

private:
    static thread_local uint32_t s_depth;
};

/// Lives while the XFA form binds its data again after undo, redo or a rollback put another state into force. The
/// display texts that it gives the widgets then are those that the state's appearances already show, so they change
/// nothing that a save would write.
class CPdfXfaRestoreScope {
public:
    explicit CPdfXfaRestoreScope(bool active) : m_active(active) { s_depth += m_active; }
    ~CPdfXfaRestoreScope() { s_depth -= m_active; }
    CPdfXfaRestoreScope(const CPdfXfaRestoreScope&) = delete;
    CPdfXfaRestoreScope& operator=(const CPdfXfaRestoreScope&) = delete;

    static bool Active() { return s_depth != 0; }

private:
    bool m_active;
    static thread_local uint32_t s_depth;
};
