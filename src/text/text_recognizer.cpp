/*
 * Spreads a line's baseline evenly over its code points and hands it on with those advances: a
 * baseline 100 long under 4 code points gives 25 to each.
 */
#include "text/text_recognizer.h"

#include "core/containers/vector.h"
#include "core/strings/text.h"

#include <cmath>

TPdfError IPdfTextRecognizerCallback::OnLine(std::u16string_view text, CPdfPoint baselineStart, CPdfPoint baselineEnd,
                                             CPdfPoint top)
{
    const size_t count = PdfCodePointCount(text);
    const CPdfPoint baseline = baselineEnd - baselineStart;
    const CPdfPoint rise = baselineEnd - top;
    CPdfVector<double> advances;
    PDF_TRY(advances.Reserve(count));
    // An empty text skips the loop, so nothing is divided by a count of 0.
    for (size_t i = 0; i < count; ++i)
        PdfIgnore(advances.Add(std::hypot(baseline.x, baseline.y) / double(count)));  // Reserved above.
    return OnLineWithBoxes(text, baselineStart, baselineEnd, std::hypot(rise.x, rise.y), advances, {});
}
