#pragma once

#include "core/objects/object_filter.h"
#include "document/document.h"

/// Brings pages from one document into another, or to another place in the same one. Over all the pages of one
/// importer, a shared object is copied once, and a link from one page to another leads to that page's copy.
/// The caller keeps both documents alive. One thread uses it at a time.
class CPdfPageImporter final : private IPdfObjectFilter {
public:
    /// What importing means when both documents are the same. A duplicate shares the resources of its original.
    /// A moved page is only linked at its new place: removing it from the old one is up to the caller.
    enum class TOwnPages { Move, Duplicate };

    /// A page that is ready to be inserted into the destination.
    struct TPage {
        CPdfObjectIdentifier id;
        CPdfDictionaryPtr dictionary;
    };

    CPdfPageImporter(CPdfDocument& destination, CPdfDocument& source, TOwnPages ownPages)
        : m_destination(destination), m_source(source), m_ownPages(ownPages)
    {}

    /// Copies what the page reaches at once; the page itself is inserted at the destination's next push, as by its
    /// InsertPages. After a failure nothing is inserted, but what was copied stays, unknown to later pages. So do the
    /// copies of an import that an undo or a discarded change takes back: later pages copy those objects again.
    TPdfError ImportPage(uint32_t dstIndex, uint32_t srcIndex, TPdfLabelsOfNewPages labels,
                         const IPdfCancellationSignal* signal = nullptr);

    /// The same without the insertion. NotFound for a page without a Parent.
    TPdfError PreparePage(uint32_t srcIndex, const IPdfCancellationSignal* signal, TPage& page);

private:
    /// What one import changed of the map and of the reservations, with what they held before, and the copies of
    /// annotations that its page shows. It stands while the transaction that wrote its objects is in force.
    struct TCopy {
        struct TChange {
            CPdfObjectIdentifier sourceId;
            std::optional<CPdfObjectIdentifier> mapped;
            bool wasReserved = false;
        };
        uint64_t transaction = 0;
        CPdfVector<TChange> changes;
        CPdfVector<CPdfObjectIdentifier> placedAnnotations;
    };

    bool IsWithinOneDocument() const { return &m_destination == &m_source; }
    TPdfError CopyPage(TPage& page, const IPdfCancellationSignal* signal);
    TPdfError NoteChange(CPdfObjectIdentifier sourceId);
    void TakeBack(const TCopy& copy);
    TPdfError TakeBackUndoneCopies();
    TPdfError TakeBackFailedCopy(TPdfError error);
    TPdfError PlaceAnnotations(const CPdfDictionary& sourcePage);
    TPdfError ListShownKids(CPdfObjectIdentifier sourceField);
    TPdfError CopyInheritedAttributes(CPdfDictionary& page, const IPdfCancellationSignal* signal) const;
    TPdfError ChooseIdentifier(CPdfObjectIdentifier sourceId, CPdfObjectIdentifier& id);
    TPdfError ShareResources(const CPdfDictionary& page);
    TPdfError ForgetCopiedAnnotations(const CPdfDictionary& page);
    TPdfError LeaveStructure(CPdfDictionary& page);
    TPdfError TakeLayers();
    TPdfError IsPage(const CPdfDictionary& dictionary, bool& isPage) const;

    TPdfError FilterObject(const CPdfObject& object, CPdfObjectIdentifier id,
                           std::optional<CPdfObjectIdentifier>& replacement) override;
    TPdfError ShouldSkipEntry(const CPdfDictionary& dictionary, std::string_view key, const CPdfObject& value,
                              bool& skip) override;

    CPdfDocument& m_destination;
    CPdfDocument& m_source;
    const TOwnPages m_ownPages;
    CPdfIdentifierMap m_map;

    /// Pages of the source that an imported page refers to, whose mapped identifiers wait for their own import.
    CPdfSet<CPdfObjectIdentifier> m_reserved;

    /// Of each source annotation, the copies that imported pages show, in the order of their imports. A copy that
    /// was reached otherwise, such as a widget through its field or a note through a reply, waits for its page.
    CPdfMap<CPdfObjectIdentifier, CPdfVector<CPdfObjectIdentifier>> m_placed;

    /// The imports whose changes still stand, oldest first.
    CPdfVector<TCopy> m_copies;
};
