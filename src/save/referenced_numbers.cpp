#include "save/referenced_numbers.h"

#include "core/environment/lock.h"
#include "core/objects/indirect_object.h"
#include "core/xref/xrefs.h"
#include "document/document_base.h"

namespace {

/// Below it the references are kept as they come; beyond, duplicates are dropped each time the count doubles, so that
/// an object that refers to a few numbers very often costs no more than it refers to.
constexpr size_t kUncompactedCount = 4096;

class CReferenceCollector {
public:
    CReferenceCollector(uint32_t first, CPdfVector<TPdfDanglingReference>& references)
        : m_first(first), m_references(references)
    {}

    /// The loader nests containers no deeper than its limit, so neither does this.
    TPdfError Collect(CPdfObjectIdentifier holder, const CPdfObject* value)
    {
        if (!value)
            return TPdfError::None;
        if (const CPdfArray* array = value->Array()) {
            for (size_t i = 0; i < array->Size(); ++i)
                PDF_TRY(Collect(holder, array->Find(i)));
        } else if (const CPdfDictionary* dictionary = value->Dictionary()) {
            for (const auto& [key, entry] : *dictionary)
                PDF_TRY(Collect(holder, entry));
        } else if (CPdfObjectIdentifier id; Succeeded(value->GetValueEx(id))) {
            // A number from INT32_MAX on is never handed out, and "-1 0 R" comes out of the parser as one of them.
            if (id.number >= m_first && id.number < INT32_MAX)
                PDF_TRY(Add({id.number, holder}));
        }
        return TPdfError::None;
    }

    void Finish() { Compact(); }

private:
    TPdfError Add(TPdfDanglingReference reference)
    {
        PDF_TRY(m_references.Add(reference));
        if (m_references.Size() >= std::max(kUncompactedCount, 2 * m_compactedCount))
            Compact();
        return TPdfError::None;
    }

    void Compact()
    {
        std::sort(m_references.begin(), m_references.end());
        m_references.Truncate(size_t(std::unique(m_references.begin(), m_references.end()) - m_references.begin()));
        m_compactedCount = m_references.Size();
    }

    const uint32_t m_first;
    CPdfVector<TPdfDanglingReference>& m_references;
    size_t m_compactedCount = 0;
};

/// In the order that reads each object stream once and the rest of the file front to back.
TPdfError CopyEntriesInReadingOrder(const CPdfDocumentBase& document, CPdfVector<CPdfXRefs::TEntry>& entries)
{
    {
        const CPdfAutoSyncLock lock(document.ObjectLock());
        PDF_TRY(entries.Append(document.XRefs().Entries()));
    }
    std::sort(entries.begin(), entries.end(), [](const CPdfXRefs::TEntry& a, const CPdfXRefs::TEntry& b) {
        const auto key = [](const CPdfXRefs::TXRef& xref) {
            return std::tuple(xref.compressed, xref.compressed ? xref.number : 0, xref.position);
        };
        return key(a.xref) < key(b.xref);
    });
    return TPdfError::None;
}

}  // namespace

TPdfError PdfFindDanglingReferences(CPdfDocumentBase& document, uint32_t first, const IPdfCancellationSignal* signal,
                                    CPdfVector<TPdfDanglingReference>& references)
{
    CReferenceCollector collector(first, references);
    CPdfVector<CPdfXRefs::TEntry> entries;
    PDF_TRY(CopyEntriesInReadingOrder(document, entries));
    CPdfIndirectObject object(&document, CPdfIndirectObject::TEncryption::AsStored);
    object.ReadEveryReference();
    for (const CPdfXRefs::TEntry& entry : entries) {
        object.Reset();
        PDF_TRY(OnlyFatal(document.LoadFileVersion(entry.id, object, signal)));
        PDF_TRY(collector.Collect(entry.id, object.Object()));
    }
    collector.Finish();
    return TPdfError::None;
}

TPdfError PdfFindReferencedNumbers(const CPdfObject* value, uint32_t first, CPdfVector<uint32_t>& numbers)
{
    CPdfVector<TPdfDanglingReference> references;
    CReferenceCollector collector(first, references);
    PDF_TRY(collector.Collect({}, value));
    collector.Finish();
    for (const TPdfDanglingReference& reference : references)
        PDF_TRY(numbers.Add(reference.number));
    return TPdfError::None;
}

uint32_t PdfSkipTakenNumbers(std::span<const uint32_t> taken, uint32_t number)
{
    for (auto next = std::ranges::lower_bound(taken, number); next != taken.end() && *next == number; ++next)
        ++number;
    return number;
}
