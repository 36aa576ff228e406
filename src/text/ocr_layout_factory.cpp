/*
 * Draws a page onto a white bitmap, passes it to a text recogniser and adds each line it reports
 * to the page's layout as invisible text. Recognize leaves a layout that already has text alone;
 * otherwise RecognizePage renders the page and calls the recogniser, which reports back through
 * OnLineWithBoxes. That callback needs the bitmap-to-page matrix, so the matrix is set before the
 * recogniser runs. Each line goes from pixels to page units, has a slight lean turned into rises
 * of level words, and reaches InsertLine, which builds its operators and places the block.
 */
#include "text/ocr_layout_factory.h"

#include "core/numbers.h"
#include "core/strings/text.h"
#include "fonts/editing/layout_font.h"
#include "layout/layout_loader.h"
#include "layout/page_layout.h"
#include "layout/variable_text_block.h"
#include "richtext/style.h"
#include "text/page_content_task.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using CElement = CPdfContentStreamElement;

/// The page picture that the recogniser reads.
class CPagePicture final : public CPdfRefObjectBase, public IPdfBitmap {
public:
    TPdfError Init(size_t width, size_t height)
    {
        size_t count = 0;
        // The product is checked, as a wrapped count would give a buffer smaller than the size
        // reported to those who draw into it.
        if (!PdfCheckedMultiply(count, width, height))
            return TPdfError::NoMemory;
        m_width = width;
        PDF_TRY(m_pixels.SetSizeUninitialized(count));
        std::ranges::fill(m_pixels, 0xFFFFFFFF);  // Opaque white paper.
        return TPdfError::None;
    }

    size_t Width() const override { return m_width; }
    // Derived from the pixel count; the test avoids a division by zero before Init has run.
    size_t Height() const override { return m_width ? m_pixels.Size() / m_width : 0; }
    uint32_t* Pixels() override { return m_pixels.Data(); }

private:
    size_t m_width = 0;
    CPdfVector<uint32_t> m_pixels;
};

/// The font of the first fallback level that has the character, else of the last one tried. The levels end where
/// the root has no further font, or after as many as drawing tries.
TPdfError FindFontFor(CPdfLayoutRoot& root, const CPdfRichTextStyle& style, char32_t codePoint, std::string_view& name,
                      uint16_t& code, CPdfByteVector& bytes)
{
    constexpr size_t kMaxFallbackLevels = 32;
    bool isFound = false;
    for (size_t level = 0; level < kMaxFallbackLevels; ++level) {
        std::string_view candidate;
        const TPdfError error = root.GetStyleFont(style, level, CPdfCMap::TWritingMode::Horizontal, candidate);
        // A fatal error ends the search, while any other failure only means that there are no more
        // levels, and the last font tried stands.
        if (OnlyFatal(error) != TPdfError::None)
            return error;
        if (Failed(error))
            break;
        CPdfLayoutFont* font = root.FindFont(candidate);
        if (!font)
            return TPdfError::Unexpected;
        CPdfByteVector encoded;
        PDF_TRY(font->FromUnicode(codePoint, code, encoded));
        name = candidate;
        bytes = std::move(encoded);
        isFound = true;
        // Code 0 means that this font lacks the character, so the next level is tried; name, code
        // and bytes keep the latest attempt in case none has it.
        if (code != 0)
            break;
    }
    return isFound ? TPdfError::None : TPdfError::NotFound;
}

/// Makes the element and links it before the anchor.
TPdfError LinkBefore(CPdfContentElementPtr element, CElement& anchor)
{
    // Testing for null here lets callers pass the result of a Create call straight in.
    if (!element)
        return TPdfError::NoMemory;
    CElement::InsertBefore(*element, anchor);
    return TPdfError::None;
}

}  // namespace

// Descends through transparent blocks only: text inside any other block does not count, nor do
// children that are not layout blocks.
bool CPdfOcrLayoutFactory::HasText(CPdfLayoutElement& element)
{
    if (element.AsVariableTextBlock())
        return true;
    CPdfLayoutBlock* block = element.AsLayoutBlock();
    if (!block || !block->IsTransparent())
        return false;
    for (size_t i = 0; i < element.ChildrenCount(); ++i) {
        if (element.Child(i)->AsLayoutBlock() && HasText(*element.Child(i)))
            return true;
    }
    return false;
}

TPdfError CPdfOcrLayoutFactory::Recognize(CPdfPageLayout& layout, CPdfPage& page, IPdfTextRecognizer& recognizer)
{
    if (HasText(layout))
        return TPdfError::None;
    CPdfOcrLayoutFactory factory(layout);
    PDF_TRY(factory.RecognizePage(page, recognizer));
    return TPdfError::None;
}

TPdfError CPdfOcrLayoutFactory::RecognizePage(CPdfPage& page, IPdfTextRecognizer& recognizer)
{
    double pageWidth = 0;
    double pageHeight = 0;
    page.GetContentSize(pageWidth, pageHeight);
    // Negative sizes become 0 first, because converting a negative double to size_t is undefined.
    size_t width = size_t(std::max(pageWidth, 0.0));
    size_t height = size_t(std::max(pageHeight, 0.0));
    TPdfPixelFormat format = TPdfPixelFormat::Argb;
    // The recogniser may replace the proposed size and pixel format; a zero size means there is
    // nothing to read, which is no error.
    recognizer.GetBitmapInfo(pageWidth, pageHeight, width, height, format);
    if (width == 0 || height == 0)
        return TPdfError::None;

    const CPdfAutoReleasePtr<CPagePicture> picture = PdfMake<CPagePicture>();
    if (!picture)
        return TPdfError::NoMemory;
    PDF_TRY(picture->Init(width, height));
    CPdfMatrix pageToBitmap;
    PDF_TRY(page.MakeTransformMappingContentToRect(pageToBitmap, 0, 0, double(width), double(height)));
    const CPdfSet<CPdfObjectIdentifier> nothingHidden;
    CPdfAutoReleasePtr<CPdfDocumentTask> task;
    PDF_TRY(CPdfLoadPageContentTask::Create(page, pageToBitmap, picture, format,
                                            CPdfPage::TLoadContentFlags::DrawContent, &nothingHidden, nullptr, nullptr,
                                            task));
    PDF_TRY(task->Execute());
    if (!pageToBitmap.Inverse(m_bitmapToPage))
        m_bitmapToPage = CPdfMatrix();
    return recognizer.Recognize({picture->Pixels(), width, height}, *this);
}

TPdfError CPdfOcrLayoutFactory::OnLineWithBoxes(std::u16string_view text, CPdfPoint baselineStart,
                                                CPdfPoint baselineEnd, double lineHeight,
                                                std::span<const double> advances, std::span<const double> heights)
{
    // Measured in pixels, to be compared with the same baseline in page space. The negated test
    // below also turns away NaN.
    const double pixels = std::hypot(baselineEnd.x - baselineStart.x, baselineEnd.y - baselineStart.y);
    if (text.empty() || !(pixels > 0))
        return TPdfError::None;  // A baseline without length has no direction.
    const CPdfPoint start = m_bitmapToPage.Transform(baselineStart);
    const CPdfPoint end = m_bitmapToPage.Transform(baselineEnd);
    const double scale = std::hypot(end.x - start.x, end.y - start.y) / pixels;
    double angle = std::atan2(end.y - start.y, end.x - start.x);
    const double lean = LeanFromAxis(angle);
    CPdfVector<double> scaled, sizes, rises;
    // A leaning line is set along the axis, so its advances shrink to their projection on it;
    // without a lean the cosine is 1.
    for (double advance : advances)
        PDF_TRY(scaled.Add(advance * scale * std::cos(lean)));
    for (double height : heights)
        PDF_TRY(sizes.Add(height * scale));
    if (lean != 0) {
        angle -= lean;
        PDF_TRY(RisesOfLevelWords(text, advances, scale * std::sin(lean), rises));
    }
    PDF_TRY(InsertLine(m_layout, text, scaled, start, angle, lineHeight * scale, !m_isLineInserted, sizes, rises));
    // Set only after success, so the content before the text is still wrapped by the next line if
    // this one failed.
    m_isLineInserted = true;
    return TPdfError::None;
}

// The signed angle to the nearest multiple of 90 degrees, or 0 when it is too small to matter or
// too large to be a skew. An angle of 92 degrees leans by 2; 0.3 and 10 degrees both give 0, and
// such lines keep their own angle.
double CPdfOcrLayoutFactory::LeanFromAxis(double angle)
{
    constexpr double kMinLean = 0.5 * std::numbers::pi / 180;
    constexpr double kMaxLean = 5 * std::numbers::pi / 180;
    const double lean = angle - std::round(angle / (std::numbers::pi / 2)) * (std::numbers::pi / 2);
    return std::abs(lean) < kMinLean || std::abs(lean) > kMaxLean ? 0 : lean;
}

// Gives one rise for each character, constant within a word and kept by the space after it. For
// "ab c" with advances 10, 10, 5, 10 and 0.02 per advance, the rises are 0, 0, 0 and 25 * 0.02 =
// 0.5. Advances are counted by code point, not by UTF-16 unit.
TPdfError CPdfOcrLayoutFactory::RisesOfLevelWords(std::u16string_view text, std::span<const double> advances,
                                                  double risePerAdvance, CPdfVector<double>& rises)
{
    double distance = 0, rise = 0;
    bool isSpace = true;
    for (size_t index = 0; !text.empty() && index < advances.size(); ++index) {
        const bool wasSpace = std::exchange(isSpace, GetUtf32Char(text) == U' ');
        if (wasSpace && !isSpace)
            rise = distance * risePerAdvance;  // A word begins where the baseline has risen to.
        PDF_TRY(rises.Add(rise));
        distance += advances[index];
    }
    return TPdfError::None;
}

// Builds the line at the origin along the x axis, then moves it into place as one block. Sizes and
// rises may be empty, meaning the line's size and no rise; otherwise they need an entry for each
// character, as advances do. Surplus entries are ignored.
TPdfError CPdfOcrLayoutFactory::InsertLine(CPdfLayoutRoot& root, std::u16string_view text,
                                           std::span<const double> advances, CPdfPoint origin, double angle,
                                           double size, bool firstLine, std::span<const double> sizes,
                                           std::span<const double> rises)
{
    // Written as negated comparisons so that NaN is refused too.
    if (!(size >= 0) || std::ranges::any_of(sizes, [](double each) { return !(each >= 0); }) ||
        std::ranges::any_of(rises, [](double each) { return !std::isfinite(each); }))
        return TPdfError::InvalidArgument;
    CPdfRichTextStyle style;
    PDF_TRY(style.SetFontFamily("Courier"));
    PDF_TRY(style.SetFontSize(size, CPdfRichTextStyle::Unit::Pt));

    const CPdfContentElementPtr begin = CElement::Create(CElement::TType::BT, "BT", {});
    const CPdfContentElementPtr end = CElement::Create(CElement::TType::ET, "ET", {});
    if (!begin || !end)
        return TPdfError::NoMemory;
    // Every later operator is linked before ET, which keeps them in the order they are made.
    CElement::InsertAfter(*end, *begin);
    // Text rendering mode 3 neither fills nor strokes, so the text can be selected and searched
    // without covering the page's picture.
    PDF_TRY(LinkBefore(CElement::CreateWithInteger("Tr", 3), *end));

    // The state the operators have set so far; a new operator is written only where a character
    // needs a different value.
    std::string_view fontInForce;
    double sizeInForce = size;
    double scalingInForce = 100;  // A glyph without width keeps the scaling in force.
    double riseInForce = 0;
    bool isFirst = true;
    CPdfByteVector shown;
    // Writes the gathered bytes as one Tj. It must run before any state operator, since those
    // bytes belong to the font, size, scaling and rise in force until then.
    const auto flush = [&] {
        if (shown.IsEmpty())
            return TPdfError::None;
        PDF_TRY(LinkBefore(CElement::CreateTj(AsText(shown)), *end));
        shown.Clear();
        return TPdfError::None;
    };
    for (size_t index = 0; !text.empty(); ++index) {
        const char32_t codePoint = GetUtf32Char(text);
        if (index >= advances.size() || !(advances[index] >= 0) || (!sizes.empty() && index >= sizes.size()) ||
            (!rises.empty() && index >= rises.size()))
            return TPdfError::InvalidArgument;
        const double rise = rises.empty() ? 0 : rises[index];
        // A word without height, such as a space's, takes the line's.
        const double glyphSize = !sizes.empty() && sizes[index] > 0 ? sizes[index] : size;
        std::string_view name;
        uint16_t code = 0;
        CPdfByteVector bytes;
        PDF_TRY(FindFontFor(root, style, codePoint, name, code, bytes));
        const CPdfLayoutFont::TGlyph* glyph = root.FindFont(name)->FindGlyph(code);
        const double width = glyph ? glyph->width * glyphSize / 1000 : 0;
        // Stretches the glyph to the advance that was recognised: a width of 600 at size 10 is 6
        // units, so an advance of 7.5 needs a scaling of 125 percent.
        const double scaling = width > 0 ? advances[index] / width * 100 : scalingInForce;
        const bool isNewFont = isFirst || name != fontInForce || glyphSize != sizeInForce;
        if (rise != riseInForce) {
            PDF_TRY(flush());
            PDF_TRY(LinkBefore(CElement::CreateWithReal("Ts", rise), *end));
            riseInForce = rise;
        }
        if (isNewFont || scaling != scalingInForce) {
            PDF_TRY(flush());
            if (isNewFont) {
                root.MarkFontShown(name);
                PDF_TRY(LinkBefore(CElement::CreateTf(name, glyphSize), *end));
            }
            // The first character writes Tz even at 100, so the line does not depend on a scaling
            // left by earlier content.
            if (isFirst || scaling != scalingInForce)
                PDF_TRY(LinkBefore(CElement::CreateWithReal("Tz", scaling), *end));
            fontInForce = name;
            sizeInForce = glyphSize;
            scalingInForce = scaling;
            isFirst = false;
        }
        PDF_TRY(shown.Append(bytes));
    }
    // The last stretch has no change of state after it to write it out.
    PDF_TRY(flush());

    CPdfLayoutElement* line = nullptr;
    PDF_TRY(root.LoadAppended(*begin, *end, line));
    CPdfLayoutBlock& block = *line->AsLayoutBlock();
    const size_t index = block.IndexInParent();
    // Earlier content is enclosed in q and Q once, so that the state it leaves behind does not
    // alter the new text. Later lines come after that wrapping and need none.
    if (firstLine && index > 0 && block.InheritsState())
        PDF_TRY(root.WrapChildrenInQBlock(0, index, CPdfLayoutBlock::TGaps::Include));
    // A rotation by the angle followed by a shift to the origin: at 90 degrees the matrix starts
    // 0, 1, -1, 0 and the line runs along the y axis.
    return root.Transform(block,
                          {std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), origin.x, origin.y});
}
