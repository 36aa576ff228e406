#pragma once

#include "pdf/annotation.h"
#include "pdf/bitmap.h"
#include "pdf/signal.h"
#include "pdf/task.h"
#include "pdf/values.h"

#include <span>
#include <vector>

class CPdfPage;
class CPdfPageObserver;

namespace PDF {

class FreeTextAnnotation;
class PageLayout;
class PageRichText;
class WidgetAnnotation;

class Document;

/// What LoadBitmap draws. DrawContent, DrawForegroundContent, ResetBackground and DrawAnnotations change the pixels;
/// Print draws the annotations that are printed instead of those shown on the screen, and SkipFocusedAnnotation
/// leaves out the one that is being edited. The other flags are accepted and change nothing.
enum class LoadContentFlags : std::int32_t {
    None = 0,
    DrawContent = 1,
    DrawAnnotations = 2,
    ResetBackground = 4,  ///< Clears the bitmap to transparent first.
    ReorderText = 8,
    CollectImages = 16,
    Print = 32,
    ProcessTags = 64,
    DrawForegroundContent = 128,
    LoadText = 256,
    SkipFocusedAnnotation = 512,
};

template <>
inline constexpr bool kIsFlags<LoadContentFlags> = true;

struct PageContentChangedEventArgs {
    bool IsLayoutInvalidated;
    bool IsForegroundElementChanged;
};

/// A new object for the annotation that changed, came or went.
struct AnnotationEventArgs {
    std::shared_ptr<PDF::Annotation> Annotation;
};

/// One page of a document. Changes to its boxes and rotation, and edits of its annotations that were not focused and
/// left, stay on this object until Serialize writes them into the document; Document::PushState then makes them a step
/// that can be undone and saved.
class PDF_API Page : public Object, public std::enable_shared_from_this<Page> {
public:
    /// Every call makes a new object. Document::GetPageId gives the identifier; another object, even a dictionary that
    /// a page uses, throws NotFound.
    static std::shared_ptr<Page> Open(const std::shared_ptr<PDF::Document>& document, ObjectId id);
    static Task<std::shared_ptr<Page>> OpenAsync(const std::shared_ptr<PDF::Document>& document, ObjectId id);

    ~Page();
    void Dispose() noexcept;

    ObjectId Id() const;
    std::shared_ptr<PDF::Document> Document() const { return mDocument; }

    /// In the page's own units. Setting the media box sets the crop box too; a crop box that reaches outside the media
    /// box throws InvalidArgument.
    Rect MediaBox() const;
    Rect CropBox() const;
    void SetMediaBox(const Rect& box);
    void SetCropBox(const Rect& box);

    /// The size in points at which the crop box and the media box are shown, after the user unit and the rotation.
    double ContentWidth() const;
    double ContentHeight() const;
    double MediaWidth() const;
    double MediaHeight() const;
    double UserUnit() const;

    /// Clockwise degrees, the document's view rotation included.
    std::int32_t Rotation() const;

    /// Turns the page further. Throws InvalidArgument unless the angle is a multiple of 90.
    void Rotate(std::int32_t degrees);

    /// Writes this object's changes into the document.
    void Serialize();

    /// The editable layout of the page's content. The page loads it the first time: with `loadSynchronous` on this
    /// thread, otherwise on a pool thread, when this answers null and ContentChanged, with IsLayoutInvalidated, tells
    /// when it is there to be asked for again. The page keeps it until its content changes from elsewhere or
    /// ReleaseLayout. Null after a load that failed, until ReleaseLayout. Throws the errors of a load on this thread,
    /// and AccessDenied for one in the background without an environment.
    std::shared_ptr<PageLayout> GetLayout(bool loadSynchronous = false);

    /// Lets the layout go, detached from the page, and stops a load that is running; the next GetLayout loads anew.
    void ReleaseLayout();

    /// The text of the page's layout in the order of its logical structure, as PageRichText describes it. With
    /// `loadSynchronous` the layout is loaded on this thread first; otherwise its load starts in the background, and
    /// until it has ended (TextLoaded, and ContentChanged with IsLayoutInvalidated) the answer is null. Null too when
    /// the load failed.
    std::shared_ptr<PageRichText> GetText(bool loadSynchronous = false);

    /// Whether the load of the page's layout, and so of its text, has ended.
    bool TextLoaded() const;

    /// The text that the page shows, read from its content as it is drawn, on this thread: words parted by spaces,
    /// lines by line feeds. ReorderText puts it into reading order (otherwise it comes in the order it is painted),
    /// ProcessTags takes that order from a tagged page's structure, DrawAnnotations adds the text of the annotations
    /// shown on the screen, or of those printed with Print. Unlike GetText it does not follow edits of the layout.
    /// Throws the engine's errors, and Unexpected once the document is closed.
    std::u16string ExtractText(LoadContentFlags flags = LoadContentFlags::DrawContent |
                                                        LoadContentFlags::DrawAnnotations |
                                                        LoadContentFlags::ReorderText) const;

    /// In the order of "Annots", with the edits made through this object that are not yet written. Entries that are
    /// no annotation the library can read are left out.
    std::vector<std::shared_ptr<Annotation>> Annotations() const;

    /// The size of Annotations(), counted without making the annotations until something has asked for them: until
    /// then each object and each dictionary that "Annots" lists counts once, even one that turns out to be no
    /// annotation that can be read.
    size_t AnnotationCount() const;

    /// A new annotation spanned by two corners in default user space, with the flags and border of its kind, added
    /// to "Annots" and given its appearance at the next Serialize. A line runs from the first corner to the second.
    /// Throws NotImplemented for a kind that cannot be made new, such as a widget, and InvalidArgument for a corner
    /// that is not finite.
    std::shared_ptr<Annotation> AddAnnotation(AnnotationType type, const Point& corner1, const Point& corner2);

    /// The topmost annotation shown at the point, in default user space, that lies within the tolerance of it;
    /// pop-ups are passed over. Null where there is none.
    std::shared_ptr<Annotation> AnnotationAtPoint(double x, double y, double tolerance) const;

    /// Null when no annotation of the page has the identifier.
    std::shared_ptr<Annotation> AnnotationWithId(ObjectId id) const;

    /// Takes the annotation off the page; with `serialize` the page is written and the change made a step. Throws
    /// NotFound, changing nothing, for an annotation that this object did not hand out.
    void RemoveAnnotation(const Annotation& annotation, bool serialize = true);

    /// The annotation's box as the page shows it in default user space: an upright one (NoRotate) on a turned page
    /// is turned back about its upper left corner. An ink annotation with edits that are not yet written answers the
    /// box of its strokes. Setting it stores the box, given by two corners in any order, as the rectangle, and carries
    /// the points that the annotation holds beside it along: a line's ends, vertices, strokes, quadrilaterals and a
    /// free text's callout, whose point shown stays where it is when the box changes its size.
    Rect AnnotationRect(const Annotation& annotation) const;
    void SetAnnotationRect(const Annotation& annotation, double x1, double y1, double x2, double y2);
    void SetAnnotationRect(const Annotation& annotation, const Rect& rect);

    /// Where the first line of the text starts, inside the border, in default user space.
    Point TextOrigin(const FreeTextAnnotation& annotation) const;

    /// What maps the annotation's space onto the page's: the identity, or for an upright annotation on a turned page
    /// the turn about its rectangle's upper left corner.
    Matrix AnnotationToPageTransformation(const Annotation& annotation) const;

    /// The annotation with all that it needs, as bytes for the clipboard: a small PDF file of its own. Throws
    /// Unexpected without an environment.
    std::vector<std::uint8_t> CopyAnnotation(const Annotation& annotation) const;

    /// Adds a copy of what CopyAnnotation gave, centred on the point and looking as it did where it was copied,
    /// whatever the two pages' user units and rotations. Throws NotFound for bytes of another kind.
    std::shared_ptr<Annotation> PasteAnnotation(std::span<const std::uint8_t> data, const Point& point);

    /// Draws one appearance of the annotation over the bitmap, or, with `resetBackground`, over transparent pixels.
    /// While a stroke is being drawn into an ink annotation only its points are drawn, which is fast enough to follow
    /// the pen. Without a bitmap nothing is drawn. An appearance that cannot be drawn leaves the pixels as they are.
    void LoadAnnotationContent(const Annotation& annotation, const Matrix& transformation,
                               Annotation::AppearanceMode mode, const std::shared_ptr<Bitmap>& bitmap,
                               bool resetBackground) const;

    // Widget geometry, for a widget of this page that has the focus (Annotation::Focus). Lengths are in points as the
    // page is shown: scaled by the user unit, with width and height exchanged where the page, unless the widget is
    // NoRotate, is shown turned by a quarter. Without the focus the sizes are 0 and the offsets (0, 0).

    /// The box inside the border and padding, and the extent of the text laid out in it.
    void TextBoxSize(const WidgetAnnotation& widget, double& width, double& height) const;
    void TextBoxContentSize(const WidgetAnnotation& widget, double& width, double& height) const;

    /// How far the text is scrolled, as a move of the content on the page; TextBoxScrollTo sets it from such a move.
    /// Offsets read back as they were set, whatever the rotations.
    void TextBoxContentOffset(const WidgetAnnotation& widget, double& dx, double& dy) const;
    void TextBoxScrollTo(const WidgetAnnotation& widget, double x, double y);

    /// Twice the border's width: the band that the border and its padding take on each side.
    double TextBoxBorderWidth(const WidgetAnnotation& widget) const;

    /// The clockwise turn, in 0..359, in which the widget's content shows: the page's, unless the widget is NoRotate,
    /// less the widget's own "MK" "R".
    std::int32_t WidgetContentRotation(const WidgetAnnotation& widget) const;

    /// The same for the option list of a list box or an open combo box.
    void ListBoxSize(const WidgetAnnotation& widget, double& width, double& height) const;
    void ListBoxContentSize(const WidgetAnnotation& widget, double& width, double& height) const;
    void ListBoxContentOffset(const WidgetAnnotation& widget, double& dx, double& dy) const;
    void ListBoxScrollTo(const WidgetAnnotation& widget, double x, double y);

    /// Opens a combo box's list where it fits within the crop box, limited to the viewport (in default user space,
    /// corners in any order) when one is given; WidgetAnnotation::Rect then covers the list. Collapse closes it.
    void ComboBoxExpand(const WidgetAnnotation& widget, const std::optional<Rect>& pageViewport = std::nullopt);
    void ComboBoxCollapse(const WidgetAnnotation& widget);

    /// Whether content that is being edited is drawn over the page.
    bool DrawForegroundContents() const;

    /// The transformation that shows the crop box, the given box or the media box, upright, in a rectangle of pixels
    /// whose top left corner is (x, y). Throws InvalidArgument for a box without width or height.
    Matrix MakeTransformMappingContentToRect(double x, double y, double width, double height) const;
    Matrix MakeTransformMappingContentToRect(const Rect& boundingBox, double x, double y, double width,
                                             double height) const;
    Matrix MakeTransformMappingMediaToRect(double x, double y, double width, double height) const;

    /// Draws the page over what the bitmap holds: the library paints no paper. Damaged content is drawn as far as it
    /// can be, without an error. Several threads may draw pages of one document at once, each into its own bitmap.
    /// Throws Unexpected once the document is closed.
    void LoadBitmap(const Matrix& transformation, const std::shared_ptr<Bitmap>& bitmap, LoadContentFlags flags) const;

    /// The same on a pool thread. Leave the pixels alone until the task has completed; Bitmap::ReleasePixels meanwhile
    /// frees the bitmap's own only once the task is done with them. Closing the document stops the drawing as its token
    /// would, and the task ends cancelled.
    Task<> LoadBitmapAsync(const Matrix& transformation, const std::shared_ptr<Bitmap>& bitmap, LoadContentFlags flags,
                           std::stop_token cancellationToken = {}) const;

    /// While notifications are enabled, the page follows changes made through other objects, undo and redo, and raises
    /// its events on the thread that makes the change. Exceptions of handlers are dropped.
    void EnableNotifications();
    void DisableNotifications();

    /// An annotation of the page changed, came or went through another object, undo or redo; removal through this
    /// one is told too.
    Signal<Page, AnnotationEventArgs> AnnotationChanged;
    Signal<Page, AnnotationEventArgs> AnnotationInserted;
    Signal<Page, AnnotationEventArgs> AnnotationRemoved;
    Signal<Page, PageContentChangedEventArgs> ContentChanged;
    Signal<Page> SizeChanged;
    Signal<Page> OptionalContentVisibilityChanged;

    /// The library's side.
    Page(std::shared_ptr<PDF::Document> document, CPdfPage& page);
    CPdfPage& PdfPage() const;

private:
    std::shared_ptr<PDF::Document> mDocument;
    std::shared_ptr<CPdfPage> m_pPage;
    std::unique_ptr<CPdfPageObserver> m_pObserver;
};

}  // namespace PDF
