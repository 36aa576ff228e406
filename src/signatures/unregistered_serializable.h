#pragma once

#include "core/ref.h"

/// Catalog entries that signing reads and writes on demand, outside the document's registered parts: the security
/// store and the legal attestation. Each is made over a document, loaded, perhaps changed, written back into the
/// document's objects and released; what it writes reaches the file with the next push. One thread at a time.
class CPdfUnregisteredSerializable : public CPdfRefObjectBase {
public:
    /// Reads everything anew from the document.
    virtual TPdfError Load() = 0;

    /// Writes what changed into the document; does nothing when nothing did.
    virtual TPdfError Serialize() = 0;

    bool IsModified() const { return m_isModified; }
    void SetModified(bool isModified) { m_isModified = isModified; }

private:
    bool m_isModified = false;
};
