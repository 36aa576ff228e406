/*
 * Keeps the list of known documents, appending each under a number one above the last one given.
 * Lookups are linear, by identifier text or by the document's address, and the last number given
 * also decides whether a current document exists.
 */
#include "js/script_documents.h"

#include "core/strings/text.h"

TPdfError CPdfJSDocuments::Add(CPdfDocument& document, TPdfJSDocument*& added)
{
    if (Find(document))
        return TPdfError::Unexpected;
    auto entry = std::unique_ptr<TPdfJSDocument>(new (std::nothrow) TPdfJSDocument{document});
    if (!entry)
        return TPdfError::NoMemory;
    if (&document != m_mainDocument)
        entry->held = PdfRetain(&document);
    entry->number = m_lastNumber + 1;
    PDF_TRY(entry->id.Set(u"id"));
    PDF_TRY(PdfFormatInteger(entry->number, entry->id));
    added = entry.get();
    PDF_TRY(m_documents.Add(std::move(entry)));
    // Advanced only once the entry is stored, so a failed Add uses up no number.
    ++m_lastNumber;
    return TPdfError::None;
}

TPdfJSDocument* CPdfJSDocuments::Find(std::u16string_view id) const
{
    for (const auto& entry : m_documents) {
        if (entry->id == id)
            return entry.get();
    }
    return nullptr;
}

TPdfJSDocument* CPdfJSDocuments::Find(const CPdfDocument& document) const
{
    for (const auto& entry : m_documents) {
        if (&entry->document == &document)
            return entry.get();
    }
    return nullptr;
}

TPdfJSDocument* CPdfJSDocuments::Current() const
{
    // After id1 and id2, removing id2 leaves id1 last while m_lastNumber stays 2, so the answer is
    // null, not id1.
    const bool present = !m_documents.IsEmpty() && m_documents.Last()->number == m_lastNumber;
    return present ? m_documents.Last().get() : nullptr;
}

void CPdfJSDocuments::Remove(const CPdfDocument& document)
{
    for (size_t i = 0; i < m_documents.Size(); ++i) {
        if (&m_documents[i]->document == &document) {
            m_documents.Remove(i, i + 1);
            return;
        }
    }
}
