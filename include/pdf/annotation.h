#pragma once

#include "pdf/values.h"

#include <optional>
#include <string>

class CPdfAnnotation;

namespace PDF {

class Document;
class FileSpecification;
class Page;

/// The kinds of annotation, as "Subtype" names them. Unsupported stands for any other name.
enum class AnnotationType : std::int32_t {
    Unsupported = -1,
    Text,
    Link,
    FreeText,
    Line,
    Square,
    Circle,
    Polygon,
    PolyLine,
    Highlight,
    Underline,
    StrikeOut,
    Squiggly,
    Stamp,
    Caret,
    Ink,
    Popup,
    FileAttachment,
    Sound,
    Movie,
    Widget,
    PrinterMark,
    TrapNet,
    Watermark,
    ThreeD,
    Redact,
};

/// The bits of an annotation's "F" entry.
enum class AnnotationFlags : std::int32_t {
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

template <>
inline constexpr bool kIsFlags<AnnotationFlags> = true;

/// The shapes at the ends of a line.
enum class LineEnding : std::int32_t { None, Square, Circle, Diamond, OpenArrow, ClosedArrow };

/// One annotation of a page, as it is held in memory: what Page::Annotations gives reflects edits that are not yet
/// written. Any thread may read it.
class PDF_API Annotation : public Object {
public:
    /// The annotation that the object is. Throws InvalidArgument for an object that is no dictionary, and NotFound or
    /// InvalidArgument for one without a usable "Subtype" or "Rect".
    static std::shared_ptr<Annotation> Create(const std::shared_ptr<PDF::Document>& document, ObjectId id);

    /// 0 and 0 while the annotation has no object of its own: one that "Annots" holds directly, or a new one.
    ObjectId Id() const;

    /// The page that the annotation names; 0 and 0 when it names none.
    ObjectId PageId() const;

    AnnotationType Type() const;

    /// The "Subtype" name, such as "Highlight"; empty for Unsupported.
    std::string SubtypeName() const;

    /// In the page's default user space, unrotated, as "Rect" holds it.
    PDF::Rect Rect() const;

    /// Nothing when the annotation has no "Contents".
    std::optional<std::u16string> Contents() const;

    AnnotationFlags Flags() const;

    /// Not Invisible, and with a rectangle of some width and height. Hidden does not enter.
    bool IsVisible() const;

    /// Replaces all the flags.
    void SetFlags(AnnotationFlags flags);

    /// The colour of "C" as red, green and blue; nothing without a colour of 1, 3 or 4 components.
    std::optional<Rgb> Color() const;

    /// The colour of the border, the lines and the icons, and the fill of highlights and free text boxes. Without a
    /// colour, lines and icons are drawn black and borders are not drawn.
    void SetColor(const Rgb& color);
    void ClearColor();

    /// Throws Unsupported for free text, whose text changes only through its editing members.
    void SetContents(const std::u16string& contents);

    /// The width of the border and of lines, in points; 0 draws no border. Setting it keeps the corner radii. Throws
    /// InvalidArgument for a negative width.
    double BorderWidth() const;
    void SetBorderWidth(double width);

    /// The opacity of the whole annotation ("CA"), 0 to 255; 255 when it has none.
    std::uint8_t StrokeOpacity() const;
    bool HasStrokeOpacity() const;
    void SetStrokeOpacity(std::uint8_t opacity);
    void ClearStrokeOpacity();

    /// Whether the stored appearance stream is the one that is drawn. An edit makes it stale until the page is
    /// written, which stores a new one.
    bool HasValidAppearanceStream() const;

    /// Whether the annotation has edits that are not yet written.
    bool IsModified() const;

    /// Gives the annotation the editing focus, which Document::ClearFocus takes away again. A widget then keeps a live
    /// layout of its content, which its editing members work on. Throws Unexpected for an annotation that no page
    /// handed out.
    void Focus();
    bool IsFocused() const;

    /// The object of the class that fits the annotation's type: a plain Annotation for types without members of
    /// their own.
    static std::shared_ptr<Annotation> Wrap(CPdfAnnotation& annotation);

    /// The library's side.
    explicit Annotation(CPdfAnnotation& annotation);
    virtual ~Annotation() = default;
    CPdfAnnotation& PdfAnnotation() const;

private:
    std::shared_ptr<CPdfAnnotation> m_pAnnotation;
};

/// A note, a file attachment, a sound or a stamp, shown as an icon.
class PDF_API IconAnnotation : public Annotation {
public:
    using Annotation::Annotation;

    /// The icon's name; the kind's default ("Note", "PushPin", "Speaker", "Draft") when none is stored. Setting
    /// nothing returns to the default. A stamp keeps its appearance when its name changes.
    std::string Name() const;
    void SetName(const std::optional<std::string>& name);
};

/// A file carried in the document, shown as an icon.
class PDF_API FileAttachmentAnnotation : public IconAnnotation {
public:
    using IconAnnotation::IconAnnotation;

    /// The file ("FS"); null without one, or when it cannot be read. Setting null removes it, and the icon stays.
    /// Throws InvalidArgument for a specification of another document.
    std::shared_ptr<PDF::FileSpecification> FileSpecification() const;
    void SetFileSpecification(const std::shared_ptr<PDF::FileSpecification>& specification);
};

/// A recorded sound, shown as an icon.
class PDF_API SoundAnnotation : public IconAnnotation {
public:
    using IconAnnotation::IconAnnotation;

    /// The sound stream ("Sound"); 0 and 0 without one.
    ObjectId Sound() const;
};

/// A square, a circle, a polygon, a poly-line or a line.
class PDF_API ShapeAnnotation : public Annotation {
public:
    using Annotation::Annotation;

    /// The colour that closed shapes and line endings are filled with; nothing without one, which leaves them empty.
    std::optional<Rgb> InteriorColor() const;
    void SetInteriorColor(const Rgb& color);
    void ClearInteriorColor();
};

/// A straight line between two points with a shape at each end. The rectangle follows the points.
class PDF_API LineAnnotation : public ShapeAnnotation {
public:
    using ShapeAnnotation::ShapeAnnotation;

    /// The ends, in default user space.
    Point Point1() const;
    Point Point2() const;
    void SetPoint1(const Point& point);
    void SetPoint2(const Point& point);

    /// The shapes at the first and the second end.
    LineEnding LineEnding1() const;
    LineEnding LineEnding2() const;

    /// Throws InvalidArgument outside the enumeration.
    void SetLineEnding1(LineEnding ending);
    void SetLineEnding2(LineEnding ending);
};

/// A highlight, underline, strike-out or redaction over runs of text, each given as a quadrilateral.
class PDF_API TextMarkupAnnotation : public Annotation {
public:
    using Annotation::Annotation;

    /// Corners counter-clockwise from the lower left, in default user space. The first quadrilateral replaces the
    /// rectangle by its box; each further one widens it.
    void AddQuadrilateral(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);
    bool ContainsQuadrilaterals() const;
};

/// Text in a box on the page, edited in place. Offsets count UTF-16 code units of the text from 0.
class PDF_API FreeTextAnnotation : public Annotation {
public:
    using Annotation::Annotation;

    /// 0 while the text is not being edited: before the first edit, focus or change of look.
    int ContentLength() const;

    /// Replaces a range with the text, keeping the style at the insertion point, and answers the offset behind the
    /// new text. Throws InvalidArgument for a range beyond the text.
    int Replace(int offset, int length, const std::u16string& replacement);
    /// The plain text of a range; a break between paragraphs is a line feed.
    std::u16string Extract(int offset, int length) const;

    /// The colour of the border and of the default text, which "DA" records.
    Rgb BorderColor() const;
    void SetBorderColor(const Rgb& color);

    /// Fits the box to the text: downwards to the text's height, moving up to stay on the page, and with
    /// `allowHorizontalExtent` along the lines to the widest one, up to the crop box's edge.
    void AlignInPage(const Page& page, bool allowHorizontalExtent);

    /// "IT", such as "FreeTextCallout"; nothing without one.
    std::optional<std::string> Intent() const;
    void SetIntent(const std::string& intent);
};

/// Strokes drawn with a pen, smoothed as they are captured.
class PDF_API InkAnnotation : public Annotation {
public:
    using Annotation::Annotation;

    /// Starts a stroke at the point, in default user space.
    void MoveTo(const Point& point);

    /// Extends the stroke in progress, or starts one. Throws InvalidArgument for a point that is not finite.
    void AddPoint(const Point& point);

    /// Ends the stroke in progress; nothing without one.
    void EndPath();

    /// Whether it holds no stroke.
    bool IsEmpty() const;
};

}  // namespace PDF
