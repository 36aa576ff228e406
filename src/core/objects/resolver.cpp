/*
 * Turns references into the objects they name. LoadValue fetches an object through the document
 * and hands it to m_loaded, which owns it from then on; Resolve does this for a value that is a
 * reference, and ResolveFully repeats Resolve along a chain.
 */
#include "core/objects/resolver.h"

#include "core/objects/indirect_object.h"
#include "document/document_base.h"

namespace {

constexpr int kMaxReferenceChain = 32;

}  // namespace

CPdfResolver::CPdfResolver(CPdfDocumentBase* document, TStrings strings) : m_document(document), m_strings(strings) {}

CPdfResolver::CPdfResolver(CPdfDocumentBase& document, TStrings strings) : CPdfResolver(&document, strings) {}

CPdfResolver::~CPdfResolver() = default;

TPdfError CPdfResolver::LoadValue(CPdfObjectIdentifier id, const CPdfObject*& value)
{
    using TEncryption = CPdfIndirectObject::TEncryption;
    if (!m_document)
        return TPdfError::NotFound;
    CPdfIndirectObject reader(m_document,
                              m_strings == TStrings::AsStored ? TEncryption::AsStored : TEncryption::Decrypted);
    PDF_TRY(m_document->LoadObject(id, reader));
    if (!reader.Object())
        return TPdfError::NotFound;
    // The list takes the object first, so a failed Add leaves `value` as the caller had it.
    PDF_TRY(m_loaded.Add(reader.DetachObject()));
    value = m_loaded.Last();
    return TPdfError::None;
}

TPdfError CPdfResolver::Resolve(const CPdfObject*& value)
{
    if (!value)
        return TPdfError::NotFound;
    if (!value->IsReference() || !m_document)
        return TPdfError::None;
    CPdfObjectIdentifier id;
    PDF_TRY(value->GetValueEx(id));
    return LoadValue(id, value);
}

TPdfError CPdfResolver::ResolveFully(const CPdfObject*& value)
{
    for (int count = 0; count < kMaxReferenceChain; ++count) {
        PDF_TRY(Resolve(value));
        // Tested after each step: 32 references that end in a direct object still succeed, a 33rd
        // does not, and a cycle ends the same way.
        if (!value->IsReference() || !m_document)
            return TPdfError::None;
    }
    return TPdfError::Unexpected;
}
