#pragma once

#include "pdf/task.h"
#include "pdf/values.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

class CPdfAnnotation;

namespace PDF {

class Action;
class Dictionary;
class Document;
class FileSpecification;
class Page;
class RichTextStyle;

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

/// How a border is drawn ("BS" "S").
enum class AnnotationBorderStyle : std::int32_t { Solid, Dashed, Beveled, Inset, Underline };

/// How a pressed link shows ("H").
enum class LinkHighlightMode : std::int32_t { None, Invert, Outline, Push };

/// The alignment of the lines of a text box ("Q").
enum class AnnotationJustification : std::int32_t { Left, Centered, Right };

/// One annotation of a page, as it is held in memory: what Page::Annotations gives reflects edits that are not yet
/// written. Any thread may read it.
class PDF_API Annotation : public Object {
public:
    /// The appearances of "AP": shown normally, under the pointer, and while pressed.
    enum class AppearanceMode : std::int32_t { Normal, Rollover, Down };

    /// The annotation that the object is. Throws InvalidArgument for an object that is no dictionary, and NotFound or
    /// InvalidArgument for one without a usable "Subtype" or "Rect".
    static std::shared_ptr<Annotation> Create(const std::shared_ptr<PDF::Document>& document, ObjectId id);

    /// 0 and 0 while the annotation has no object of its own: one that "Annots" holds directly, or a new one.
    ObjectId Id() const;
    /// Whether the annotation has an object number, read from the file or reserved for it.
    bool HasReservedId() const;

    /// Whether the annotation was marked as a quick signature. A saved copy does not carry the mark.
    bool IsMaskedAsQuickSign() const;
    void MarkAsQuickSing();

    /// The page that the annotation names; 0 and 0 when it names none.
    ObjectId PageId() const;

    AnnotationType Type() const;

    /// The "Subtype" name, such as "Highlight"; empty for Unsupported.
    std::string SubtypeName() const;

    /// In the page's default user space, unrotated, as "Rect" holds it.
    PDF::Rect Rect() const;

    /// Nothing when the annotation has no "Contents", or when its text cannot be read, such as that of a free text box
    /// whose layout failed. Lack of memory still throws NoMemory: it must not pass for a missing text.
    std::optional<std::u16string> Contents() const;

    AnnotationFlags Flags() const;

    /// Not Invisible, and with a rectangle of some width and height. Hidden does not enter.
    bool IsVisible() const;

    /// Replaces all the flags.
    void SetFlags(AnnotationFlags flags);

    /// The Locked flag: the annotation may not be moved, resized or deleted.
    bool IsLocked() const;
    void SetLocked(bool locked);

    /// The ReadOnly flag; for a widget, whether its field is read-only.
    bool IsReadOnly() const;
    void SetReadOnly(bool readOnly);

    /// Reads the annotation again from the document, after undo, redo or a change made elsewhere. Without a page, or
    /// for a page that no longer lists it, the annotation is detached and is no longer written.
    void Reload(const std::shared_ptr<PDF::Page>& page);

    /// Whether the document's optional content hides the annotation ("OC").
    bool IsHiddenOptionalContent() const;

    /// The colour of "C" as red, green and blue; nothing without a colour of 1, 3 or 4 components.
    std::optional<Rgb> Color() const;

    /// The colour of the border, the lines and the icons, and the fill of highlights and free text boxes. Without a
    /// colour, lines and icons are drawn black and borders are not drawn.
    void SetColor(const Rgb& color);
    void ClearColor();

    /// Throws Unsupported for free text, whose text changes only through its editing members.
    void SetContents(const std::u16string& contents);

    /// The modification date ("M") as the text that is stored; empty without one.
    std::u16string Date() const;

    /// The width of the border and of lines, in points; 0 draws no border. Setting it keeps the corner radii. Throws
    /// InvalidArgument for a width that is negative or not finite.
    double BorderWidth() const;
    void SetBorderWidth(double width);

    /// The style of the border, for the kinds that draw one from "BS".
    AnnotationBorderStyle BorderStyle() const;
    void SetBorderStyle(AnnotationBorderStyle style);

    /// The dashes and gaps of a dashed border, in points. A pattern makes the border Dashed, an empty one Solid.
    std::vector<double> BorderDashPattern() const;
    void SetBorderDashPattern(const std::vector<double>& pattern);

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

    /// The private data that the application of that name stored with the normal appearance ("PieceInfo"), as a
    /// copy; null without any, and when the appearance changed after the data was written. Throws Unexpected when
    /// the normal appearance is missing or is a dictionary of states.
    std::shared_ptr<Dictionary> LoadPieceInfo(const std::u16string& productName) const;

    /// Of the same class and over the same annotation of the library.
    bool Equals(const Annotation& other) const;
    bool operator==(const Annotation& other) const { return Equals(other); }

    /// Gives the annotation the editing focus, which Document::ClearFocus takes away again. A widget then keeps a live
    /// layout of its content, which its editing members work on. Throws Unexpected for an annotation that no page
    /// handed out.
    void Focus();
    bool IsFocused() const;

    /// The object of the class that fits the annotation's type: a plain Annotation for types without members of
    /// their own. A type that the library does not know is also told to the engine's trace.
    static std::shared_ptr<Annotation> Wrap(CPdfAnnotation& annotation);

    /// The library's side.
    explicit Annotation(CPdfAnnotation& annotation);
    virtual ~Annotation() = default;
    CPdfAnnotation& PdfAnnotation() const;

private:
    std::shared_ptr<CPdfAnnotation> m_pAnnotation;
};

/// The window in which a viewer shows the remark of another annotation.
class PDF_API PopupAnnotation : public Annotation {
public:
    using Annotation::Annotation;
};

/// An area of the page that runs an action or goes to a destination when clicked.
class PDF_API LinkAnnotation : public Annotation {
public:
    using Annotation::Annotation;

    /// The action, or one made from the link's destination; null for none. Setting keeps a copy, and null removes
    /// it.
    std::shared_ptr<PDF::Action> Action() const;
    void SetAction(const std::shared_ptr<PDF::Action>& action);

    /// Invert when the link names none. Setting throws InvalidArgument outside the enumeration.
    LinkHighlightMode HighlightMode() const;
    void SetHighlightMode(LinkHighlightMode mode);

    /// Corners in order around the area, in default user space. The first quadrilateral replaces the rectangle by
    /// its box; each further one widens it. Throws InvalidArgument for a corner that is not finite.
    void AddQuadrilateral(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);

    /// Queues the link's click to the document's events, which carry out its action in turn. The task completes once
    /// the action has run: canceled when its scripts were stopped, and failed with the reason when they did not run to
    /// their end, such as on a thread without a RunLoop. While the interactive features are off nothing is queued and
    /// the task has completed. Throws when the click cannot be queued.
    Task<> Click();
};

/// An annotation that carries an author's remark.
class PDF_API MarkupAnnotation : public Annotation {
public:
    using Annotation::Annotation;

    /// The author ("T") and the subject ("Subj"); empty without them.
    std::u16string Title() const;
    void SetTitle(const std::u16string& title);
    std::u16string Subject() const;
    void SetSubject(const std::u16string& subject);

    /// The pop-up that shows the remark; 0 and 0 without one.
    ObjectId Popup() const;
};

/// A note, a file attachment, a sound or a stamp, shown as an icon.
class PDF_API IconAnnotation : public MarkupAnnotation {
public:
    using MarkupAnnotation::MarkupAnnotation;

    /// The icon's name; the kind's default ("Note", "PushPin", "Speaker", "Draft") when none is stored. Setting
    /// nothing returns to the default. A stamp keeps its appearance when its name changes.
    std::string Name() const;
    /// The text becomes the name's bytes: a character up to U+00FF is that byte, any other its UTF-8 bytes, and a zero
    /// character ends the name. A byte that a name cannot hold as it stands (white space, a delimiter, "#", or one
    /// outside "!" to "~") is written to the file as "#" and two hexadecimal digits.
    void SetName(const std::optional<std::u16string>& name);
};

/// A note, shown as an icon.
class PDF_API TextAnnotation : public IconAnnotation {
public:
    using IconAnnotation::IconAnnotation;
};

/// A rubber stamp, whose appearance is its own.
class PDF_API StampAnnotation : public IconAnnotation {
public:
    using IconAnnotation::IconAnnotation;

    /// Makes the form XObject of that identifier the stamp's only appearance, written when the stamp is. The
    /// identifier is not checked: it must name a form XObject of this document.
    void SetAppearanceStream(ObjectId id);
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
class PDF_API ShapeAnnotation : public MarkupAnnotation {
public:
    using MarkupAnnotation::MarkupAnnotation;

    /// The colour that closed shapes and line endings are filled with; nothing without one, which leaves them empty.
    std::optional<Rgb> InteriorColor() const;
    void SetInteriorColor(const Rgb& color);
    void ClearInteriorColor();
};

/// A rectangle drawn inside "Rect".
class PDF_API SquareAnnotation : public ShapeAnnotation {
public:
    using ShapeAnnotation::ShapeAnnotation;
};

/// An ellipse drawn inside "Rect".
class PDF_API CircleAnnotation : public ShapeAnnotation {
public:
    using ShapeAnnotation::ShapeAnnotation;
};

/// A closed shape through its vertices.
class PDF_API PolygonAnnotation : public ShapeAnnotation {
public:
    using ShapeAnnotation::ShapeAnnotation;
};

/// An open line through its vertices.
class PDF_API PolyLineAnnotation : public ShapeAnnotation {
public:
    using ShapeAnnotation::ShapeAnnotation;
};

/// A straight line between two points with a shape at each end. The rectangle follows the points.
class PDF_API LineAnnotation : public ShapeAnnotation {
public:
    using ShapeAnnotation::ShapeAnnotation;

    /// The ends, in default user space. Setting throws InvalidArgument for a point that is not finite.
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
class PDF_API TextMarkupAnnotation : public MarkupAnnotation {
public:
    using MarkupAnnotation::MarkupAnnotation;

    /// Corners counter-clockwise from the lower left, in default user space. The first quadrilateral replaces the
    /// rectangle by its box; each further one widens it. Throws InvalidArgument for a corner that is not finite.
    void AddQuadrilateral(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4);
    bool ContainsQuadrilaterals() const;
};

class PDF_API HighlightAnnotation : public TextMarkupAnnotation {
public:
    using TextMarkupAnnotation::TextMarkupAnnotation;
};

class PDF_API UnderlineAnnotation : public TextMarkupAnnotation {
public:
    using TextMarkupAnnotation::TextMarkupAnnotation;
};

class PDF_API StrikeOutAnnotation : public TextMarkupAnnotation {
public:
    using TextMarkupAnnotation::TextMarkupAnnotation;
};

/// A region marked to be removed from the page.
class PDF_API RedactAnnotation : public TextMarkupAnnotation {
public:
    using TextMarkupAnnotation::TextMarkupAnnotation;
};

/// A mark where text is to be inserted.
class PDF_API CaretAnnotation : public MarkupAnnotation {
public:
    using MarkupAnnotation::MarkupAnnotation;
};

/// Text in a box on the page, edited in place. Offsets count UTF-16 code units of the text from 0, each break between
/// paragraphs one; an offset between the two units of a character outside the BMP is InvalidArgument. A member that
/// throws leaves the text and its styles as they were.
class PDF_API FreeTextAnnotation : public MarkupAnnotation {
public:
    using MarkupAnnotation::MarkupAnnotation;

    /// 0 while the text is not being edited: before the first edit, focus or change of look.
    int ContentLength() const;

    /// The top and the bottom of the caret at the offset, in default user space. With `keepAtLine`, an offset where
    /// a line wraps stays at the end of the earlier line.
    std::pair<Point, Point> GetCaretPosition(std::int32_t offset, bool keepAtLine);

    /// One box for each piece of a line that the range covers.
    std::vector<Quadrilateral> GetTextBoxes(std::int32_t offset, std::int32_t length);

    /// The offset under the point, on the nearest line or, unless `aproximate`, only on a line's text; `atLineEnd`
    /// tells whether the point lies beyond the line's characters. Nothing when there is none or the lookup fails.
    std::optional<std::int32_t> GetContentOffset(const Point& point, bool aproximate, bool& atLineEnd);
    /// The offset under the point on the given line; throws.
    std::int32_t ContentOffset(const Point& point, std::int32_t line, bool& atLineEnd);

    /// Lines are numbered over all paragraphs from 0. Throws InvalidArgument past the text or the last line.
    std::int32_t GetLineNumber(std::int32_t offset, bool keepAtLineEnd);
    std::int32_t GetLineStart(std::int32_t line);
    std::int32_t GetLineLength(std::int32_t line);

    /// The start and length of the word or the paragraph at the offset; nothing where there is none.
    std::optional<ContentRange> GetWordBoundaries(std::int32_t offset);
    std::optional<ContentRange> GetParagraphBoundaries(std::int32_t offset);

    /// Replaces a range with the text, keeping the style at the insertion point, and answers the offset behind the
    /// new text. Throws InvalidArgument for a range beyond the text.
    int Replace(int offset, int length, const std::u16string& replacement);
    /// The plain text of a range; a break between paragraphs is a line feed.
    std::u16string Extract(int offset, int length) const;
    /// The range as rich text in the HTML clipboard format, with a paragraph for each one it touches.
    std::string ExtractClipboardHtml(std::int32_t offset, std::int32_t length);

    /// The properties, with their values, that every character of the range has in its effective style; for an
    /// empty range, the style of the character at the offset. Throws InvalidArgument for a range beyond the text.
    std::shared_ptr<RichTextStyle> GetStyle(std::int32_t selectionStart, std::int32_t selectionLength);
    /// Gives the range the style: what it sets replaces what the text had. Throws InvalidArgument for a range beyond
    /// the text.
    void SetStyle(std::int32_t offset, std::int32_t lenght, const std::shared_ptr<RichTextStyle>& style);

    /// The style of text without a style of its own ("DS").
    std::shared_ptr<RichTextStyle> GetDefaultStyle() const;
    void SetDefaultStyle(const std::shared_ptr<RichTextStyle>& style);

    /// Sets what the style sets in the default style; with `overrideOnctent` also in the styles of the text, so that
    /// all of it takes the change.
    void UpdateDefaultStuyle(const std::shared_ptr<RichTextStyle>& style, bool overrideOnctent);

    /// The colour of the border and of the default text, which "DA" records.
    Rgb BorderColor() const;
    void SetBorderColor(const Rgb& color);

    /// Fits the box to the text: downwards to the text's height, moving up to stay on the page, and with
    /// `allowHorizontalExtent` along the lines to the widest one, up to the crop box's edge.
    void AlignInPage(const Page& page, bool allowHorizontalExtent);

    /// "IT", such as "FreeTextCallout"; nothing without one.
    std::optional<std::string> Intent() const;
    /// Keeps the ASCII characters, every other one becoming "?".
    void SetIntent(const std::u16string& intent);
};

/// Strokes drawn with a pen, smoothed as they are captured.
class PDF_API InkAnnotation : public MarkupAnnotation {
public:
    using MarkupAnnotation::MarkupAnnotation;

    /// Starts a stroke at the point, in default user space. Throws InvalidArgument for a point that is not finite.
    void MoveTo(const Point& point);

    /// Extends the stroke in progress, or starts one. Throws InvalidArgument for a point that is not finite.
    void AddPoint(const Point& point);

    /// Ends the stroke in progress; nothing without one.
    void EndPath();

    /// Whether it holds no stroke.
    bool IsEmpty() const;
};

}  // namespace PDF
