// Making annotation objects, and their small state: marks, flags, identifiers and the focus.

#include "annotations/annotation.h"

#include "annotations/free_text_annotation.h"
#include "annotations/icon_annotations.h"
#include "annotations/ink_annotation.h"
#include "annotations/line_annotation.h"
#include "annotations/link_annotation.h"
#include "annotations/popup_annotation.h"
#include "annotations/quadrilaterals.h"
#include "annotations/shape_annotations.h"
#include "annotations/text_markup_annotation.h"
#include "document/document.h"
#include "document/page.h"
#include "save/update.h"

/// Widgets are made by the forms above this folder, which hands them the document's object lock: a widget and its
/// field call each other under one re-entrant lock.
TPdfError PdfCreateWidgetAnnotation(CPdfDocument& document, CPdfObjectIdentifier id, CPdfObjectIdentifier pageId,
                                    CPdfPageModificationsDispatcher* dispatcher,
                                    CPdfAutoReleasePtr<CPdfAnnotation>& result);

namespace {

using TType = CPdfAnnotation::TType;

// One row of the lookup that CreateFromDictionary scans in order. Movie, PrinterMark, TrapNet,
// Watermark and 3D have a name in kSubtypeNames but no row here, so a dictionary with one of those
// subtypes loads as Unsupported.
struct TSubtype {
    std::string_view name;
    TType type;
};

/// The factory's order of comparison.
constexpr TSubtype kSubtypes[] = {
    {"Link", TType::Link},
    {"Highlight", TType::Highlight},
    {"Underline", TType::Underline},
    {"StrikeOut", TType::StrikeOut},
    {"Squiggly", TType::Squiggly},
    {"Popup", TType::Popup},
    {"Line", TType::Line},
    {"Square", TType::Square},
    {"Circle", TType::Circle},
    {"PolyLine", TType::PolyLine},
    {"Polygon", TType::Polygon},
    {"FreeText", TType::FreeText},
    {"Text", TType::Text},
    {"Ink", TType::Ink},
    {"Widget", TType::Widget},
    {"Stamp", TType::Stamp},
    {"FileAttachment", TType::FileAttachment},
    {"Sound", TType::Sound},
    {"Caret", TType::Caret},
    {"Redact", TType::Redact},
};

/// The "Subtype" names by type.
constexpr std::string_view kSubtypeNames[] = {
    "Text",      "Link",      "FreeText",    "Line",    "Square",    "Circle", "Polygon", "PolyLine",       "Highlight",
    "Underline", "StrikeOut", "Squiggly",    "Stamp",   "Caret",     "Ink",    "Popup",   "FileAttachment", "Sound",
    "Movie",     "Widget",    "PrinterMark", "TrapNet", "Watermark", "3D",     "Redact",
};
// Catches a missing or surplus name, but not a wrong order: SubtypeName indexes the table by the
// value of the type, so a new name has to stand at the position of its enumerator.
static_assert(std::size(kSubtypeNames) == size_t(TType::Count));

/// The subtypes without "Contents" of their own, which are no markup.
constexpr bool IsMarkup(TType type)
{
    // Written as exclusions, so a type added later counts as markup until it is named here.
    // Construct asks this only for types without a case of their own.
    return type != TType::Link && type != TType::Popup && type != TType::Widget && type != TType::Movie &&
           type != TType::PrinterMark && type != TType::TrapNet && type != TType::Watermark && type != TType::ThreeD;
}

/// The types that can be made new with the classes at hand. A squiggle is not among them: no appearance can be drawn
/// for one, so a new one would show nothing here and something else in every other reader.
constexpr TType kCreatable[] = {
    TType::Text,      TType::Link,      TType::Line,     TType::Square,         TType::Circle, TType::Highlight,
    TType::Underline, TType::StrikeOut, TType::Stamp,    TType::FileAttachment, TType::Sound,  TType::Popup,
    TType::Redact,    TType::Ink,       TType::FreeText, TType::Widget,
};

/// The arguments that every class of annotation is made with.
struct TConstructor {
    // References and raw pointers are borrowed for the length of one Construct call; the
    // annotation retains the document, the lock and the dispatcher in its constructor.
    TType type;
    CPdfDocument& document;
    CPdfObjectIdentifier id;
    CPdfObjectIdentifier pageId;
    IPdfSyncLock* lock;
    CPdfPageModificationsDispatcher* dispatcher;

    template <typename Class>
    TPdfError Make(CPdfAutoReleasePtr<CPdfAnnotation>& result) const
    {
        // Every class named in Construct must therefore have a constructor that takes these six
        // arguments in this order.
        return PdfCreate<Class>(result, type, document, id, pageId, lock, dispatcher);
    }
};

// Picks the class for a type and makes a bare object. Nothing is read or given a rectangle here:
// the caller goes on with LoadFrom for an existing dictionary or Init for a new annotation.
TPdfError Construct(TType type, CPdfDocument& document, CPdfObjectIdentifier id, CPdfObjectIdentifier pageId,
                    CPdfPageModificationsDispatcher* dispatcher, CPdfAutoReleasePtr<CPdfAnnotation>& result)
{
    // Tested before a lock is created, since a widget does not get one of its own.
    if (type == TType::Widget)
        return PdfCreateWidgetAnnotation(document, id, pageId, dispatcher, result);
    // Holds the new lock until the annotation has retained it; when Make fails, this reference is
    // released on return.
    CPdfAutoReleasePtr<IPdfSyncLock> lock;
    PDF_TRY(document.TryCreateLock(lock));
    const TConstructor c{type, document, id, pageId, lock, dispatcher};
    // Several types share a class, such as Square and Circle, so the type is handed on to the
    // object to tell them apart.
    switch (type) {
    case TType::Unsupported: return c.Make<CPdfUnsupportedAnnotation>(result);
    case TType::Text: return c.Make<CPdfTextAnnotation>(result);
    case TType::FileAttachment: return c.Make<CPdfFileAttachmentAnnotation>(result);
    case TType::Sound: return c.Make<CPdfSoundAnnotation>(result);
    case TType::Stamp: return c.Make<CPdfStampAnnotation>(result);
    case TType::Link: return c.Make<CPdfLinkAnnotation>(result);
    case TType::Line: return c.Make<CPdfLineAnnotation>(result);
    case TType::Square:
    case TType::Circle: return c.Make<CPdfSquareCircleAnnotation>(result);
    case TType::Polygon:
    case TType::PolyLine: return c.Make<CPdfBasePolyLineAnnotation>(result);
    case TType::Highlight:
    case TType::Underline:
    case TType::StrikeOut:
    case TType::Squiggly: return c.Make<CPdfTextMarkupAnnotation>(result);
    case TType::Redact: return c.Make<CPdfRedactAnnotation>(result);
    case TType::Popup: return c.Make<CPdfPopupAnnotation>(result);
    case TType::Ink: return c.Make<CPdfInkAnnotation>(result);
    case TType::FreeText: return c.Make<CPdfFreeTextAnnotation>(result);
    // Of the types that the callers in this file let through, Caret ends up here and becomes a
    // plain markup annotation.
    default: return IsMarkup(type) ? c.Make<CPdfMarkupAnnotation>(result) : c.Make<CPdfAnnotation>(result);
    }
}

}  // namespace

// The id is null for an annotation that has no object in the document yet; ReserveId can supply
// one later. The dispatcher may be null too, in which case Focus fails.
CPdfAnnotation::CPdfAnnotation(TType type, CPdfDocument& document, CPdfObjectIdentifier id, CPdfObjectIdentifier pageId,
                               IPdfSyncLock* lock, CPdfPageModificationsDispatcher* dispatcher)
    : m_type(type),
      m_document(PdfRetain(&document)),
      m_lock(PdfRetain(lock)),
      m_dispatcher(PdfRetain(dispatcher)),
      m_id(id),
      m_pageId(pageId)
{}

CPdfAnnotation::~CPdfAnnotation() = default;

const char* CPdfAnnotation::SubtypeName() const
{
    const size_t index = size_t(m_type);
    // The entries are made from string literals, so data() ends in a null character and can serve
    // as a C string. A type outside the table gives nullptr.
    return index < std::size(kSubtypeNames) ? kSubtypeNames[index].data() : nullptr;
}

TPdfError CPdfAnnotation::CreateAnnotation(CPdfDocument& document, CPdfObjectIdentifier id,
                                           CPdfPageModificationsDispatcher* dispatcher,
                                           CPdfAutoReleasePtr<CPdfAnnotation>& result)
{
    CPdfDictionaryPtr dictionary;
    const TPdfError error = document.LoadDictionary(id, dictionary);
    // An id that leads to no dictionary is the caller's mistake and is reported as a bad argument;
    // other errors pass through unchanged.
    if (error == TPdfError::Unexpected || error == TPdfError::NotFound)
        return TPdfError::InvalidArgument;
    PDF_TRY(error);
    return CreateFromDictionary(document, nullptr, id, dictionary, dispatcher, result);
}

// Finds the type by "Subtype", constructs the object, then loads it. An unlisted subtype is no
// error: it yields a CPdfUnsupportedAnnotation. Without a page, the annotation is constructed with
// a null page id.
TPdfError CPdfAnnotation::CreateFromDictionary(CPdfDocument& document, const CPdfPage* page, CPdfObjectIdentifier id,
                                               const CPdfDictionaryPtr& dictionary,
                                               CPdfPageModificationsDispatcher* dispatcher,
                                               CPdfAutoReleasePtr<CPdfAnnotation>& result, bool stored)
{
    CPdfResolver resolver(document);
    CPdfName name;
    PDF_TRY(dictionary->GetValueEx("Subtype", name, resolver));
    TType type = TType::Unsupported;
    for (const auto& [subtype, value] : kSubtypes)
        if (name == subtype) {
            type = value;
            break;
        }

    CPdfAutoReleasePtr<CPdfAnnotation> annotation;
    PDF_TRY(Construct(type, document, id, page ? page->Id() : CPdfObjectIdentifier{}, dispatcher, annotation));
    PDF_TRY(annotation->LoadFrom(page, dictionary, stored, false));
    // Assigned only after loading has succeeded, so a failure leaves the caller's pointer as it
    // was.
    result = std::move(annotation);
    return TPdfError::None;
}

// Makes an annotation with a null id and no geometry, not yet marked as modified; CreateNew adds
// both the geometry and the mark.
TPdfError CPdfAnnotation::CreateByType(TType type, CPdfDocument& document, const CPdfPage& page,
                                       CPdfPageModificationsDispatcher* dispatcher,
                                       CPdfAutoReleasePtr<CPdfAnnotation>& result)
{
    // Count is no type but the number of them, so it is a bad argument, whereas a real type
    // outside kCreatable is reported as not implemented.
    if (type == TType::Count)
        return TPdfError::InvalidArgument;
    if (std::ranges::find(kCreatable, type) == std::end(kCreatable))
        return TPdfError::NotImplemented;
    return Construct(type, document, {}, page.Id(), dispatcher, result);
}

TPdfError CPdfAnnotation::CreateNew(TType type, CPdfDocument& document, const CPdfPage& page, CPdfPoint p1,
                                    CPdfPoint p2, CPdfPageModificationsDispatcher* dispatcher,
                                    CPdfAutoReleasePtr<CPdfAnnotation>& result)
{
    // Rejects NaN and infinite coordinates before anything is constructed, so they do not reach
    // the rectangle.
    if (!PdfAreFinite(std::array{p1, p2}))
        return TPdfError::InvalidArgument;
    CPdfAutoReleasePtr<CPdfAnnotation> annotation;
    PDF_TRY(CreateByType(type, document, page, dispatcher, annotation));
    PDF_TRY(annotation->Init(&page, p1, p2, false));
    // Nothing of a new annotation is stored yet, so both its entries and its appearance count as
    // edited.
    annotation->SetModified(true);
    result = std::move(annotation);
    return TPdfError::None;
}

TPdfError CPdfAnnotation::CreateCopy(CPdfDocument& document, CPdfObjectIdentifier id, CPdfObjectIdentifier pageId,
                                     CPdfPageModificationsDispatcher* dispatcher,
                                     CPdfAutoReleasePtr<CPdfAnnotation>& result)
{
    CPdfDictionaryPtr dictionary;
    const TPdfError error = document.LoadDictionary(id, dictionary);
    PDF_TRY(error == TPdfError::Unexpected ? TPdfError::InvalidArgument : error);
    // "P" names the page of an annotation. Without a page the entry is dropped, and it does not
    // matter if there was none.
    if (pageId.IsNull())
        PdfIgnore(dictionary->Remove("P"));
    else
        PDF_TRY(dictionary->SetValueEx("P", pageId));
    CPdfObjectIdentifier copy;
    PDF_TRY(document.AddObject(*dictionary, copy));
    return CreateAnnotation(document, copy, dispatcher, result);
}

// Returns the loaded state to its defaults before a reload, pending edit marks included, so
// unsaved edits are dropped. The rectangle, both ids, the direct dictionary, the detached mark and
// the edit counter are left alone.
void CPdfAnnotation::Reset()
{
    m_appearance = nullptr;
    m_appearanceShared = false;
    m_strokeOpacity = -1;
    m_appearanceState.Clear();
    m_name.Clear();
    m_contents = {};
    // A solid border of width 1 with square corners is what PDF assumes when an annotation has no
    // border entries.
    m_borderWidth = 1;
    m_borderHRadius = m_borderVRadius = 0;
    m_borderStyle = TBorderStyle::Solid;
    m_flags = 0;
    m_color.Clear();
    m_dashPattern.Clear();
    m_modified = false;
    m_stateChanged = false;
    m_appearanceStale = false;
    m_quickSign = false;
    m_loaded = nullptr;
    m_stored = false;
    m_contentsChanged = m_borderChanged = false;
}

TPdfError CPdfAnnotation::Init(const CPdfPage*, const CPdfPoint& p1, const CPdfPoint& p2, bool)
{
    m_rect = CPdfRect::FromCorners(p1, p2);
    return TPdfError::None;
}

// Discards the current state and reads it again from the stored object, or from the direct
// dictionary if there is no id. With neither, or when the object cannot be loaded for a reason
// that is not fatal, the annotation starts afresh with its old rectangle.
TPdfError CPdfAnnotation::Reload(const CPdfPage* page)
{
    // The page's list is looked at before this lock is taken: the page takes annotation locks under its own.
    const bool isListed = !page || page->FindAnnotation(*this);
    const CPdfAutoSyncLock lock(m_lock);
    // Taken before Reset, because the fallback at the end rebuilds the annotation from it.
    const CPdfRect rect = Rect();
    Reset();
    // Once set, the mark stays: a later reload that finds the annotation listed does not clear it.
    // A null page counts as listed.
    m_detached |= !isListed;
    if (!m_id.IsNull()) {
        CPdfDictionaryPtr dictionary;
        const TPdfError error = m_document->LoadDictionary(m_id, dictionary);
        PDF_TRY(OnlyFatal(error));
        if (Succeeded(error))
            return LoadFrom(page, dictionary, true, true);
    } else if (m_direct) {
        return LoadFrom(page, m_direct, false, true);
    }
    return Init(page, rect.LowerLeft(), rect.UpperRight(), true);
}

// Each call adds to the count, even if the flag was already set. Until CountEditsIn has supplied a
// counter, only the flag is set.
void CPdfAnnotation::NoteEdit(std::atomic<bool>& flag)
{
    // The flag first: a page that reads the count with this edit in it sees the flag too.
    flag.store(true, std::memory_order_release);
    if (m_edits)
        m_edits->Add();
}

// Attaching the counter and answering happen under one lock, so an edit made under that lock is
// either in the answer or in the count. Edits made before this call are not added to the counter
// afterwards.
bool CPdfAnnotation::CountEditsIn(CPdfAnnotationEdits& edits)
{
    const CPdfAutoSyncLock lock(m_lock);
    m_edits = PdfRetain(&edits);
    return HasChangesToWrite();
}

// The caller must hold m_lock. Passing false does not clear an appearance already marked stale.
void CPdfAnnotation::SetModifiedUnderLock(bool appearanceChanged)
{
    NoteEdit(m_modified);
    if (appearanceChanged)
        NoteEdit(m_appearanceStale);
}

// The caller must hold m_lock. A change of state leaves m_modified alone but makes the appearance
// stale, and so counts as two edits.
void CPdfAnnotation::SetStateChangedUnderLock()
{
    NoteEdit(m_stateChanged);
    NoteEdit(m_appearanceStale);
}

void CPdfAnnotation::SetModified(bool appearanceChanged)
{
    const CPdfAutoSyncLock lock(m_lock);
    SetModifiedUnderLock(appearanceChanged);
}

void CPdfAnnotation::InvalidateAppearance()
{
    const CPdfAutoSyncLock lock(m_lock);
    NoteEdit(m_appearanceStale);
}

uint32_t CPdfAnnotation::Flags() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_flags;
}

void CPdfAnnotation::SetFlags(uint32_t flags)
{
    const CPdfAutoSyncLock lock(m_lock);
    // Setting the same value is no edit: going from 4 to 4 notes nothing, from 4 to 6 notes one.
    // The appearance is not made stale.
    if (std::exchange(m_flags, flags) != flags)
        NoteEdit(m_modified);
}

TPdfError CPdfAnnotation::SetReadOnly(bool readOnly)
{
    SetFlag(TFlags::ReadOnly, readOnly);
    return TPdfError::None;
}

// Looks at the Invisible flag and the size alone; other flags are not consulted. A rectangle 100
// wide and 0 high is not visible.
bool CPdfAnnotation::IsVisible() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return (m_flags & uint32_t(TFlags::Invisible)) == 0 && m_rect.Width() != 0 && m_rect.Height() != 0;
}

CPdfObjectIdentifier CPdfAnnotation::Id() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_id;
}

TPdfError CPdfAnnotation::ReserveId()
{
    const CPdfAutoSyncLock lock(m_lock);
    // An id that is already there is kept, so repeated calls are harmless. Test and assignment
    // share one lock, so two threads cannot each reserve an id.
    return m_id.IsNull() ? m_document->NewObjectId(m_id) : TPdfError::None;
}

// Answers the id of the page, not of the annotation, which Id() gives.
CPdfObjectIdentifier CPdfAnnotation::GetObjectId() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_pageId;
}

int32_t CPdfAnnotation::PageNumber() const
{
    size_t page = 0;
    // Gives -1 when the document cannot find the page. The annotation's lock is already released
    // when the document is asked.
    return Succeeded(m_document->GetPageNumber(GetObjectId(), page)) ? int32_t(page) : -1;
}

// The object's own mark decides first; otherwise the document's update is asked by id. Without an
// id there is nothing to look up, and the answer is false.
bool CPdfAnnotation::IsMarkedAsQuickSign() const
{
    if (m_quickSign)
        return true;
    CPdfAutoReleasePtr<CPdfUpdate> update;
    const CPdfObjectIdentifier id = Id();
    return !id.IsNull() && Succeeded(m_document->GetUpdate(update)) && update && update->IsMarkedAsQuickSign(id);
}

// Only passes the request to the dispatcher; m_focused is not set here.
TPdfError CPdfAnnotation::Focus()
{
    if (!m_dispatcher)
        return TPdfError::Unexpected;
    m_dispatcher->SetFocus(this);
    return TPdfError::None;
}

void CPdfAnnotation::OnLostFocus(IPdfFocusable*)
{
    m_focused = false;
}
