#pragma once

#include "core/environment/bitmap.h"
#include "core/geometry.h"

#include <string_view>

/// Takes the lines that a recogniser finds. Positions are in the bitmap's pixels, with y growing downwards.
class IPdfTextRecognizerCallback {
public:
    /// A line without boxes: its code points share the baseline equally, and it is as high as `top` lies from the
    /// baseline's end. Unless overridden, handed on to OnLineWithBoxes.
    virtual TPdfError OnLine(std::u16string_view text, CPdfPoint baselineStart, CPdfPoint baselineEnd, CPdfPoint top);

    /// One advance for each code point of the text, and either one height for each (that of the letters of its word)
    /// or none, where every code point is as high as the line. A failure ends the recognition.
    virtual TPdfError OnLineWithBoxes(std::u16string_view text, CPdfPoint baselineStart, CPdfPoint baselineEnd,
                                      double lineHeight, std::span<const double> advances,
                                      std::span<const double> heights) = 0;

protected:
    ~IPdfTextRecognizerCallback() = default;
};

/// Finds text in the picture of a page. One thread uses it at a time.
class IPdfTextRecognizer : public virtual IPdfRefObject {
public:
    /// Changes the proposed size and format of the picture to what the recogniser wants. The next picture it reads is
    /// of this page.
    virtual void GetBitmapInfo(double pageWidth, double pageHeight, size_t& bitmapWidth, size_t& bitmapHeight,
                               TPdfPixelFormat& format) = 0;

    /// Reports the lines in reading order. A line that holds a word written from right to left comes without boxes.
    virtual TPdfError Recognize(const TPdfBitmap& bitmap, IPdfTextRecognizerCallback& callback) = 0;

protected:
    ~IPdfTextRecognizer() = default;
};
