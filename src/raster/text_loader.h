#pragma once

#include "core/error.h"
#include "core/geometry.h"
#include "core/objects/object_identifier.h"

class CPdfGraphicsState;
class IPdfMarkedContentCollector;

/// Is told where a CPdfGraphics paints, with or without a target bitmap. A failure ends the paint before a pixel
/// is touched.
class IPdfGraphicsCollector {
public:
    /// The device box of one paint; `bottom` is its smaller y. It belongs to the pending image size, if there is one.
    virtual TPdfError AddBox(const CPdfRect& box) = 0;

    /// Announces that the next box is that of an image of so many samples.
    virtual TPdfError PushImageSize(int32_t width, int32_t height) = 0;

    /// Withdraws the announced size if it is still pending, and otherwise does nothing.
    virtual void PopImageSize() = 0;

protected:
    ~IPdfGraphicsCollector() = default;
};

/// Is told what text a CPdfGraphics shows. Vertical writing comes as text turned by a quarter turn, whose advances
/// run down the column. A failure ends the string.
class IPdfTextLoader {
public:
    /// Before the first glyph of a string. `matrix` takes text space, with its origin on the descent line, to the
    /// device; `ascent` and `descent` are fractions of the em; `ordinal` counts the context's strings from 1.
    virtual TPdfError BeginTextShow(const CPdfMatrix& matrix, const CPdfGraphicsState& state, double ascent,
                                    double descent, uint32_t ordinal) = 0;

    /// One UTF-16 unit. A code that stands for several units gives `code` and `advance` with the first, then zeros.
    virtual TPdfError AddChar(char16_t unit, uint16_t code, double advance) = 0;

    /// Null unless the boxes of graphics are wanted too.
    virtual IPdfGraphicsCollector* GraphicsCollector() = 0;

    /// Null unless the logical structure is wanted too.
    virtual IPdfMarkedContentCollector* MarkedContentCollector() { return nullptr; }

    /// Around everything that an XObject shows.
    virtual TPdfError PushXObject(CPdfObjectIdentifier) { return TPdfError::None; }
    virtual void PopXObject() {}

protected:
    ~IPdfTextLoader() = default;
};
