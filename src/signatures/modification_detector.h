#pragma once

// Changes after signing are found by comparing two documents opened on one file: the signed revision (the file cut
// where the signature's byte ranges end) and the current document. Both object graphs are walked in parallel from the
// catalog, along every entry that decides what a document shows, runs or how it is signed; only what signing and
// validation data add, and what merely leads through the document, may change freely. Each difference becomes a
// result with a reason, and a signature reference then judges every result against its permissions and field locks.

#include "core/containers/map.h"
#include "core/environment/cancellation.h"
#include "core/objects/object.h"
#include "core/xref/xrefs.h"
#include "signatures/field_lock.h"

#include <array>
#include <memory>
#include <optional>

class CPdfComparedObjects;
class CPdfFile;
class CPdfIndirectObject;
class CPdfResolver;
class CPdfSignatureReference;

/// One change between the signed revision and the current document.
struct CPdfMDResult {
    enum class TStatus : int32_t { NotJudged, NoChange, Permitted, Forbidden };

    /// What changed. A change is first recorded as Pending and named by the comparison step that found it.
    enum class TReason : int32_t {
        Pending = 0,
        Unlabelled = 1,  ///< Found by one reference's run and named by no step inside it.
        Catalog = 2,
        AdditionalActions = 4,
        Legal = 5,
        Perms = 6,
        PageTree = 7,
        Names = 8,
        Info = 9,
        PageFromTemplate = 11,
        PageChanged = 12,
        PageRemoved = 13,
        PageAdded = 14,
        TemplateNotFound = 15,
        PageAnnotations = 16,
        AnnotationAdded = 17,
        AnnotationRemoved = 18,
        AnnotationChanged = 19,
        WidgetKindChanged = 20,
        WidgetAdded = 21,
        WidgetRemoved = 22,
        FieldValueChanged = 23,
        FieldChanged = 24,
        SignatureFieldAdded = 25,
        SignatureAdded = 26,
        SignatureRemoved = 27,
        SignatureChanged = 28,
        EmbeddedFiles = 29,
        Templates = 30,
        AppearanceChanged = 31,     ///< A widget's look, or its place, without a change of its value.
        TimeStampAdded = 32,        ///< A document time stamp, which is always allowed.
        NotJudged = 33,             ///< A part that the comparison does not judge: outline entries, threads, tags, XMP.
        AnnotationsReordered = 34,  ///< The order of a page's annotations, which decides which one lies on top.
        ObjectRedefined = 35,       ///< A signed object freed or defined anew under another generation, or an
                                    ///< entry whose body is headed by another object's number.
        UnplacedObjects = 36,       ///< Objects after the last revision, which readers that repair would take.
        Outline = 37,               ///< The actions of the outline's items.
        Xfa = 38,                   ///< The template or configuration of an XFA form.
    };

    static constexpr int32_t kNoPage = -1;

    TStatus status = TStatus::NoChange;
    TReason reason = TReason::Pending;
    int32_t olderPage = kNoPage;
    int32_t newerPage = kNoPage;
    CPdfStringBuffer fieldName;      ///< The nearest partial name of the field, as a user knows it.
    CPdfStringBuffer qualifiedName;  ///< What field locks name.

    /// The status does not count.
    bool SameChange(const CPdfMDResult& other) const
    {
        return reason == other.reason && olderPage == other.olderPage && newerPage == other.newerPage &&
               fieldName == other.fieldName;
    }
};

/// Compares the signed revision (older) with the current document (newer), and keeps what it found until the next
/// run. One validation task uses it at a time; it takes no lock, and the documents load their objects themselves.
class CPdfModificationDetector {
public:
    using TStatus = CPdfMDResult::TStatus;
    using TReason = CPdfMDResult::TReason;

    /// How the objects under a key are read. Signature dictionaries keep their Contents, and references their
    /// DigestValue, as stored.
    enum class TMode : int32_t {
        Plain,
        Signature,
        SignatureContents,
        References,
        Reference,
        DigestValue,
        Perms,
        Data,  ///< The start of a reference's "Data" check: the catalog is compared there even when it was before.
    };

    /// More changes than this end the run with StackOverflow.
    static constexpr size_t kMaxResults = 100;

    /// Nesting of compared values beyond this ends the run with StackOverflow, well before the thread's stack ends.
    static constexpr uint32_t kMaxDepth = 200;

    /// A form with more fields than this ends the run with StackOverflow.
    static constexpr size_t kMaxFields = 1 << 16;

    /// A page reached deeper than this, say through a link to the next page, waits until the pages are compared, so
    /// that a chain of links over thousands of pages needs no deeper stack.
    static constexpr uint32_t kPageDeferDepth = 8;

    CPdfModificationDetector() = default;
    CPdfModificationDetector(const CPdfModificationDetector&) = delete;
    CPdfModificationDetector& operator=(const CPdfModificationDetector&) = delete;
    virtual ~CPdfModificationDetector() = default;

    /// Forgets the documents and every result.
    void Reset();

    /// Borrows the documents, the signal and the objects that other runs of one validation read, until the next
    /// Reset. Without those objects each run reads its own.
    void Begin(CPdfDocumentBase& older, CPdfDocumentBase& newer, const IPdfCancellationSignal* signal,
               CPdfComparedObjects* objects = nullptr);

    /// Ends a run: the results stay, the signal is no longer read.
    void End() { m_signal = nullptr; }

    TStatus Status() const { return m_status; }
    std::span<const std::unique_ptr<CPdfMDResult>> Results() const { return {m_results.begin(), m_results.end()}; }

    // Comparisons. Each records what it finds; the errors are those of malformed structures, NoMemory, Canceled and
    // StackOverflow, and leave the results unjudged.

    /// From both catalogs. `forceCatalog` compares them even when they were compared before.
    TPdfError CompareDocuments(bool forceCatalog = false);

    /// Two values, each read from its own document.
    TPdfError CompareValues(const CPdfObject* older, const CPdfObject* newer, TMode mode);

    // Recording and judging.

    /// Records a change, or names a pending one. StackOverflow beyond kMaxResults.
    TPdfError Report(TReason reason);
    /// For a pair of which one side at least is absent: no change when both are, else a pending one.
    TPdfError CompareAbsent(const void* older, const void* newer)
    {
        return older || newer ? Report(TReason::Pending) : TPdfError::None;
    }

    /// Names a pending change; does nothing without one.
    void Label(TReason reason);
    bool HasPendingChange() const { return !m_results.IsEmpty() && m_results.Last()->reason == TReason::Pending; }

    /// Sets the status of each result, and the detector's, by the reference's permissions and locks.
    void Judge(const CPdfSignatureReference& reference);

    /// Adds another run's results, each change once, forbidden when either run forbade it; keeps the worst status.
    TPdfError MergeResults(const CPdfModificationDetector& other);

private:
    struct TPair {
        CPdfObjectIdentifier older;
        CPdfObjectIdentifier newer;
        friend auto operator<=>(const TPair&, const TPair&) = default;
    };

    /// The node of a dictionary that inherits through "Parent", such as a page or a field.
    class CInheritance;
    /// The nodes that pages and fields inherit from, by identifier, on one side: a page tree is loaded once a run.
    using TParentCache = CPdfMap<CPdfObjectIdentifier, CPdfAutoReleasePtr<const CPdfObject>>;
    /// The field above each node of a form's tree, by the Kids that list it, on one side.
    using TFieldParents = CPdfMap<CPdfObjectIdentifier, CPdfObjectIdentifier>;
    /// The node's "Parent", or else the field whose Kids list it; NotFound for neither.
    static TPdfError FieldParent(const CPdfDictionary& node, CPdfObjectIdentifier id, const TFieldParents* adopted,
                                 CPdfObjectIdentifier& parent);
    class CDepth;

    using TDictionaryCompare = TPdfError (CPdfModificationDetector::*)(const CPdfDictionary*, const CPdfDictionary*,
                                                                       TMode);
    using TValueCompare = TPdfError (CPdfModificationDetector::*)(const CPdfObject*, const CPdfObject*, TMode);

    /// The identifier of a reference; none for a direct value.
    static CPdfObjectIdentifier ReferenceOf(const CPdfObject* value);
    /// Whether both documents read the object from one place in the file.
    bool IsStoredAlike(CPdfObjectIdentifier older, CPdfObjectIdentifier newer) const;

    CPdfDocumentBase& Older() const { return *m_older; }
    CPdfDocumentBase& Newer() const { return *m_newer; }

    // Pairs of references already compared in this run, which also stops cycles. A pair compared only in part, or
    // under an annotation's or a field's allowance, counts only for comparisons of that kind: an object that a page
    // also reaches is compared again by the page's rule.
    class CPartial;
    bool AlreadyCompared(const CPdfObject* older, const CPdfObject* newer) const;
    TPdfError MarkCompared(const CPdfObject* older, const CPdfObject* newer);
    bool AlreadyCompared(CPdfObjectIdentifier older, CPdfObjectIdentifier newer) const;
    TPdfError MarkCompared(CPdfObjectIdentifier older, CPdfObjectIdentifier newer);

    /// The reader of a loaded object: its own, or one that the validation's objects lend.
    struct TLoaded {
        std::unique_ptr<CPdfIndirectObject> owned;
        const CPdfIndirectObject* reader = nullptr;
    };

    /// Loads a reference, or lends a direct value, as the mode reads it. Null stays null.
    TPdfError Load(CPdfDocumentBase& document, const CPdfObject* value, TMode mode, TLoaded& holder,
                   const CPdfObject*& result) const;
    /// Without a mode, as a plain indirect object: a page-tree node, say, with all its strings decrypted.
    TPdfError LoadObject(CPdfDocumentBase& document, CPdfObjectIdentifier id, std::optional<TMode> mode,
                         TLoaded& holder) const;

    /// Two entries loaded as the mode reads them, each null when absent, unreadable or not of the wanted kind.
    /// `isNew` is false for a pair of references compared before, which is not compared again.
    template <typename T>
    struct TResolvedPair {
        TLoaded olderHolder;
        TLoaded newerHolder;
        const T* older = nullptr;
        const T* newer = nullptr;
        bool isNew = false;
    };
    using TValuePair = TResolvedPair<CPdfObject>;
    using TDictionaryPair = TResolvedPair<CPdfDictionary>;
    TPdfError ResolveValues(const CPdfObject* older, const CPdfObject* newer, TMode mode, TValuePair& pair);
    TPdfError ResolvePair(const CPdfObject* older, const CPdfObject* newer, TMode mode, TDictionaryPair& pair);

    // Generic comparisons.
    TPdfError CompareLoaded(const CPdfObject& older, const CPdfObject& newer, const CPdfIndirectObject* olderReader,
                            const CPdfIndirectObject* newerReader, TMode mode);
    TPdfError CompareDictionaries(const CPdfDictionary* older, const CPdfDictionary* newer, TMode mode);
    TPdfError CompareEntries(const CPdfDictionary& older, const CPdfDictionary& newer, TMode mode);
    TPdfError CompareObjectReferences(const CPdfDictionary& older, const CPdfDictionary& newer, TMode mode);
    TPdfError CompareArrays(const CPdfArray* older, const CPdfArray* newer, TMode mode);
    TPdfError CompareStreams(const CPdfIndirectObject& older, const CPdfIndirectObject& newer, TMode mode);
    TPdfError CompareKeys(const CPdfDictionary* older, const CPdfDictionary* newer,
                          std::span<const std::string_view> keys, TMode mode);
    TPdfError CompareSubDictionaryKeys(const CPdfDictionary& older, const CPdfDictionary& newer, std::string_view key,
                                       std::span<const std::string_view> keys, TMode mode);
    TPdfError CompareEntry(const CPdfDictionary& older, const CPdfDictionary& newer, std::string_view key,
                           TDictionaryCompare compare, TMode mode);
    TPdfError CompareInherited(CInheritance& older, CInheritance& newer, std::string_view key, TValueCompare compare,
                               TMode mode);
    TPdfError CompareInheritedEntry(CInheritance& older, CInheritance& newer, std::string_view key,
                                    TDictionaryCompare compare, TMode mode);
    TPdfError CompareNameTree(const CPdfDictionary* older, const CPdfDictionary* newer, TMode mode);

    // The document and its pages.
    /// AccessDenied for a document without a catalog.
    static TPdfError LoadCatalog(CPdfDocumentBase& document, CPdfResolver& resolver, CPdfObjectIdentifier& id,
                                 const CPdfDictionary*& catalog);
    TPdfError CompareCatalogs(const CPdfDictionary& older, const CPdfDictionary& newer);
    TPdfError CompareAdditionalActions(const CPdfDictionary* older, const CPdfDictionary* newer, TMode mode);
    TPdfError CompareAction(const CPdfDictionary* older, const CPdfDictionary* newer, TMode mode);
    TPdfError CollectOutline(CPdfDocumentBase& document, const CPdfDictionary* root,
                             CPdfVector<CPdfObjectIdentifier>& items) const;
    /// The metadata packets, but for the dates, instance and producer that saves refresh.
    TPdfError CompareMetadata(const CPdfObject* older, const CPdfObject* newer);
    TPdfError CompareOutlines(const CPdfDictionary* older, const CPdfDictionary* newer, TMode mode);
    TPdfError ComparePerms(const CPdfDictionary* older, const CPdfDictionary* newer, TMode mode);
    TPdfError CompareNames(const CPdfDictionary* older, const CPdfDictionary* newer, TMode mode);
    /// The pages in order, and the nodes above them but the root.
    TPdfError CollectPages(CPdfDocumentBase& document, const CPdfDictionary& root,
                           CPdfVector<CPdfObjectIdentifier>& pages, CPdfVector<CPdfObjectIdentifier>& nodes) const;
    TPdfError ComparePageTreeNodes(const CPdfDictionary& older, const CPdfDictionary& newer,
                                   std::span<const CPdfObjectIdentifier> olderNodes,
                                   std::span<const CPdfObjectIdentifier> newerNodes);
    TPdfError LoadPage(CPdfDocumentBase& document, CPdfObjectIdentifier id, TLoaded& holder,
                       const CPdfDictionary*& page) const;
    TPdfError ComparePageList(const CPdfDictionary* older, const CPdfDictionary* newer, TMode mode);
    TPdfError CheckTemplatePage(CPdfName name, CPdfObjectIdentifier newerPage, const CPdfDictionary& newer, TMode mode);
    TPdfError FindTemplate(CPdfName name, std::unique_ptr<CPdfIndirectObject>& page) const;
    TPdfError ComparePage(const CPdfDictionary* older, const CPdfDictionary* newer, TMode mode);
    bool DefersPage(const CPdfObject& older, const CPdfObject& newer) const;
    TPdfError CompareDeferredPages();

    // What the updates do below the objects: frees, other generations, objects after the last revision.
    TPdfError CompareRevisions();
    TPdfError CompareGenerations();
    TPdfError FindFreedObjects(CPdfFile& file, std::optional<CPdfVector<uint64_t>>& placed);
    TPdfError ReadObjectStreamHeader(uint32_t number, CPdfVector<uint32_t>& members) const;
    TPdfError CompareObjectStreams(std::span<const CPdfXRefs::TEntry> entries);
    TPdfError FindUnplacedObjects(CPdfFile& file, const std::optional<CPdfVector<uint64_t>>& sections);

    // Annotations and form fields.
    struct TAnnotation;
    TPdfError CompareAnnots(const CPdfDictionary& older, const CPdfDictionary& newer, TMode mode);
    TPdfError CompareAnnotationLists(const CPdfArray* older, const CPdfArray* newer, TMode mode);
    TPdfError LoadAnnotation(CPdfDocumentBase& document, CPdfObjectIdentifier id, TAnnotation& annotation);
    TPdfError SetFieldName(CPdfDocumentBase& document, const CPdfDictionary& widget, CPdfObjectIdentifier id);
    TPdfError CompareAnnotation(const CPdfDictionary& older, const CPdfDictionary& newer, TMode mode);
    TPdfError CompareWidget(const CPdfDictionary& older, const CPdfDictionary& newer, CPdfObjectIdentifier id,
                            TMode mode);
    /// By identifier for references: a widget's page and a field's parent are compared where they are judged.
    TPdfError CompareReferences(const CPdfObject* older, const CPdfObject* newer, TMode mode);
    TPdfError CompareFieldNodes(const CPdfDictionary& older, const CPdfDictionary& newer, CPdfObjectIdentifier id,
                                const TFieldParents* olderAdopted, const TFieldParents* newerAdopted, bool signature,
                                TMode mode);
    TPdfError CompareKids(const CPdfDictionary& older, const CPdfDictionary& newer);
    TPdfError CompareSignatureFlags(const CPdfObject* older, const CPdfObject* newer, TMode mode);
    /// Whether the lock of a signature field that the signed revision left unsigned, and that holds a value now,
    /// names the field of this fully qualified name: the read-only flag that signing sets on the fields its lock
    /// names is part of that signing.
    TPdfError IsLockedBySigning(std::u16string_view name, bool& locked);
    /// Flags that may only gain those of `gained`; absent flags are none.
    TPdfError CompareFlags(const CPdfObject* older, const CPdfObject* newer, int32_t gained);
    TPdfError CompareLook(CInheritance& olderField, CInheritance& newerField, const CPdfDictionary& older,
                          const CPdfDictionary& newer, TMode mode, bool valueChanged);
    /// A sound value that verifies over its ranges, which a field added or filled since the signed revision shows:
    /// where the value's Contents lie, the node that holds it, and the result that counts it as signing that field.
    struct TSigning {
        uint64_t contents = 0;  ///< 0 for no sound value.
        CPdfObjectIdentifier field;
        size_t result = 0;
        TReason unsignedReason = TReason::WidgetAdded;  ///< What the result is where the value signs no field.
    };
    TPdfError AddedFieldReason(CPdfDocumentBase& document, const CPdfDictionary& field, CPdfObjectIdentifier id,
                               TReason& reason, TSigning& signing);
    /// Keeps the signing for the result just reported, which is `unsignedReason` if the value turns out to sign no
    /// field.
    TPdfError Claim(TSigning signing, TReason unsignedReason);
    /// One value signs one field: a value that several fields show signs none of them.
    void SettleSignings();
    /// What a later update changed of a field since the revision that its value signs.
    TPdfError CompareSinceSigning(CPdfObjectIdentifier id, uint64_t signedSize);
    /// Visits each node of the form's tree once, depth first: visit(id, node, parent id).
    template <typename Visit>
    TPdfError WalkFields(CPdfDocumentBase& document, const CPdfDictionary* form, Visit&& visit) const;
    TPdfError CollectBareFields(CPdfDocumentBase& document, const CPdfDictionary* form,
                                const CPdfSet<CPdfObjectIdentifier>& onPages, CPdfVector<CPdfObjectIdentifier>& fields,
                                CPdfSet<CPdfObjectIdentifier>& nodes) const;
    /// The form's parents of one side, read from its catalog once a run.
    TPdfError AdoptedParents(CPdfDocumentBase& document, const TFieldParents*& parents);
    TPdfError CompareFormFields(const CPdfDictionary* older, const CPdfDictionary* newer, TMode mode);
    TPdfError CompareFormDefaults(const CPdfDictionary& older, const CPdfDictionary& newer, TMode mode);
    TPdfError CompareFormResources(const CPdfDictionary& older, const CPdfDictionary& newer, TMode mode);
    /// The fonts that the signed revision's widgets are drawn in where a viewer draws them from their defaults.
    TPdfError CollectDefaultFonts(const CPdfDictionary& form, bool regenerated, CPdfSet<CPdfAsciiStringBuffer>& fonts);

    CPdfDocumentBase* m_older = nullptr;
    CPdfDocumentBase* m_newer = nullptr;
    const IPdfCancellationSignal* m_signal = nullptr;
    CPdfComparedObjects* m_objects = nullptr;
    CPdfSet<TPair> m_compared;
    CPdfSet<TPair> m_partlyCompared;
    bool m_partial = false;  ///< While comparing in part, or under an annotation's or a field's allowance.
    TStatus m_status = TStatus::NotJudged;
    CPdfVector<std::unique_ptr<CPdfMDResult>> m_results;
    int32_t m_olderPage = CPdfMDResult::kNoPage;
    int32_t m_newerPage = CPdfMDResult::kNoPage;
    CPdfStringBuffer m_fieldName;
    CPdfStringBuffer m_qualifiedName;
    bool m_positioned = true;  ///< False while an annotation without area is compared.
    uint32_t m_depth = 0;
    bool m_comparesDocuments = false;
    CPdfVector<TPair> m_deferredPages;
    TParentCache m_olderParents;
    TParentCache m_newerParents;
    CPdfSet<CPdfObjectIdentifier> m_olderWidgets;  ///< The annotations that the pages list, on each side.
    CPdfSet<CPdfObjectIdentifier> m_newerWidgets;
    std::optional<TFieldParents> m_olderFieldParents;
    std::optional<TFieldParents> m_newerFieldParents;
    CPdfXRefSections m_sections;  ///< The update sections read for the revisions that signed new fields.
    CPdfVector<TSigning> m_signings;
    bool m_sinceSigning = false;  ///< While comparing a field with the revision that its value signs.
    std::optional<CPdfVector<TPdfFieldLock>> m_signingLocks;  ///< Those of IsLockedBySigning, read once a run.
};
