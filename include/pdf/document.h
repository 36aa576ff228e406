#pragma once

#include "pdf/document_events.h"
#include "pdf/environment.h"
#include "pdf/permissions.h"
#include "pdf/script_events.h"
#include "pdf/signature.h"
#include "pdf/task.h"

#include <span>

class CPdfDocument;
class CPdfDocumentObserverImpl;
class CPdfFile;

namespace PDF {

class Action;
class Bitmap;
class DocumentInfo;
class FileSpecification;
class Form;
class FormContentLayout;
class NameDictionary;
class OptionalContent;
class Outline;
class SecurityHandler;

enum class PageLayoutMode : std::int32_t {
    SinglePage,
    OneColumn,
    TwoColumnLeft,
    TwoColumnRight,
    TwoPageLeft,
    TwoPageRight
};
enum class PageMode : std::int32_t { UseNone, UseOutlines, UseThumbs, FullScreen, UseOC, UseAttachments };

enum class PageLabelStyle : std::int32_t {
    Undefined = 0,
    Decimal = 'D',
    UppercaseRoman = 'R',
    LowercaseRoman = 'r',
    UppercaseLetter = 'A',
    LowercaseLetter = 'a',
};

/// An open PDF document.
///
/// Edits gather until PushState makes them one step, which can be undone and survives a crash. They throw AccessDenied
/// when the environment has no cache directory, and InUse while a save is writing. Once Close has let go of the file,
/// every call that needs the document throws Unexpected with the message "the document is closed".
class PDF_API Document : public Object, public std::enable_shared_from_this<Document> {
public:
    // Lifetime

    /// Reads the file in place, repairing it if need be. Throws NotPdf for a file that is none, NotFound when no
    /// catalog can be found even in a repaired file, Unexpected when its trailer or its encryption cannot be used, and
    /// AccessDenied when it cannot be read. The message names the file, and the system's reason where there is one.
    /// Without an environment the document can only be read, by one thread, and has no system fonts.
    static std::shared_ptr<Document> Open(const std::filesystem::path& path,
                                          const std::shared_ptr<DocumentEnvironment>& environment);

    /// The same on a pool thread. A file that is not local is first copied into the cache directory.
    static Task<std::shared_ptr<Document>> OpenAsync(const std::filesystem::path& path,
                                                     const std::shared_ptr<DocumentEnvironment>& environment,
                                                     std::stop_token cancellationToken = {});

    /// A document without pages. Throws Unsupported when the environment has no cache directory.
    static std::shared_ptr<Document> Create(const std::shared_ptr<DocumentEnvironment>& environment);

    /// Lets go of the file and drops unsaved changes, and stops the document's scripts. With `postEvent` that waits its
    /// turn behind the queued script events and the close scripts. The drawings of its pages stop at once, as their
    /// tokens would stop them.
    void Close(bool postEvent);

    ~Document();
    void Dispose() noexcept;

    // Passwords and rights

    /// Whether the empty password fails. If so, the document has no pages until SetPassword succeeds.
    /// The answer stays true afterwards.
    bool RequiresPassword() const;

    /// Takes the user or the owner password. Throws AccessDenied for a wrong one.
    void SetPassword(std::u16string_view password);

    /// The password that was accepted, or the empty text.
    std::u16string Password() const;

    /// What the given password allows; what the owner's would; and what is allowed at this moment, which is at most
    /// ReadOnly while modifications are disabled.
    PDF::Permissions Permissions() const;
    PDF::Permissions FullAccessPermissions() const;
    PDF::Permissions EffectivePermissions() const;

    /// Counted: each call of the first needs one of the second. A running save disables modifications too.
    void DisableModifications();
    void EnableModifications();

    // Properties. Those that answer a bool answer false after Dispose.

    std::shared_ptr<DocumentEnvironment> Environment() const { return mEnvironment; }

    /// Such as "1.7".
    std::u16string Version() const;
    std::int64_t OriginalFileSize() const;

    /// How the document wants to be shown, if it says.
    std::optional<PageLayoutMode> PageLayout() const;
    std::optional<PDF::PageMode> PageMode() const;

    /// Whether it differs from what was last opened or saved.
    bool IsModified() const;
    bool IsTagged() const;
    bool HasAnyIdsMarkedAsQuickSign() const;

    // Signatures

    /// Whether the document has a signature that loaded; false after Dispose.
    bool IsSigned() const;
    /// In signing order, the earliest first.
    std::vector<std::shared_ptr<Signature>> Signatures() const;
    /// NotSigned without signatures, Invalid when one is; else the earliest that is not validated or not trusted
    /// decides, and Valid when all are.
    SignatureStatus SignaturesStatus() const;
    /// Validates every signature in the background, the latest first, as Signature::ValidateAsync does; then
    /// SignaturesChanged is raised. Throws when the validation cannot start (AccessDenied without an environment).
    /// Progress is told on the working thread, continuations run on the context that is current now.
    Task<> ValidateSignaturesAsync(SignatureValidationTime validationTime, bool checkRevocations,
                                   std::stop_token cancellationToken = {}, Progress progress = {});

    /// The layers; null when the document has none, or still needs its password.
    std::shared_ptr<PDF::OptionalContent> OptionalContent();

    // Pages, as of the last PushState

    std::int32_t PageCount() const;

    /// Throws InvalidArgument for a page that the document lacks.
    ObjectId GetPageId(std::int32_t page) const;

    /// Throws NotFound when there is no such page. A text that is no page's label is read as a number from 1.
    std::int32_t GetPageNumber(ObjectId id) const;
    std::int32_t GetPageNumber(std::u16string_view label) const;
    std::optional<std::int32_t> TryGetPageNumber(ObjectId id) const;

    /// Turns the view of all pages by a multiple of 90 degrees. It is not saved.
    std::int32_t Rotation() const;
    void SetRotation(std::int32_t degrees);

    // Page edits. They take effect at PushState. InsertPages and RemovePages throw std::out_of_range for a position or
    // pages that the document lacks, and MovePages throws InvalidArgument; each says which pages.

    /// Inserts blank pages with that media box. Where one label range ends and another begins,
    /// `extendEndingPageLabelsRange` gives them to the first. InvalidArgument for a box that is not finite, or a user
    /// unit that is not a positive number.
    void InsertPages(std::int32_t position, std::int32_t count, const Rect& boundingBox, double userUnit,
                     bool extendEndingPageLabelsRange);
    void InsertPages(std::int32_t position, std::int32_t count, const Rect& boundingBox,
                     bool extendEndingPageLabelsRange);
    void InsertPage(std::int32_t position, const Rect& boundingBox, double userUnit,
                    bool extendEndingPageLabelsRange = true);
    void InsertPage(std::int32_t position, const Rect& boundingBox, bool extendEndingPageLabelsRange = true);

    /// Inserts a page that draws the layout's content, its box as the media box. Throws Unsupported, with nothing
    /// written, unless the layout's matrix is the identity.
    void InsertPage(std::int32_t position, const std::shared_ptr<FormContentLayout>& layout,
                    bool extendEndingPageLabelsRange = true);
    void RemovePages(std::int32_t first, std::int32_t count);

    /// Moves the ranges, which must ascend, in front of the page that is now at `dstIndex`. Answers where they will be.
    PageRange MovePages(std::span<const PageRange> srcRanges, std::int32_t dstIndex);

    // Page labels

    std::u16string GetPageLabel(std::int32_t page) const;
    PageLabelStyle GetPageLabelStyle(std::int32_t page) const;

    /// The label that a range with this prefix and style gives the number.
    static std::u16string GetPageLabel(std::u16string_view prefix, std::int32_t pageNum, PageLabelStyle style);

    /// Both pages belong to the range. These throw Unsupported until an earlier change of the labels has been pushed,
    /// and std::out_of_range for a range that does not begin at a page of the document. SetPageLabelRange throws
    /// InvalidArgument for a `startNum` below 1.
    void SetPageLabelRange(std::int32_t firstPage, std::int32_t lastPage, std::u16string_view prefix,
                           std::int32_t startNum, PageLabelStyle style);
    void ExtendPrecedingPageLabelRange(std::int32_t firstPage, std::int32_t lastPage);

    // Bookmarks, metadata and attachments

    /// Each is made once, keeps the document alive and is disposed with it. None can be used before the password.
    std::shared_ptr<PDF::Outline> Outline();
    std::shared_ptr<PDF::DocumentInfo> DocumentInfo();
    std::shared_ptr<PDF::NameDictionary> NameDictionary();

    /// Copies the file into the document; NameDictionary::SetEmbeddedFile then makes it an attachment. Empty when
    /// cancelled. Throws AccessDenied when the file cannot be read, and Unsupported for 256 MiB or more.
    std::shared_ptr<FileSpecification> EmbedFile(const std::filesystem::path& path,
                                                 std::stop_token cancellationToken = {}, Progress progress = {});

    /// Writes the data beside `path`, moves it there once complete and gives it the attachment's modification time:
    /// a failure or a cancellation leaves what was at `path` as it was. A device or a pipe gets the data directly.
    /// Throws InvalidArgument for a file that is not embedded, AccessDenied when a document has the target open,
    /// StorageIsFull when the disk is, WriteFailure, and OperationCanceled when it is stopped.
    void ExtractEmbeddedFile(const std::shared_ptr<FileSpecification>& embeddedFile, const std::filesystem::path& path,
                             std::stop_token cancellationToken = {}, Progress progress = {}) const;

    // The interactive form

    /// A new object on each call, over the one form of the document; null after Dispose, or before the password.
    /// Throws Unexpected once the document is closed.
    std::shared_ptr<PDF::Form> Form();

    /// Queues the reset of the fields that a reset-form action selects, which then runs with the other script
    /// events. Any other action, and a reset that cannot start, does nothing.
    void ResetForm(const std::shared_ptr<Action>& action);

    // Annotations

    /// Draws annotations into their pages' content and takes them off the pages: with `included` those of `ids`,
    /// without every annotation but those. What the page does not show (hidden, not viewed, or in optional content
    /// that is off), annotations without an appearance, file attachments (whose files they may alone lead to) and
    /// redaction marks (which would look applied while the text under them stays) stay. The change becomes a step at
    /// the next PushState.
    /// Progress and the token count pages, and only where every page is visited: without `included`, or from a
    /// listed annotation that names no page on; a list of annotations that name their pages reports no progress and
    /// runs to its end. A set token ends it early with OperationCanceled; the pages that were done stay flattened.
    void EmbedAnnotations(const std::vector<ObjectId>& ids, bool included, std::stop_token cancellationToken = {},
                          Progress progress = {});

    /// The same on a pool thread; the task ends cancelled whenever the token is set by its end.
    Task<> EmbedAnnotationsAsync(const std::vector<ObjectId>& ids, bool included = true,
                                 std::stop_token cancellationToken = {}, Progress progress = {});

    /// Flattens the annotations that are marked as quick signatures, as the marks stand when it is called.
    Task<> EmbedQuickSignAnnotationsAsync(std::stop_token cancellationToken = {}, Progress progress = {});

    /// Would remove the content under the redaction annotations. The library cannot do that, so this throws
    /// NotImplemented while any page holds one, and changes nothing on that page.
    void ApplyRedactions();

    /// The same on a pool thread; the task fails with NotImplemented where ApplyRedactions throws it.
    Task<> ApplyRedactAsync(Progress progress = {});

    /// The names of the standard icons of an annotation kind ("Text", "FileAttachment", "Sound", "Stamp"), in the
    /// order of their keys; none without an environment. Throws InvalidArgument for a kind that is not ASCII.
    std::vector<std::string> GetAnnotationIconNames(const std::string& category) const;

    /// The standard icon as large as it fits into a new bitmap of this size, at its top left corner and keeping its
    /// proportions, over transparent pixels; its coloured parts take the colour. A name that the kind does not have
    /// gives the kind's default icon, and a kind without icons a stand-in. Throws Unsupported without an environment,
    /// InvalidArgument for a name that is not ASCII.
    std::shared_ptr<Bitmap> GetAnnotationIcon(const std::string& category, const std::string& name, const Rgb& color,
                                              std::int32_t maxWidth, std::int32_t maxHeight) const;

    // States

    /// Commits the edits since the last state as one step. `userData` comes back with StateRestored.
    /// With `disableUndo`, neither this step nor any before it can be undone.
    /// While a script event runs (IsProcessingScript, as when the thread's RunLoop has yet to run the queued events)
    /// it pushes nothing and returns: the edits wait for the state that the queue pushes once its events have run.
    /// With `disableUndo` the push itself waits for them; with `userData` it throws Unsupported.
    void PushState(const std::shared_ptr<Dictionary>& userData = {}, bool disableUndo = false);
    void PushState(bool disableUndo) { PushState({}, disableUndo); }

    /// Whether Undo and Redo would move now: false while a script event runs, as they throw InUse then.
    bool CanUndo() const;
    bool CanRedo() const;

    /// Each raises StateRestored. They throw StackUndeflow and StackOverflow when there is no step, and InUse, saying
    /// so, while a script event runs (IsProcessingScript; until the thread's RunLoop has run the queued events), whose
    /// changes become a step only at its end.
    void Undo();
    void Redo();

    /// 0 before the first step.
    std::int32_t CurrentStateId() const;

    /// Undoes steps until that state is the current one; they cannot be redone. Throws InUse as Undo does.
    void RollBackState(std::int32_t stateId);

    /// Drops the edits since the last state.
    void RestoreLastStableState();

    // Saving. Every save but SaveRevision first pushes a state. Apart from SaveCopy and SaveRevision, a save writes
    // beside its target, which it replaces only when the new file is complete: a save that fails or is cancelled
    // leaves the target as it was.
    // While a save that resets the undo steps runs, and until OnSaveSuccess or OnSaveFailure where the application
    // settles saves, PushState, Undo, Redo and edits that write objects at once throw InUse; inserted, removed and
    // moved pages, the outline and the information wait in memory for the next push. An asynchronous save that starts
    // while a script event runs waits for its end, and so writes what the script changed; Save throws InUse then.

    /// Appends the changes to the bytes of the opened file, or with a handler writes a new file encrypted by it.
    /// The document belongs to `path` afterwards. Throws AccessDenied without a cache directory.
    void Save(const std::filesystem::path& path, const std::shared_ptr<SecurityHandler>& securityHandler = {});
    Task<> SaveAsync(const std::filesystem::path& path, bool resetUndoStack, std::stop_token cancellationToken = {},
                     Progress progress = {});
    Task<> SaveAsync(const std::filesystem::path& path, const std::shared_ptr<SecurityHandler>& securityHandler,
                     std::stop_token cancellationToken = {}, Progress progress = {});

    /// Writes a new file without earlier revisions and unused objects.
    Task<> SaveOptimizedAsync(const std::filesystem::path& path, std::stop_token cancellationToken = {},
                              Progress progress = {});
    Task<> SaveOptimizedAsync(const std::filesystem::path& path, bool decodeContentStreams,
                              const CompressionOptions& compressionOptions, std::stop_token cancellationToken = {},
                              Progress progress = {});

    /// The document stays with its own file, and stays modified.
    Task<> SaveCopyAsync(const std::filesystem::path& path, std::stop_token cancellationToken = {},
                         Progress progress = {});
    Task<> SaveOptimizedCopyAsync(const std::filesystem::path& path, bool decodeContentStreams,
                                  const CompressionOptions& compressionOptions, std::stop_token cancellationToken = {},
                                  Progress progress = {});

    /// These two throw AccessDenied when a document has the target open. SaveCopy writes beside the target and
    /// replaces it once the copy is complete, as the other saves do, and throws OperationCanceled when it is stopped,
    /// and InUse while a script event runs, as Save does. SaveRevision writes straight into the target the first
    /// `size` bytes of the document's file, or all for 0, and uses neither token nor progress.
    void SaveCopy(const std::filesystem::path& path, std::stop_token cancellationToken = {}, Progress progress = {});
    void SaveRevision(const std::filesystem::path& path, std::int64_t size, std::stop_token cancellationToken = {},
                      Progress progress = {});

    /// The application's verdict on a completed asynchronous save, when the environment does not settle it by itself.
    void OnSaveSuccess();
    void OnSaveFailure();

    /// Raises SaveChanges, for one part of the application to ask another. The library does nothing else.
    void RequestSaveChanges() { SaveChanges.Raise(*this); }

    // Text recognition

    /// Recognises the text of the pages that hold none, on a pool thread, and puts it on them as invisible text over
    /// their pictures: of the listed pages, or of every page without a list. The languages are the recogniser's names,
    /// such as u"eng"; without any it takes English. Edits not yet pushed become a step of their own first, and the
    /// whole run becomes the next step, which one Undo removes. A run that fails or is cancelled leaves the document
    /// as that first step has it. Throws AccessDenied without a cache directory, and InUse while a script event keeps
    /// the edits from being pushed; the task fails with Unsupported when the environment has no recogniser, with
    /// NotFound, naming the language and the file looked for, when a language's data is not installed, and
    /// modifications are disabled while it runs.
    Task<> RecognizeTextAsync(std::span<const std::u16string> languages,
                              std::optional<std::span<const ObjectId>> pages = std::nullopt,
                              std::stop_token cancellationToken = {}, Progress progress = {});

    // Interaction and the queue of script events

    /// Takes the editing focus from whatever holds it.
    void ClearFocus();
    bool InteractiveFeaturesEnabled() const;
    void SetInteractiveFeaturesEnabled(bool enabled);
    void PauseScripts();
    void ResumeScripts();
    bool IsProcessingScript() const;
    bool IsEventQueueEmpty() const;
    bool CanSaveWritableForm() const;

    /// Runs console text in the document's scripts once the events before it have run; what it prints and its value,
    /// unless undefined, reach the environment's ConsoleWrite, and so does what stopped it. The task completes once the
    /// text has run: it is canceled when the text was stopped, by the token or at the time limit of its event, and
    /// fails when the text did not run to its end otherwise, such as after a script error or out of memory. With
    /// scripts off it is dropped, and the task succeeds. Throws when it cannot be queued.
    Task<> EvaluateScript(std::u16string_view script, std::u16string_view contentType = u"application/javascript",
                          std::stop_token cancellationToken = {});

    /// Tells the scripts which page, from 0, the user has in view: doc.pageNum answers it.
    void UpdateCurrentPage(std::int32_t page);

    /// Queues the event for the scripts behind the events before it; its Completed tells when it has run, and the task
    /// how: it completes just before, canceled when the scripts were stopped, and failed with the reason when they did
    /// not run to their end, such as on a thread without a RunLoop. Throws AccessDenied while interactive features are
    /// off, and when the event cannot be queued; Completed is then not raised for this post.
    Task<> Post(const std::shared_ptr<Event>& event);

    // Events, raised on the thread that makes the change; for an asynchronous operation, on its context.
    // The last three pass a handler's exception on to the caller, and the others drop it.

    Signal<Document> PagesReloaded;
    Signal<Document, PageRangeEventArgs> PagesInserted;
    Signal<Document, PageRangeIdsEventArgs> PagesRemoved;
    Signal<Document, PageRangeEventArgs> PageLabelsChanged;
    Signal<Document, PagesRestoredEventArgs> PagesRestored;
    Signal<Document> OutlineReloaded;
    Signal<Document, IndexPathEventArgs> OutlineItemChanged;
    Signal<Document, IndexPathEventArgs> OutlineItemDeleted;
    Signal<Document, IndexPathEventArgs> OutlineItemInserted;
    Signal<Document, IndexPathMoveEventArgs> OutlineItemMoved;
    Signal<Document, ErrorOccurredEventArgs> ErrorOccurred;
    /// For "Permissions", "EffectivePermissions" and "DocumentInfo".
    Signal<Document, PropertyChangedEventArgs> PropertyChanged;
    Signal<Document, StateChangeEventArgs> StateRestored;
    Signal<Document> RotationChanged;
    Signal<Document> SaveChanges;
    /// A signature was added, removed or validated.
    Signal<Document> SignaturesChanged;

    /// The library's side.
    Document(std::shared_ptr<DocumentEnvironment> environment, CPdfDocument& document);
    CPdfDocument& PdfDocument() const;

private:
    struct PendingSave {
        std::filesystem::path source;
        std::filesystem::path destination;
    };

    static std::shared_ptr<Document> Wrap(const std::shared_ptr<DocumentEnvironment>& environment, CPdfDocument& engine,
                                          const std::filesystem::path& path);
    void LockFile(const std::filesystem::path& path);
    void UnlockFile();
    Task<> SaveOwnFile(const std::filesystem::path& path, const std::function<Task<>()>& start);

    std::shared_ptr<DocumentEnvironment> mEnvironment;
    std::unique_ptr<CPdfDocumentObserverImpl> m_pObserver;
    std::shared_ptr<CPdfDocument> m_pDocument;
    std::unique_ptr<PDF::Outline> mOutline;
    std::unique_ptr<PDF::DocumentInfo> mDocumentInfo;
    std::unique_ptr<PDF::NameDictionary> mNameDictionary;
    std::unique_ptr<CPdfFile> m_pLockFile;
    std::unique_ptr<PDF::OptionalContent> mOptionalContent;
    std::filesystem::path mPath;
    std::optional<PendingSave> mPendingSave;
    bool mContainsXFA = false;
};

}  // namespace PDF
