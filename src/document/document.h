#pragma once

#include "document/document_base.h"
#include "document/document_parts.h"
#include "document/observers.h"
#include "fonts/cmap/cmap.h"

#include <mutex>
#include <optional>

class CPdfAction;
class CPdfActionResetForm;
class CPdfCatalog;
class CPdfColorSpace;
class CPdfDocumentFonts;
class CPdfDocumentInfo;
class CPdfEditableFontSet;
class CPdfEvent;
class CPdfEventHandler;
class CPdfFileSpecification;
class CPdfForm;
class CPdfFormField;
class CPdfLayoutFont;
class CPdfNamedDestinations;
class CPdfNameDictionary;
class CPdfOptionalContent;
class CPdfOutline;
class CPdfPage;
class CPdfPageAncestors;
class CPdfPageLabels;
class CPdfPageMap;
class CPdfPageModificationsDispatcher;
class CPdfSystemFontLocator;
class CPdfXObjectCache;
class IPdfXfaForm;
enum class TPdfKeepCopy;
enum class TPdfPageLabelStyle : int32_t;
enum class TPdfPermissionMask : int64_t;

class CPdfDocument;
class CPdfICCProfile;
class CPdfICCProfilesCache;
class CPdfSignature;

/// The time at which a signer's certificate must have been good: when it signed, when a verified time stamp says it
/// signed, or now.
enum class TPdfSignatureValidationTime : uint32_t { Signing = 0, SecureSigning = 1, Current = 2 };
using CPdfDocumentPtr = CPdfAutoReleasePtr<CPdfDocument>;

/// Which label range takes new pages that are inserted exactly where one range ends and the next begins.
enum class TPdfLabelsOfNewPages { FollowingRange, EndingRange };

/// A PDF document: the object store, and the parts that live in memory above it (catalog, pages, labels and so on).
///
/// A document that needs a password opens without its parts, and loads them in Authenticate. Until then it has no
/// pages, and what needs a part answers Unexpected (AccessDenied for the catalog and for page objects).
class CPdfDocument final : public CPdfDocumentBase {
public:
    /// The end is exclusive.
    struct PageRange {
        uint32_t startPage = 0;
        uint32_t endPage = 0;
    };

    struct TOpenOptions {
        uint64_t size = 0;             ///< The bytes that make up the document; 0 for the whole file.
        bool external = true;          ///< False when the file object given is the document's working copy.
        bool makeWorkingCopy = false;  ///< Copy the file into the cache directory and read from there.
        std::span<const TPdfPartKind> parts = PdfDocumentParts();  ///< The kinds of part after the catalog.
        CPdfXRefSections* sections = nullptr;  ///< Cross-reference sections that revisions of the file share.
    };

    enum class TPageLayout : int32_t {
        SinglePage,
        OneColumn,
        TwoColumnLeft,
        TwoColumnRight,
        TwoPageLeft,
        TwoPageRight
    };
    enum class TPageMode : int32_t { UseNone, UseOutlines, UseThumbs, FullScreen, UseOC, UseAttachments };

    /// Reads through a duplicate of the file. NotPdf without a header; a damaged cross-reference is rebuilt.
    static TPdfError Open(CPdfDocumentEnvironment* environment, const CPdfFile& file, const TOpenOptions& options,
                          CPdfDocumentPtr& result);

    /// A working copy that an earlier run left is read in place of the path, because the update file belongs to it.
    static TPdfError Open(CPdfDocumentEnvironment& environment, std::u16string_view path, const TOpenOptions& options,
                          CPdfDocumentPtr& result);
    static TPdfError OpenAsync(CPdfDocumentEnvironment& environment, std::u16string_view path,
                               const TOpenOptions& options, CPdfCancellationSignal* signal,
                               CPdfLoadObjectObserver<CPdfDocument>& observer, CPdfTaskHandlePtr* taskHandle);

    /// A document without pages. Unsupported when the environment names no update file.
    static TPdfError Create(CPdfDocumentEnvironment& environment, CPdfDocumentPtr& result);

    /// The bare object, for CopyFrom. Its parts will be of these kinds.
    static TPdfError CreateInstance(CPdfDocumentEnvironment* environment, CPdfDocumentPtr& result,
                                    std::span<const TPdfPartKind> parts = PdfDocumentParts());
    CPdfDocument(CPdfDocumentEnvironment* environment, std::span<const TPdfPartKind> parts);

    /// Fills a bare document with what the source's catalog and information dictionary reach, under the same
    /// identifiers, leaving out removed pages and recompressing images. A stream that passes unchanged keeps its data
    /// in the source, which must stay open and unchanged until the copy is saved.
    TPdfError CopyFrom(CPdfDocument& source, const CPdfCompressionOptions& options, IPdfCancellationSignal* signal,
                       IPdfProgressListener* progress);

    /// Releases the file and stops the document's scripts: at once, or with `postEvent` after the scripts' close
    /// event. Closing again does nothing.
    void Close(bool postEvent);

    TPdfError Authenticate(std::u16string_view password) override;
    /// The security handler's permissions, less what the signatures that govern the document forbid.
    TPdfPermissionMask Permissions() const;
    TPdfPermissionMask FullAccessPermissions() const;

    /// The mask less what the certification and the known signatures forbid; the mask itself before the parts are
    /// loaded.
    TPdfPermissionMask RestrictPermissions(TPdfPermissionMask mask) const;

    // Signatures

    /// Whether the signature cache knows a signature.
    bool IsSigned() const;

    /// The signature of a resolved signature dictionary; `formFieldId` is that of the field that holds it, or {0, 0}.
    /// The errors of CPdfSignature::Load, NoMemory.
    TPdfError GetSignature(CPdfObjectIdentifier signatureId, CPdfObjectIdentifier formFieldId,
                           const CPdfDictionary& dictionary, CPdfAutoReleasePtr<CPdfSignature>& signature);

    /// Validates every signature of the signature cache in the background. AccessDenied without an environment,
    /// NoMemory.
    TPdfError ValidateSignaturesAsync(TPdfSignatureValidationTime mode, bool checkRevocations,
                                      CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                                      CPdfTaskHandlePtr* taskHandle);

    /// The observer is not owned. Answers the previous one.
    IPdfDocumentObserver* SetObserver(IPdfDocumentObserver* observer) { return m_observer.exchange(observer); }
    IPdfDocumentObserver* Observer() const { return m_observer; }

    // Parts

    /// The part of that type: null until the parts are loaded, and for a type that no kind of the document makes.
    template <typename T>
    T* Part() const
    {
        for (const auto& [key, part] : m_parts)
            if (key == &kPdfPartKey<T>)
                return static_cast<T*>(part.Ptr());
        return nullptr;
    }

    TPdfError GetCatalogObject(CPdfAutoReleasePtr<CPdfCatalog>& catalog) const;

    /// The catalog's dictionary: a deep copy to change, or at no cost a snapshot to read.
    TPdfError GetCatalog(CPdfDictionaryPtr& catalog) const;
    TPdfError GetCatalog(CPdfAutoReleasePtr<const CPdfDictionary>& catalog) const;

    /// AccessDenied until the parts are loaded.
    TPdfError GetDocumentInfo(CPdfAutoReleasePtr<CPdfDocumentInfo>& info) const;

    /// Unexpected until the parts are loaded.
    TPdfError GetNameDictionary(CPdfAutoReleasePtr<CPdfNameDictionary>& names) const;
    TPdfError GetOptionalContent(CPdfAutoReleasePtr<CPdfOptionalContent>& content) const;

    /// The layers that are hidden now. Leaves the set alone when the document has none.
    TPdfError GetHiddenOCGroupIds(CPdfSet<CPdfObjectIdentifier>& ids) const;

    /// Null until the parts are loaded.
    CPdfOutline* Outline() const;
    CPdfPageModificationsDispatcher* PageModifications() const;

    /// The interactive form, which every document has once its parts are loaded; null until then.
    CPdfForm* Form() const;

    /// A copy of the form's default resources, from the form that the parts hold once they are loaded, and from the
    /// file before; null when there are none, or none that can be read.
    TPdfError GetFormResources(CPdfDictionaryPtr& resources);

    /// Takes the widgets, which flattening has drawn into their pages for good, off the form's fields; see
    /// CPdfForm::RemoveWidgets.
    TPdfError RemoveFlattenedWidgets(std::span<const CPdfObjectIdentifier> widgets);

    /// Queues the reset of the fields that the action selects. Unexpected until the parts are loaded.
    TPdfError ResetForm(const CPdfActionResetForm& action);

    /// Unexpected without an environment.
    TPdfError GetXObjectCache(CPdfAutoReleasePtr<CPdfXObjectCache>& cache) const;

    /// The fonts that the pages share.
    CPdfDocumentFonts& Fonts() const { return *m_fonts; }

    /// NotFound when the catalog names none, Unexpected for an unknown name.
    TPdfError GetPageLayout(TPageLayout& layout);
    TPdfError GetPageMode(TPageMode& mode);
    bool IsTagged();

    /// The default CMYK profile, which lives as long as the document; or null. The environment is asked once.
    const CPdfICCProfile* GetCMYKTransform();

    /// The colour space of an ICC profile stream. Spaces of one stream share their profile.
    TPdfError CreateICCColorSpace(CPdfObjectIdentifier streamId, std::unique_ptr<CPdfColorSpace>& result);

    /// The named entry of a category; NotFound when there is none. `resources` must be the caller's working copy: the
    /// category, and entries of ExtGState, Font and ColorSpace, are replaced in it by what they refer to.
    TPdfError LoadResource(CPdfDictionary& resources, std::string_view category, std::string_view name,
                           CPdfObjectPtr& object);

    // Fonts for editing

    /// A new, read-only layout font for a font of the resources, which are used as by LoadResource.
    /// InvalidArgument without resources.
    TPdfError GetLayoutFont(CPdfDictionary* resources, std::string_view name, CPdfAutoReleasePtr<CPdfLayoutFont>& font);

    /// The font in which new text is written for a system font, along a line or down a column. Unexpected until the
    /// parts are loaded.
    TPdfError FindOrAddFont(const CPdfSystemFontLocator& locator, CPdfAutoReleasePtr<CPdfLayoutFont>& font,
                            CPdfCMap::TWritingMode mode = CPdfCMap::TWritingMode::Horizontal);

    // Actions, destinations and files

    /// Reads an action dictionary, or a reference to one, with its followers. NotFound without a type, and
    /// InvalidArgument when that is no name; an unknown type gives an action of type Unsupported.
    TPdfError LoadAction(const CPdfObject& value, TPdfKeepCopy keepCopy, CPdfAutoReleasePtr<CPdfAction>& action);

    /// From whatever CPdfDestination::LoadArray reads.
    TPdfError CreateGoToAction(const CPdfObject& destination, CPdfAutoReleasePtr<CPdfAction>& action);
    CPdfNamedDestinations& NamedDestinations() const { return *m_namedDestinations; }

    /// See CPdfFileSpecification::EmbedFile. The caller enters the result into the name dictionary or an annotation.
    TPdfError EmbedFile(std::u16string_view path, std::string_view mimeType, std::u16string_view description,
                        const IPdfCancellationSignal* signal, IPdfProgressListener* progress,
                        CPdfAutoReleasePtr<CPdfFileSpecification>& result);

    // Pages. Counts, identifiers and numbers are those of the last push.

    size_t PageCount() const;
    TPdfError GetPageId(size_t page, CPdfObjectIdentifier& id) const;

    /// NotFound when there is no such page. A text that is no page's label is read as a number from 1.
    TPdfError GetPageNumber(CPdfObjectIdentifier id, size_t& page) const;
    TPdfError GetPageNumber(std::u16string_view label, size_t& page) const;

    /// Every call makes a new page object.
    TPdfError GetPage(CPdfObjectIdentifier id, CPdfAutoReleasePtr<CPdfPage>& page);

    /// Holds a page object whose edits could not be written when its caller let it go. Each save writes it first and,
    /// while it still cannot, fails with that failure and saves nothing. A page that the document no longer has is
    /// let go; so are all when the document closes.
    TPdfError KeepUnwrittenPage(CPdfPage& page);
    TPdfError GetPageAsync(CPdfObjectIdentifier id, CPdfCancellationSignal* signal,
                           CPdfLoadObjectObserver<CPdfPage>& observer, CPdfTaskHandlePtr* taskHandle);

    /// The nodes of the page tree, for looking up what pages inherit.
    CPdfPageAncestors& PageAncestors() const { return *m_pageAncestors; }

    /// Page edits take effect at the next push: first the removals, then the insertions, whose positions count the
    /// pages that remain. Each page inserted at one position goes before the earlier ones. InvalidArgument for a
    /// position beyond the pages. The first form inserts blank pages, and refuses a box that is not finite and a user
    /// unit that is not positive alike; `ids` of the second is empty or names each page.
    TPdfError InsertPages(uint32_t position, uint32_t count, CPdfPoint lowerLeft, CPdfPoint upperRight, double userUnit,
                          TPdfLabelsOfNewPages labels);
    TPdfError InsertPages(uint32_t position, const CPdfDictionary& page, uint32_t count,
                          std::span<const CPdfObjectIdentifier> ids, TPdfLabelsOfNewPages labels);
    TPdfError RemovePages(size_t first, size_t count);

    /// The ranges must ascend without overlap. `result` gets where the pages will be.
    TPdfError MovePages(std::span<const PageRange> ranges, uint32_t dstIndex, PageRange* result);

    /// Turns the view of all pages, and is not saved. Unexpected unless it is a multiple of 90.
    TPdfError SetRotation(int32_t rotation);
    int32_t Rotation() const { return m_rotation; }

    // Page labels. The two edits answer Unsupported until an earlier change to the labels has been pushed.

    TPdfError GetPageLabel(uint32_t page, CPdfStringBuffer& label) const;
    TPdfPageLabelStyle GetPageLabelStyle(uint32_t page) const;
    TPdfError SetPageLabelRange(uint32_t first, uint32_t count, std::u16string_view prefix, uint32_t startNumber,
                                TPdfPageLabelStyle style);
    TPdfError ExtendPrecedingPageLabelRange(uint32_t first, uint32_t count);

    // States. While a script runs, these are queued behind it; a plain push is left to the end of the scripts.

    TPdfError PushState(const CPdfDictionary* userData = nullptr, TPdfUndo undo = TPdfUndo::Enabled) override;
    TPdfError Undo(CPdfDictionaryPtr* userData = nullptr) override;
    TPdfError RollBackState(int32_t stateId) override;

    /// Takes the editing focus from whatever holds it.
    TPdfError ClearFocus();

    /// Rewrites the file without unreachable objects, encrypted as before. The first form continues on the new file.
    TPdfError SaveOptimizedAsync(std::u16string_view path, const CPdfCompressionOptions& options,
                                 bool decodeContentStreams, CPdfCancellationSignal* signal,
                                 CPdfAsyncTaskObserver* observer, CPdfTaskHandlePtr* taskHandle);
    TPdfError SaveOptimizedCopyAsync(std::u16string_view path, const CPdfCompressionOptions& options,
                                     bool decodeContentStreams, CPdfCancellationSignal* signal,
                                     CPdfAsyncTaskObserver* observer, CPdfTaskHandlePtr* taskHandle);

    // Text recognition

    /// Recognises the text of the pages that hold none, in the background, and puts it on them as invisible text:
    /// of the pages in the set, or of all for null. Changes not yet pushed become a state of their own first, and the
    /// run becomes one undo step after it; one that fails or is cancelled leaves the document as that state has it.
    /// The languages are the recogniser's names, such as "eng". AccessDenied without an update file or environment;
    /// InUse while a script event keeps the changes from being pushed.
    TPdfError RecognizeTextAsync(const CPdfStringArray<char16_t>& languages, const CPdfSet<CPdfObjectIdentifier>* pages,
                                 CPdfCancellationSignal* signal, CPdfAsyncTaskObserver* observer,
                                 CPdfTaskHandlePtr* taskHandle);

    // Scripts. These belong to the thread that owns the document.

    /// Queues the event; without a script handler it completes at once. AccessDenied for an interactive event while
    /// interactive features are off. Other failures, apart from fatal ones, go to the event.
    TPdfError Post(CPdfEvent& event);
    /// The script that runs ends at its next step and reaches the application no more; no later event runs.
    void StopScripts();
    void PauseScripts();
    void ResumeScripts();
    bool ProcessingScript() const;
    bool IsEventQueueEmpty() const;
    /// False when the script handler or the XFA form says that the form's saved state no longer agrees.
    bool CanSaveWritableForm() const;
    /// Whether a save writes the form's XFA alone: the catalog asks readers to draw the pages from the XFA, so the
    /// pages themselves are kept as they were saved.
    bool SavesXfaAlone();
    /// Refuses whatever such a save would drop, unless the XFA form writes it.
    TPdfError RefuseEditBesideXfa(std::string_view lost) override;
    /// Refuses a value of the field that such a save would drop: one that the XFA form does not carry into its data.
    /// Where the pages are the fields' own, a value that no XFA form takes waits for the next pushed state, which takes
    /// it into the XFA's data without running a script, or, where the data cannot take it, drops the XFA. A value set
    /// before the script handler has made its XFA form waits for that form, which takes it as it is made.
    TPdfError RefuseValueBesideXfa(CPdfFormField& field);
    /// The fields whose values wait for an XFA form to take them, for the form that is being made. Those whose values
    /// it then leaves outside its data drop the XFA with the next pushed state. Safe to call from the thread of the
    /// script handler's work.
    TPdfError FieldsBeyondXfa(CPdfVector<CPdfAutoReleasePtr<CPdfFormField>>& fields);
    bool HoldsValueBeyondXfa(CPdfObjectIdentifier field) const;
    /// The XFA form that a save writes back, not owned. The form is set once it is whole: the thread of the script
    /// handler's work makes it, and any thread may then ask for it.
    void SetXfaForm(IPdfXfaForm* form) { m_xfaForm.store(form, std::memory_order_release); }
    IPdfXfaForm* XfaForm() const { return m_xfaForm.load(std::memory_order_acquire); }
    /// Detaches the form when it is the one set.
    void DetachXfaForm(IPdfXfaForm* form) { m_xfaForm.compare_exchange_strong(form, nullptr); }

    bool InteractiveFeaturesEnabled() const { return m_interactive; }
    void DisableIntractiveFeatures() { m_interactive = false; }
    void EnbleInteractiveFeatures() { m_interactive = true; }

private:
    class OpenDocumentTask;

    ~CPdfDocument() override;

    TPdfError InitEmpty();
    /// Before a state is pushed: the new values that no XFA form took go into its data, or the XFA goes.
    TPdfError TakeValuesIntoXfa();
    TPdfError CreateCaches();
    TPdfError CreateParts(CPdfObjectIdentifier catalogId);
    TPdfError AddPart(const void* key, CPdfSerializable& part);
    TPdfError LoadStructure(CPdfObjectIdentifier catalogId);
    TPdfError AdoptCatalogVersion();
    TPdfError FinishOpening();
    TPdfError PostOpenEvent();
    TPdfError StampCreation();
    TPdfError StampChanges();

    TPdfError PrepareSave(CPdfSet<CPdfObjectIdentifier>& ids) override;
    TPdfError WriteUnwrittenPages();
    TPdfError OnSaveCompleted(TPdfError result) override;
    void InvalidateCaches() override;
    void OnObjectReplaced(CPdfObjectIdentifier id) override;
    TPdfError OnStateMoved() override;
    void OnUIModificationsDisabled() override;
    void OnUIModificationsEnabled() override;

    struct TPart {
        const void* key = nullptr;
        CPdfAutoReleasePtr<CPdfSerializable> part;
    };

    // The catalog, then a part of each kind, in order. Each is added once, under the object lock.
    const std::span<const TPdfPartKind> m_partKinds;
    CPdfVector<TPart> m_parts;
    TPdfError m_structureResult = TPdfError::None;

    CPdfAutoReleasePtr<CPdfXObjectCache> m_xobjectCache;
    std::unique_ptr<CPdfDocumentFonts> m_fonts;
    std::unique_ptr<CPdfPageAncestors> m_pageAncestors;
    std::unique_ptr<CPdfNamedDestinations> m_namedDestinations;
    std::unique_ptr<CPdfICCProfilesCache> m_iccProfiles;
    std::optional<CPdfAutoReleasePtr<CPdfICCProfile>> m_cmykTransform;  ///< None until it is first asked for.

    CPdfAutoReleasePtr<CPdfEventHandler> m_eventHandler;
    std::atomic<IPdfXfaForm*> m_xfaForm = nullptr;
    /// The fields whose new values no XFA form took. Guarded: the script handler's work reads it as it makes the form.
    CPdfSet<CPdfObjectIdentifier> m_valuesBeyondXfa;
    mutable std::mutex m_valuesBeyondXfaMutex;
    /// Each holds the document: they go at the latest when it closes.
    CPdfVector<CPdfAutoReleasePtr<CPdfPage>> m_unwrittenPages;
    std::mutex m_unwrittenPagesMutex;
    std::atomic<IPdfDocumentObserver*> m_observer = nullptr;
    std::atomic<int32_t> m_rotation = 0;
    bool m_interactive = true;
};
