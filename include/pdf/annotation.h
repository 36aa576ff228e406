#pragma once

#include "pdf/values.h"

#include <optional>
#include <string>

class CPdfAnnotation;

namespace PDF {

class Document;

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

    /// The colour of "C" as red, green and blue; nothing without a colour of 1, 3 or 4 components.
    std::optional<Rgb> Color() const;

    /// The library's side.
    explicit Annotation(CPdfAnnotation& annotation);
    CPdfAnnotation& PdfAnnotation() const;

private:
    std::shared_ptr<CPdfAnnotation> m_pAnnotation;
};

}  // namespace PDF
