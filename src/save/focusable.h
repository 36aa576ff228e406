#pragma once

#include "core/error.h"
#include "core/geometry.h"
#include "core/objects/object_identifier.h"
#include "core/ref.h"

class IPdfPageAnnotation;

/// The subtypes of annotations that the engine tells apart, with the values of the public API.
enum class TPdfAnnotationType : int32_t {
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
    Count,  ///< Refused by the factory; as a filter of a page's hit test, any type but Popup.
};

/// Something on a page that can hold the editing focus: an annotation or a layout element. The focus keeps it alive,
/// so that it can still commit its edit when whoever handed it out has let it go.
class IPdfFocusable : public virtual IPdfRefObject {
public:
    virtual void OnGotFocus() = 0;

    /// `successor`, which may be null, already holds the focus.
    virtual void OnLostFocus(IPdfFocusable* successor) = 0;

    /// The page that it belongs to; the null identifier when that is not known.
    virtual CPdfObjectIdentifier GetObjectId() const = 0;

    /// Null for a layout element.
    virtual IPdfPageAnnotation* AsAnnotation() = 0;

protected:
    ~IPdfFocusable() = default;
};

/// What the page modification records need of an annotation.
class IPdfPageAnnotation : public IPdfFocusable {
public:
    static constexpr uint32_t kNoRotateFlag = 16;

    IPdfPageAnnotation* AsAnnotation() final { return this; }

    virtual CPdfObjectIdentifier Id() const = 0;
    virtual CPdfRect Rect() const = 0;
    virtual uint32_t Flags() const = 0;

    /// Writes the annotation's unwritten changes into the document.
    virtual TPdfError Serialize() = 0;

    virtual bool IsWidget() const { return false; }

protected:
    ~IPdfPageAnnotation() = default;
};
