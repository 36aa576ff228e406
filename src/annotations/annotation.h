#pragma once

// One annotation of a page: the common entries of its dictionary held in memory, an in-memory copy of its appearance
// dictionary, and two marks: modified (the dictionary must be written again) and appearance-stale (the appearance
// must be regenerated). Setters compare, store, set the marks and call the subtype's hook; Serialize brings the
// changes back into the document.
//
// Every annotation has a re-entrant lock of its own. The accessors and setters take it; the virtual operations
// (Reset, Init, Load, Write, the hooks) run with it held by their caller, or before the object is shared. Draw holds it
// only while it gets the appearance. The modified, focus and quick-sign marks are atomic and read without the lock;
// whatever else a getter answers is copied out under it, so a reader on another thread never sees half of an edit. A
// dictionary entry that the class never writes is kept from loading and written back as it was, so an edit loses
// nothing that other applications put there.

#include "content/optional/optional_content.h"
#include "core/containers/vector.h"
#include "core/environment/lock.h"
#include "core/geometry.h"
#include "core/numbers.h"
#include "core/objects/object.h"
#include "document/document.h"
#include "save/focusable.h"
#include "save/page_modifications.h"

#include <atomic>
#include <span>

class CPdfAnnotationAppearanceBase;
class CPdfDocument;
class CPdfGraphics;
class CPdfMarkupAnnotation;
class CPdfPage;

using CPdfColorComponents = CPdfVector<double>;

/// Turns a NoRotate annotation by a page rotation (90, 180 or 270) counter-clockwise about a pivot, its upper-left
/// corner, so that it is seen upright; the identity for any other rotation.
CPdfMatrix PdfMakeNoRotateMatrix(int32_t rotation, CPdfPoint pivot);

/// Packs 1 (gray), 3 (RGB) or 4 (CMYK) components in 0..1 as opaque 0xAARRGGBB; false for any other count.
bool PdfColorComponentsToRGB(const CPdfColorComponents& components, uint32_t& argb);

/// "DeviceGray", "DeviceRGB" or "DeviceCMYK" for 1, 3 or 4 components; null otherwise.
const char* PdfColorSpaceNameForComponents(size_t count);

/// Counts the edits of the annotations that one page object holds, so that the page, when it writes them, looks at
/// each of them only if the count moved since it last did. Shared by the page and its annotations, which may outlive
/// it; counted from any thread.
class CPdfAnnotationEdits final : public CPdfRefObjectBase {
public:
    uint64_t Count() const { return m_count.load(std::memory_order_acquire); }
    void Add() { m_count.fetch_add(1, std::memory_order_acq_rel); }

private:
    std::atomic<uint64_t> m_count = 0;
};

class CPdfAnnotation : public CPdfRefObjectBase, public IPdfPageAnnotation {
public:
    using TType = TPdfAnnotationType;

    /// The bits of "F".
    enum class TFlags : uint32_t {
        None = 0,
        Invisible = 1,
        Hidden = 2,
        Print = 4,
        NoZoom = 8,
        NoRotate = 16,
        NoView = 32,
        ReadOnly = 64,
        Locked = 128,
        ToggleNoView = 256,
        LockedContents = 512,
    };

    enum class TBorderStyle : int32_t { Solid, Dashed, Beveled, Inset, Underline };
    enum class TAppearanceMode : int32_t { Normal, Rollover, Down };

    /// The shapes at the ends of a line, with the values of the public API.
    enum class TLineEnding : int32_t { None, Square, Circle, Diamond, OpenArrow, ClosedArrow };

    // Creation. Each hands out one reference.

    /// InvalidArgument when the object is no dictionary.
    static TPdfError CreateAnnotation(CPdfDocument& document, CPdfObjectIdentifier id,
                                      CPdfPageModificationsDispatcher* dispatcher,
                                      CPdfAutoReleasePtr<CPdfAnnotation>& result);

    /// The class by "Subtype": NotFound without it, InvalidArgument when it is no name. A subtype that the engine does
    /// not know gives an annotation that draws and moves but cannot be written. `id` is null for a dictionary that
    /// "Annots" holds directly; such an annotation is added as an object of its own by its first Serialize. Nobody
    /// changes the dictionary after. The annotation holds no more of it than it reads, and, when it writes, the entries
    /// that it keeps come from the document's object again; only a dictionary that is not `stored` as that object,
    /// and a direct one, is held until then.
    static TPdfError CreateFromDictionary(CPdfDocument& document, const CPdfPage* page, CPdfObjectIdentifier id,
                                          const CPdfDictionaryPtr& dictionary,
                                          CPdfPageModificationsDispatcher* dispatcher,
                                          CPdfAutoReleasePtr<CPdfAnnotation>& result, bool stored = true);

    /// An empty object for the caller to initialise. InvalidArgument for Count; NotImplemented for a type that cannot
    /// be created.
    static TPdfError CreateByType(TType type, CPdfDocument& document, const CPdfPage& page,
                                  CPdfPageModificationsDispatcher* dispatcher,
                                  CPdfAutoReleasePtr<CPdfAnnotation>& result);

    /// CreateByType, then Init with the two corners; the result is modified and its appearance stale. InvalidArgument
    /// for a corner that is not finite.
    static TPdfError CreateNew(TType type, CPdfDocument& document, const CPdfPage& page, CPdfPoint p1, CPdfPoint p2,
                               CPdfPageModificationsDispatcher* dispatcher, CPdfAutoReleasePtr<CPdfAnnotation>& result);

    /// A new object with a copy of the dictionary of `id`, whose "P" names `pageId` (or is removed for the null
    /// identifier).
    static TPdfError CreateCopy(CPdfDocument& document, CPdfObjectIdentifier id, CPdfObjectIdentifier pageId,
                                CPdfPageModificationsDispatcher* dispatcher,
                                CPdfAutoReleasePtr<CPdfAnnotation>& result);

    // State.

    TType Type() const { return m_type; }
    CPdfDocument& Document() const { return *m_document; }

    /// This annotation when it carries an author's remark; null otherwise.
    virtual CPdfMarkupAnnotation* AsMarkup() { return nullptr; }

    /// Reads the document's version again, after undo, redo or a change made elsewhere. For a page that no longer
    /// lists the annotation, it is detached: Serialize then writes nothing.
    TPdfError Reload(const CPdfPage* page);

    /// False never clears a mark.
    void SetModified(bool appearanceChanged);
    void InvalidateAppearance();
    bool IsModified() const
    {
        return m_modified.load(std::memory_order_acquire) || m_stateChanged.load(std::memory_order_acquire);
    }
    /// Whether a write of its page has anything to write of it: its edits, or an appearance to make again.
    bool HasChangesToWrite() const { return IsModified() || m_appearanceStale.load(std::memory_order_acquire); }
    /// From now on each edit of it adds to `edits`. Whether it has changes to write already, made before.
    bool CountEditsIn(CPdfAnnotationEdits& edits);

    uint32_t Flags() const override;
    void SetFlags(uint32_t flags);
    void ChangeFlags(uint32_t mask, uint32_t values) { SetFlags(values | (Flags() & ~mask)); }
    bool IsFlagSet(TFlags flag) const { return (Flags() & uint32_t(flag)) != 0; }
    void SetFlag(TFlags flag, bool on) { ChangeFlags(uint32_t(flag), on ? uint32_t(flag) : 0); }
    bool IsHidden() const { return IsFlagSet(TFlags::Hidden); }
    bool IsLocked() const { return IsFlagSet(TFlags::Locked); }
    virtual bool IsReadOnly() const { return IsFlagSet(TFlags::ReadOnly); }
    virtual TPdfError SetReadOnly(bool readOnly);

    /// Without the Invisible flag and with a rectangle of some width and height. Hidden does not enter.
    bool IsVisible() const;

    /// Null while the annotation has no object; one that was reserved counts.
    CPdfObjectIdentifier Id() const override;
    bool HasReservedId() const { return !Id().IsNull(); }
    TPdfError ReserveId();

    /// -1 when the page is not known.
    int32_t PageNumber() const;

    void MarkAsQuickSign() { m_quickSign.store(true, std::memory_order_release); }
    bool IsMarkedAsQuickSign() const;

    bool IsFocused() const { return m_focused; }

    /// Unexpected without a dispatcher.
    TPdfError Focus();

    /// The "OC" entry as loaded; null without one. A reload replaces it, so the caller holds its own reference.
    CPdfObjectPtr OptionalContnet() const;

    /// Whether the document's hidden layers hide the annotation; false without "OC", or when they cannot be read.
    bool IsHiddenOptionalContent() const;

    /// The "Subtype" name of the type; null for Unsupported.
    const char* SubtypeName() const;

    /// Regenerates a stale appearance and writes a modified dictionary, then tells the dispatcher.
    TPdfError Serialize() override { return Serialize(CPdfPageModificationsDispatcher::TDelivery::Immediate); }

    /// The same for a part that writes while the document is pushing a state under its object lock: the pages, which
    /// take their own locks first, hear of it after the push.
    TPdfError Serialize(CPdfPageModificationsDispatcher::TDelivery delivery);

    /// The two halves of Serialize, for a page that writes under its lock and tells the dispatcher, whose observers
    /// lock other pages, once it has let go: `changed` says whether the dispatcher has to hear of the write.
    TPdfError WriteChanges(bool& changed);
    TPdfError AnnounceChange(CPdfPageModificationsDispatcher::TDelivery delivery);

    // Geometry. A NoRotate annotation keeps its rectangle unrotated and is shown turned about its upper-left corner.

    CPdfRect Rect() const override;

    /// Stores the rectangle as it is given, and lets the subtype carry what it holds beside it along. InvalidArgument,
    /// changing nothing, for a corner that is not finite.
    TPdfError SetRect(const CPdfRect& rect);

    CPdfMatrix PageTransformation(int32_t rotation) const;
    CPdfRect TransformRectToPage(const CPdfRect& rect, int32_t rotation) const;
    CPdfRect TransformRectFromPage(const CPdfRect& rect, int32_t rotation) const;

    /// Strictly inside the rectangle on the page; subtypes test what they draw.
    virtual bool ContainsPoint(const CPdfPoint& point, double tolerance, int32_t rotation) const;

    /// Whether drawing covers the square of twice the tolerance about the point.
    bool HitTestAppearance(const CPdfPoint& point, double tolerance, int32_t rotation) const;

    /// Draws the appearance of the mode. Only NoMemory and Canceled of the appearance are answered. Where the document
    /// went to a state that this annotation has yet to reload, the stream and rectangle that the document holds are
    /// drawn in place of the stream that it no longer has.
    TPdfError Draw(CPdfGraphics& graphics, TAppearanceMode mode, int32_t rotation) const;

    /// Fits an annotation pasted from a page of `sourceRotation` at a point of its new page, `scale` times as large.
    TPdfError PlaceForPaste(const CPdfPage& page, CPdfPoint point, double scale, int32_t sourceRotation);

    // Appearance streams. "AP" holds references only: to streams, or to them through dictionaries of states.

    TPdfError GetAppearanceState(CPdfAsciiStringBuffer& state) const;

    /// Null or empty removes the state.
    TPdfError SetAppearanceState(std::string_view state);

    /// The stream of a mode and state; the null identifier when a state dictionary has none. Unexpected without "AP"
    /// or a needed "N", and for an entry of states without a state or for a list; InvalidArgument for another kind.
    TPdfError GetAppearanceStreamId(TAppearanceMode mode, std::string_view state, CPdfObjectIdentifier& id) const;

    /// Sets, replaces or, with the null identifier, removes one reference under "N", "R" or "D".
    TPdfError SetAppearanceStreamId(std::string_view key, std::string_view state, CPdfObjectIdentifier id);

    /// Makes the stream the only appearance, without a state.
    virtual TPdfError SetNormalAppearance(CPdfObjectIdentifier id);
    TPdfError SetNormalAppearanceStream(const CPdfDictionary& dictionary, TPdfBytes content, CPdfObjectIdentifier& id);

    /// Adds the stream as the normal appearance and keeps the others and the state. It takes no lock around its two
    /// steps: a caller that needs them seen as one holds the annotation's.
    TPdfError AddNormalAppearanceStream(const CPdfDictionary& dictionary, TPdfBytes content, CPdfObjectIdentifier& id);

    /// A copy of the entry that the application `product` keeps in the "PieceInfo" of the normal appearance stream;
    /// null when there is none, or when the stream's "LastModified" differs from the entry's, which means that the
    /// appearance changed since. Unexpected as GetAppearanceStreamId, and for a reference to no stream; NotFound or
    /// Unexpected for a "PieceInfo" or entry without a readable "LastModified".
    TPdfError LoadPieceInfo(std::string_view product, CPdfDictionaryPtr& data) const;

    /// Makes the two use one "AP" where they hold the same streams, so that a page of many annotations that name one
    /// appearance holds it once; a change copies it first. For annotations that no other thread has yet.
    void ShareAppearanceOf(CPdfAnnotation& other);

    /// Whether a stored appearance stream is current.
    bool HasValidAppearanceStream() const;
    void ResetAppearanceDictionary();

    /// Null, with success, when there is nothing to draw.
    virtual TPdfError GetAppearance(TAppearanceMode mode,
                                    CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase>& appearance) const;

    // Colour, opacity and border.

    /// Components in 0..1, as stored; only 1, 3 or 4 of them make a colour.
    TPdfError GetColor(CPdfColorComponents& components) const;
    TPdfError SetColor(uint8_t red, uint8_t green, uint8_t blue);
    TPdfError ClearColor();

    /// Each channel in 0..1, rounded to four decimals; false without a colour.
    bool GetColorRGB(double& red, double& green, double& blue) const;
    bool GetColorARGB(uint32_t& argb) const;

    /// False without "CA"; otherwise 0..255.
    bool GetStrokeOpacity(uint8_t& opacity) const;
    /// False without "CA"; otherwise 0..1, as read until a setter changes it, which appearances draw.
    bool GetStrokeOpacity(double& opacity) const;
    /// Setting the value that the byte getter answers keeps the opacity as it was read.
    TPdfError SetStrokeOpacity(uint8_t opacity);
    TPdfError ClearStrokeOpacity();

    double GetBorderWidth() const;
    double GetBorderHRadius() const;
    double GetBorderVRadius() const;
    /// InvalidArgument for a radius or width that is negative or not finite.
    TPdfError SetBorder(double hRadius, double vRadius, double width);
    TPdfError GetBorderDashPattern(CPdfVector<double>& pattern) const;

    /// Dashed with values, Solid without.
    TPdfError SetBorderDashPattern(std::span<const double> pattern);
    TBorderStyle BorderStyle() const;
    /// InvalidArgument outside the enumeration.
    TPdfError SetBorderStyle(TBorderStyle style);

    // Text.

    /// NotFound without contents.
    virtual TPdfError GetContents(CPdfStringBuffer& contents) const;
    virtual TPdfError SetContents(std::u16string_view contents);

    /// The "M" text that the next write stores; empty without one.
    TPdfError GetDate(CPdfStringBuffer& date) const;

    // The focus.

    void OnGotFocus() override { m_focused = true; }
    void OnLostFocus(IPdfFocusable* successor) override;
    CPdfObjectIdentifier GetObjectId() const override;

    CPdfAnnotation(TType type, CPdfDocument& document, CPdfObjectIdentifier id, CPdfObjectIdentifier pageId,
                   IPdfSyncLock* lock, CPdfPageModificationsDispatcher* dispatcher);

protected:
    ~CPdfAnnotation() override;

    // What a subtype extends; all run with the lock held, or before the object is shared.

    /// Forgets what Load reads, so that it can run again.
    virtual void Reset();

    /// The geometry of a new annotation, or of one that was never written when it is reloaded.
    virtual TPdfError Init(const CPdfPage* page, const CPdfPoint& p1, const CPdfPoint& p2, bool reload);
    virtual TPdfError Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload);

    /// Builds an appearance from the object's state and installs it with SetNormalAppearance.
    virtual TPdfError RegenerateAppearance() { return TPdfError::None; }

    /// Writes the object's state into a new, empty dictionary.
    virtual TPdfError Write(CPdfDictionary& dictionary) const;

    /// Every key that Write may set, and so never keeps from loading.
    virtual bool WritesKey(std::string_view key) const;

    virtual TPdfError OnOpacityChanged() { return TPdfError::None; }
    virtual TPdfError OnRectChanged(const CPdfPoint& /*oldLowerLeft*/, const CPdfPoint& /*oldUpperRight*/)
    {
        return TPdfError::None;
    }
    virtual TPdfError OnBorderChanged(double /*oldHRadius*/, double /*oldVRadius*/, double /*oldWidth*/)
    {
        return TPdfError::None;
    }
    virtual TPdfError OnColorChanged() { return TPdfError::None; }

    /// Whether "BS" is read and written.
    virtual bool SupportsBorderStyle() const { return false; }
    virtual TPdfError SetModificationDate(CPdfDictionary& dictionary) const;

    /// The subtype's own geometry, after PlaceForPaste set the rectangle.
    virtual TPdfError TransformContent(const CPdfMatrix& /*matrix*/, int32_t /*rotation*/, double /*scale*/)
    {
        return TPdfError::None;
    }

    /// Whether a stored, current appearance stream exists. The lock is held.
    virtual bool HasAppearanceStream() const;
    /// Whether a stored appearance stream exists, current or not, for a subtype that can draw no other. The lock is
    /// held.
    bool HasStoredAppearanceStream() const;

    IPdfSyncLock* Lock() const { return m_lock; }
    CPdfPageModificationsDispatcher* Dispatcher() const { return m_dispatcher; }

    /// The "M" text as it was loaded.
    std::u16string_view LoadedDate() const { return m_loadedDate.View(); }

    /// For the flags that a subtype always has, whatever its dictionary says; the modified mark stays.
    void AddLoadedFlags(uint32_t flags) { m_flags |= flags; }

    /// Whether "AP" holds anything, current or not.
    bool HasAppearanceDictionary() const { return m_appearance != nullptr; }
    /// "AP" as held in memory, and the dictionary as last loaded or written, which only Write is sure to have; null
    /// without them.
    const CPdfDictionary* AppearanceDictionary() const { return m_appearance; }
    const CPdfDictionary* LoadedDictionary() const { return m_loaded; }

    /// Writes the annotation when the user leaves it, and makes that an undo step when it changed anything. Failures
    /// go to the document's observer, and the document returns to its last state.
    void SaveOnLostFocus();

    void SetModifiedUnderLock(bool appearanceChanged);
    /// The appearance changed, and nothing else.
    void SetStateChangedUnderLock();
    /// Whether the signing that the annotation belongs to writes it: so a save that keeps the XFA alone does not
    /// drop it.
    virtual bool IsWrittenBySigning() const { return false; }
    void StoreRect(const CPdfRect& rect) { m_rect = rect; }

    /// The map from the rectangle before a change onto the stored one: OnRectChanged moves the points that a subtype
    /// keeps beside its rectangle through it, so that they move and stretch with the box.
    CPdfMatrix RectChange(const CPdfPoint& oldLowerLeft, const CPdfPoint& oldUpperRight) const
    {
        return CPdfMatrix::Mapping({oldLowerLeft.x, oldLowerLeft.y, oldUpperRight.x, oldUpperRight.y}, m_rect);
    }
    bool IsAppearanceStale() const { return m_appearanceStale; }

private:
    TPdfError LoadFrom(const CPdfPage* page, const CPdfDictionaryPtr& dictionary, bool stored, bool reload);
    /// Whether the annotation was read from a dictionary, or written.
    bool HasDictionary() const { return m_loaded || m_direct || m_stored; }
    /// Gets the dictionary as last loaded or written into m_loaded for a write, from the document where it is stored.
    TPdfError RestoreLoaded();
    TPdfError LoadAppearanceEntry(std::string_view name, const CPdfObject& value);
    TPdfError LoadBorder(const CPdfDictionary& dictionary, CPdfResolver& resolver);
    TPdfError LoadBorderStyle(const CPdfDictionary& style, CPdfResolver& resolver);
    TPdfError WriteFlags(CPdfDictionary& dictionary) const;
    TPdfError WriteBorder(CPdfDictionary& dictionary) const;
    TPdfError WriteKeptEntries(CPdfDictionary& dictionary) const;
    TPdfError WriteDictionary();
    TPdfError StampDate();
    static const CPdfObject* GetAppearanceEntry(const CPdfDictionary* appearance, TAppearanceMode mode);
    /// GetAppearanceStreamId in an "AP" dictionary, as this annotation keeps it or as the document stores it.
    static TPdfError FindAppearanceStream(CPdfDocument& document, const CPdfDictionary* appearance,
                                          TAppearanceMode mode, std::string_view state, CPdfObjectIdentifier& id);

    /// The stream, rectangle and flags that drawing takes, read from the dictionary that the document holds now,
    /// which may belong to a state that this annotation has yet to reload. NotFound for one that is not stored.
    struct TStoredAppearance {
        CPdfObjectIdentifier stream;
        CPdfRect rect;
        uint32_t flags = 0;
    };
    TPdfError ReadStoredAppearance(CPdfObjectIdentifier id, TAppearanceMode mode, TStoredAppearance& stored) const;
    /// With the lock held: sets one of the flags of what is to be written, and counts the edit.
    void NoteEdit(std::atomic<bool>& flag);

    const TType m_type;
    const CPdfDocumentPtr m_document;
    const CPdfAutoReleasePtr<IPdfSyncLock> m_lock;
    const CPdfAutoReleasePtr<CPdfPageModificationsDispatcher> m_dispatcher;
    CPdfObjectIdentifier m_id;
    CPdfObjectIdentifier m_pageId;

    std::atomic<bool> m_modified = false;
    /// Only the appearance changed, its state or its streams: for a widget, what its field's value decides.
    std::atomic<bool> m_stateChanged = false;
    std::atomic<bool> m_appearanceStale = false;
    bool m_detached = false;
    std::atomic<bool> m_quickSign = false;
    std::atomic<bool> m_focused = false;  ///< Set on the thread that edits, read by those that draw.
    CPdfAutoReleasePtr<CPdfAnnotationEdits> m_edits;

    CPdfDictionaryPtr m_direct;  ///< The dictionary that "Annots" holds, for an annotation without an object.
    CPdfDictionaryPtr m_loaded;  ///< What Load read, for the entries that Write does not produce.
    bool m_stored = false;       ///< m_loaded, when null, is the document's object m_id.
    bool m_contentsChanged = false;
    bool m_borderChanged = false;

    CPdfRect m_rect;
    double m_strokeOpacity = -1;  ///< 0..1, or negative without "CA".
    CPdfColorComponents m_color;
    CPdfDictionaryPtr m_appearance;
    bool m_appearanceShared = false;  ///< m_appearance is another annotation's too.
    CPdfAsciiStringBuffer m_appearanceState;
    CPdfStringBuffer m_name;
    CPdfStringBuffer m_contents;
    CPdfStringBuffer m_date;
    CPdfStringBuffer m_loadedDate;
    uint32_t m_flags = 0;
    double m_borderHRadius = 0;
    double m_borderVRadius = 0;
    double m_borderWidth = 1;
    TBorderStyle m_borderStyle = TBorderStyle::Solid;
    CPdfVector<double> m_dashPattern;
    CPdfObjectPtr m_optionalContent;
};

PDF_FLAG_OPERATORS(CPdfAnnotation::TFlags)

/// The base of the annotations that carry an author's remark: the author, the subject, the pop-up that shows them,
/// and a private dictionary of options that is carried unchanged. Printed when they are made, and written as soon as
/// the user leaves them.
class CPdfMarkupAnnotation : public CPdfAnnotation {
public:
    using CPdfAnnotation::CPdfAnnotation;

    CPdfMarkupAnnotation* AsMarkup() override { return this; }

    /// The null identifier without one.
    CPdfObjectIdentifier Popup() const;
    TPdfError SetPopup(CPdfObjectIdentifier popup);

    /// The annotation that this one answers or is grouped with ("IRT"), which is kept as it was loaded; the null
    /// identifier without one.
    CPdfObjectIdentifier InReplyTo() const;

    /// Empty when absent.
    TPdfError GetTitle(CPdfStringBuffer& title) const;
    TPdfError GetSubject(CPdfStringBuffer& subject) const;

    /// An empty text is written as such; a view of null data removes the entry. Neither changes the look.
    TPdfError SetTitle(std::u16string_view title);
    TPdfError SetSubject(std::u16string_view subject);

    /// The private options, made empty on first use.
    TPdfError GetCustomOptions(CPdfDictionaryPtr& options);

    void OnLostFocus(IPdfFocusable* successor) override;

protected:
    void Reset() override;
    TPdfError Init(const CPdfPage* page, const CPdfPoint& p1, const CPdfPoint& p2, bool reload) override;
    TPdfError Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload) override;
    TPdfError Write(CPdfDictionary& dictionary) const override;
    bool WritesKey(std::string_view key) const override;

private:
    TPdfError SetText(CPdfStringBuffer& stored, std::u16string_view text);

    CPdfObjectIdentifier m_popup;
    CPdfObjectIdentifier m_inReplyTo;
    CPdfStringBuffer m_title;
    CPdfStringBuffer m_subject;
    CPdfDictionaryPtr m_customOptions;
};

/// Stands for a subtype that the engine does not know (movies, screens, 3D, watermarks and the like): it loads, draws
/// and moves, and is written as its stored dictionary with the common entries that changed, its "Subtype" among those
/// kept. Its appearance stays the stored one: nothing here could draw another.
class CPdfUnsupportedAnnotation final : public CPdfAnnotation {
public:
    using CPdfAnnotation::CPdfAnnotation;

protected:
    /// Unsupported for one whose stored dictionary has no "Subtype" to keep.
    TPdfError Write(CPdfDictionary& dictionary) const override;
    bool WritesKey(std::string_view key) const override { return key != "Subtype" && CPdfAnnotation::WritesKey(key); }
    bool HasAppearanceStream() const override { return HasStoredAppearanceStream(); }
};
