/*
 * Loads a Type 3 font, whose glyphs are small content streams, and paints a glyph by running its
 * procedure through an operator executor. Load fills one TGlyphs, which WithParentResources shares
 * between fonts that differ in their resources. DrawGlyph calls PaintGlyph, which sets up the
 * matrix, skips what the clip hides and fetches the procedure, kept after its first decoding.
 * Inline images are kept too, by character code and offset in the procedure. Procedures are stored
 * under the mutex in TGlyphs, images under one in the font itself.
 */
#include "fonts/type3_font.h"

#include "content/graphics_operator_executor.h"
#include "content/inline_image_loader.h"
#include "core/scope.h"
#include "core/streams/buffered_stream.h"
#include "core/strings/charset.h"
#include "document/document.h"
#include "fonts/cmap/cmap.h"
#include "fonts/document_fonts.h"
#include "fonts/encoding/differences.h"

namespace {

/// The bytes that the decoded inline images of one font may take.
constexpr size_t kMaxKeptImageBytes = 64 << 20;

// The code takes the top 16 bits and the offset the lower 48, so code 65 at offset 16 gives
// 0x0041000000000010. An offset has to stay below 2^48, or it would run into the code.
uint64_t ImageKey(uint16_t code, size_t offset)
{
    return uint64_t(code) << 48 | offset;
}

/// Runs a glyph procedure. After "d1" the glyph has no colours of its own and paints with those of the text. Its
/// inline images are decoded once, and drawn again from the font.
class CPdfType3GlyphExecutor final : public CPdfGraphicsOperatorExecutor {
public:
    CPdfType3GlyphExecutor(CPdfDocument& document, CPdfGraphics& graphics, CPdfType3Font& font, uint16_t code,
                           TPdfBytes procedure)
        : CPdfGraphicsOperatorExecutor(document, graphics), m_images(font, code, procedure)
    {}

private:
    enum class TGlyphKind { None, Uncoloured, Coloured };

    static constexpr std::string_view kColorOperators[] = {"CS", "cs", "SC", "sc", "SCN", "scn",
                                                           "G",  "g",  "RG", "rg", "K",   "k"};

    TPdfError ExecOperator(std::string_view name, TPdfOperands operands) override
    {
        // Only the first d0 or d1 decides, as the kind is set from then on; a later one goes to
        // the base class like other operators.
        if (m_kind == TGlyphKind::None && (name == "d0" || name == "d1")) {
            m_kind = name == "d0" ? TGlyphKind::Coloured : TGlyphKind::Uncoloured;
            return TPdfError::None;
        }
        if (m_kind == TGlyphKind::Uncoloured && std::ranges::find(kColorOperators, name) != std::end(kColorOperators))
            return TPdfError::None;
        return CPdfGraphicsOperatorExecutor::ExecOperator(name, operands);
    }

    void OnBeginImage(const uint8_t* at, CPdfInlineImageLoader& imageLoader) override
    {
        m_images.Begin(at, imageLoader);
    }

    TPdfError OnEndImage(const CPdfInlineImageLoader& imageLoader) override
    {
        // Stored before the base class gets the image, so that IsKept can already answer true for
        // one decoded just now.
        PDF_TRY(m_images.End(imageLoader));
        return CPdfGraphicsOperatorExecutor::OnEndImage(imageLoader);
    }

    CPdfType3Font::CImageKeeper m_images;
    TGlyphKind m_kind = TGlyphKind::None;
};

/// Collects a glyph procedure.
class CPdfCharProcStream final : public CPdfBufferedStream {
public:
    using CPdfBufferedStream::CPdfBufferedStream;

private:
    /// A font may keep 256 of them.
    size_t MaxSize() const override { return 4 << 20; }
};

/// Shares an entry that must be a dictionary; Unexpected for any other value.
TPdfError ReadDictionary(const CPdfDictionary& font, std::string_view key, CPdfResolver& resolver,
                         CPdfAutoReleasePtr<const CPdfDictionary>& result)
{
    const CPdfObject* value = font.Find(key);
    if (value)
        PDF_TRY(resolver.Resolve(value));
    result = PdfRetain(value ? value->Dictionary() : nullptr);
    return result ? TPdfError::None : TPdfError::Unexpected;
}

}  // namespace

/// All of the font that does not depend on where it is used.
struct CPdfType3Font::TGlyphs final : CPdfRefObjectBase {
    struct TProcedure {
        CPdfByteVector bytes;
        // Read without the mutex, so it is atomic and is set only after `bytes` is complete.
        std::atomic<bool> isLoaded = false;
    };

    CPdfRect fontBBox;
    CPdfMatrix fontMatrix;
    size_t firstChar = 0;
    CPdfVector<double> widths;
    // Serves ToUnicode alone; glyphs are found through the names in `differences`.
    const CPdfCharset* baseEncoding = nullptr;
    CPdfDifferences differences;
    CPdfAutoReleasePtr<const CPdfDictionary> charProcs;

    std::mutex mutex;  ///< For storing a procedure.
    std::array<TProcedure, UINT8_MAX + 1> procedures;
};

CPdfType3Font::CPdfType3Font(CPdfDocument& document) : CPdfFont(document) {}

CPdfType3Font::~CPdfType3Font() = default;

TPdfError CPdfType3Font::Load(const CPdfDictionary& dictionary)
{
    // The loaders below write into this object, so it comes first. The resources stay outside it,
    // because fonts that share it may differ in them.
    PDF_TRY(PdfCreate(m_glyphs));
    CPdfResolver resolver(Document());
    const CPdfArray* box = nullptr;
    if (const TPdfError error = dictionary.GetValueEx("FontBBox", box, resolver); Failed(error))
        return IsFatal(error) ? error : TPdfError::InvalidArgument;
    PDF_TRY(box->GetRect(m_glyphs->fontBBox, resolver));

    ReadToUnicodeEntry(dictionary);
    PDF_TRY(LoadWidths(dictionary, resolver));
    PDF_TRY(LoadEncoding(dictionary, resolver));
    PDF_TRY(ReadDictionary(dictionary, "CharProcs", resolver, m_glyphs->charProcs));
    PDF_TRY(LoadFontMatrix(dictionary, resolver));
    return dictionary.Find("Resources") ? ReadDictionary(dictionary, "Resources", resolver, m_resources)
                                        : TPdfError::None;
}

TPdfError CPdfType3Font::LoadWidths(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    int32_t first = 0, last = 0;
    PDF_TRY(dictionary.GetValueEx("FirstChar", first, resolver));
    PDF_TRY(dictionary.GetValueEx("LastChar", last, resolver));
    // With these bounds the number of widths lies between 1 and 256: FirstChar 32 and LastChar 126
    // make 95. A longer Widths array is accepted and its surplus ignored.
    if (first < 0 || last < first || last > UINT8_MAX)
        return TPdfError::InvalidArgument;

    const CPdfArray* widths = nullptr;
    PDF_TRY(dictionary.GetValueEx("Widths", widths, resolver));
    m_glyphs->firstChar = first;
    PDF_TRY(m_glyphs->widths.SetSize(last - first + 1));
    if (widths->Size() < m_glyphs->widths.Size())
        return TPdfError::InvalidArgument;
    return widths->GetNumbers(m_glyphs->widths, resolver);
}

TPdfError CPdfType3Font::LoadEncoding(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    if (CPdfName name; Succeeded(dictionary.GetValueEx("Encoding", name))) {
        m_glyphs->baseEncoding = PdfNamedEncoding(name);
        return TPdfError::None;
    }
    const CPdfDictionary* encoding = nullptr;
    PDF_TRY(dictionary.GetValueEx("Encoding", encoding, resolver));
    m_glyphs->baseEncoding = PdfNamedEncoding(encoding->GetValueOr("BaseEncoding", CPdfName()));
    return m_glyphs->differences.Load(*encoding, resolver);
}

TPdfError CPdfType3Font::LoadFontMatrix(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    const CPdfObject* value = dictionary.Find("FontMatrix");
    if (value)
        PDF_TRY(resolver.ResolveFully(value));
    const CPdfArray* numbers = value ? value->Array() : nullptr;
    return numbers && numbers->Size() == 6 ? numbers->GetMatrix(m_glyphs->fontMatrix, resolver) : TPdfError::Unexpected;
}

// A font that has resources, or is offered none, answers itself. Otherwise a second font shares
// the glyph data and takes the offered resources, while this one stays as it was for other
// callers. The new font starts without kept images, as each font has its own.
TPdfError CPdfType3Font::WithParentResources(const CPdfDictionary* resources, CPdfFontPtr& result)
{
    CPdfAutoReleasePtr<CPdfType3Font> font = PdfRetain(this);
    if (resources && !m_resources) {
        PDF_TRY(PdfCreate(font, Document()));
        font->CopyToUnicodeEntry(*this);
        font->m_glyphs = m_glyphs;
        font->m_resources = PdfRetain(resources);
    }
    result = std::move(font);
    return TPdfError::None;
}

const CPdfObject* CPdfType3Font::FindCharProc(uint16_t code) const
{
    const CPdfAsciiStringBuffer* name = m_glyphs->differences.Find(code);
    return name ? m_glyphs->charProcs->Find(*name) : nullptr;
}

double CPdfType3Font::HAdvance(uint16_t code, double scale) const
{
    const TGlyphs& glyphs = *m_glyphs;
    // With FirstChar 32 and 95 widths, codes 32 to 126 have a width. The first test also keeps the
    // unsigned subtraction from wrapping round.
    if (code < glyphs.firstChar || code - glyphs.firstChar >= glyphs.widths.Size())
        return 0;
    return glyphs.widths[code - glyphs.firstChar] * scale * glyphs.fontMatrix.a + glyphs.fontMatrix.e;
}

TPdfError CPdfType3Font::DrawGlyph(uint16_t code, CPdfGraphics& graphics, double& advance)
{
    // A glyph that fails to paint, short of a fatal error, does not stop the text, which advances
    // past it. Invisible text advances as well.
    if (graphics.State().textRenderingMode != TPdfTextRenderingMode::Invisible)
        PDF_TRY(OnlyFatal(PaintGlyph(code, graphics)));
    advance = HAdvance(code, graphics.State().fontSize * graphics.State().horizontalScaling);
    return TPdfError::None;
}

TPdfError CPdfType3Font::PaintGlyph(uint16_t code, CPdfGraphics& graphics)
{
    const CPdfObject* entry = FindCharProc(code);
    const CPdfNestingScope nesting(graphics, {});
    // A procedure may show text in a Type 3 font, even its own, so the depth is bounded. Beyond
    // the limit the glyph stays blank, without an error.
    const CPdfNestingGuard glyphNesting(graphics.DrawingRecord().glyphDepth, kMaxGlyphDepth);
    if (!entry || nesting.IsRefused() || glyphNesting.IsTooDeep())
        return TPdfError::None;

    const CPdfMatrix textMatrix = graphics.TextMatrix();
    CPdfGraphics::CNestedFloor floor(graphics);
    PDF_TRY(floor.Enter());
    CPdfGraphicsState& state = graphics.State();
    // Each step applies before the ones above it: glyph space goes through the font matrix, then
    // size, horizontal scaling and rise, then the text matrix and the old CTM. At size 12, scaling
    // 1 and a matrix scale of 0.001, 500 glyph units become 6 in text space.
    state.ModifyCTM(textMatrix);
    state.ModifyCTM({state.fontSize * state.horizontalScaling, 0, 0, state.fontSize, 0, state.textRise});
    state.ModifyCTM(m_glyphs->fontMatrix);
    // Needs the CTM just set, and comes before loading, so that a glyph outside the clip costs no
    // decoding.
    if (!IsGlyphVisible(graphics))
        return TPdfError::None;

    TPdfBytes procedure;
    PDF_TRY(LoadProcedure(code, procedure));
    CPdfType3GlyphExecutor executor(Document(), graphics, *this, code, procedure);
    executor.SetDefaultMatrix(m_glyphs->fontMatrix);
    executor.SetResources(m_resources);
    return executor.Exec(procedure, true);
}

bool CPdfType3Font::FindImage(uint16_t code, size_t offset, TKeptImage& image) const
{
    const std::lock_guard lock(m_imageMutex);
    const TKeptImage* kept = m_images.Find(ImageKey(code, offset));
    // Copied under the lock, so that the caller has its own reference once the lock is released.
    if (kept)
        image = *kept;
    return kept != nullptr;
}

TPdfError CPdfType3Font::KeepImage(uint16_t code, size_t offset, TKeptImage image)
{
    const size_t size = image.image->CachedDataLen();
    const std::lock_guard lock(m_imageMutex);
    // An image that would pass the limit is no error; it is only decoded again at its next use.
    // The second test covers two threads that decoded the same image, which must not be counted
    // twice.
    if (m_imageBytes + size > kMaxKeptImageBytes || m_images.Contains(ImageKey(code, offset)))
        return TPdfError::None;
    PDF_TRY(m_images.SetEx(ImageKey(code, offset), std::move(image)));
    m_imageBytes += size;
    Document().Fonts().Charge(size);
    return TPdfError::None;
}

void CPdfType3Font::CImageKeeper::Begin(const uint8_t* at, CPdfInlineImageLoader& imageLoader)
{
    // An image outside the procedure's bytes has no offset in them to serve as a key, so it is
    // neither looked up nor kept.
    const bool isInProcedure = at >= m_procedure.data() && at < m_procedure.data() + m_procedure.size();
    m_imageOffset = isInProcedure ? std::optional(size_t(at - m_procedure.data())) : std::nullopt;
    if (TKeptImage kept; m_imageOffset && m_font.FindImage(m_code, *m_imageOffset, kept))
        imageLoader.Reuse(*kept.image, kept.dataLength);
}

TPdfError CPdfType3Font::CImageKeeper::End(const CPdfInlineImageLoader& imageLoader)
{
    // A reused image is in the store already. A failed, cut off or empty one stays out, or later
    // drawings would reuse the bad result.
    if (m_imageOffset && !imageLoader.IsReused() && !imageLoader.IsFailed() && !imageLoader.IsCutOff() &&
        imageLoader.DataLength() > 0 && imageLoader.Image()->IsCachable())
        PDF_TRY(m_font.KeepImage(m_code, *m_imageOffset, {PdfRetain(imageLoader.Image()), imageLoader.DataLength()}));
    return TPdfError::None;
}

bool CPdfType3Font::CImageKeeper::IsKept(const CPdfInlineImageLoader& imageLoader) const
{
    TKeptImage kept;
    // Compares the objects, since another thread may have stored its own decoding under the same
    // key.
    return m_imageOffset && !imageLoader.IsFailed() && m_font.FindImage(m_code, *m_imageOffset, kept) &&
           kept.image == imageLoader.Image();
}

const CPdfMatrix& CPdfType3Font::FontMatrix() const
{
    return m_glyphs->fontMatrix;
}

TPdfError CPdfType3Font::LoadProcedure(uint16_t code, TPdfBytes& procedure)
{
    // Stays empty for a code without a procedure, and for an entry that is neither a string nor a
    // stream reference.
    procedure = {};
    const CPdfObject* entry = FindCharProc(code);
    if (!entry)
        return TPdfError::None;
    if (CPdfByteString text; Succeeded(entry->GetValueEx(text)))
        procedure = AsBytes(text);
    else if (CPdfObjectIdentifier stream; Succeeded(entry->GetValueEx(stream)))
        PDF_TRY(GetProcedure(uint8_t(code), stream, procedure));
    return TPdfError::None;
}

bool CPdfType3Font::IsGlyphVisible(const CPdfGraphics& graphics) const
{
    const TPdfPixelBox& clip = graphics.State().clipBox;
    if (clip.IsEmpty())
        return false;
    // A box of four zeros says nothing of the extent of the glyphs, so it rules none out.
    if (m_glyphs->fontBBox == CPdfRect())
        return true;
    const CPdfRect box = graphics.State().ctm.TransformBounds(m_glyphs->fontBBox);
    return clip.x0 <= box.right && box.left <= clip.x1 && clip.y0 <= box.top && box.bottom <= clip.y1;
}

/// Of a damaged stream, what could be decoded is the procedure.
TPdfError CPdfType3Font::GetProcedure(uint8_t code, CPdfObjectIdentifier stream, TPdfBytes& procedure)
{
    TGlyphs::TProcedure& kept = m_glyphs->procedures[code];
    // Decoding runs outside the lock, so two threads may both do it; the second test, under the
    // lock, lets the first result stand. Kept bytes are not replaced, so a procedure in use stays
    // valid while the glyph data live.
    if (!kept.isLoaded) {
        CPdfCharProcStream loader(&Document());
        PDF_TRY(OnlyFatal(Document().LoadObject(stream, loader)));
        const std::lock_guard lock(m_glyphs->mutex);
        if (!kept.isLoaded) {
            kept.bytes = loader.DetachData();
            kept.isLoaded = true;
            Document().Fonts().Charge(kept.bytes.Size());
        }
    }
    procedure = kept.bytes;
    return TPdfError::None;
}

TPdfError CPdfType3Font::ToUnicode(std::string_view code, std::span<char16_t> buffer, size_t& count)
{
    const CPdfGenericCMap* cmap = nullptr;
    PDF_TRY(GetToUnicodeCMap(cmap));
    if (code.empty())
        return TPdfError::InvalidArgument;
    if (cmap)
        return cmap->Decode(code, buffer, count) != 0 ? TPdfError::None : TPdfError::InvalidArgument;

    // Only the first byte counts. Its name in Differences goes before the base encoding, and with
    // neither the byte is its own character: 65 gives U+0041.
    const uint8_t byte = uint8_t(code[0]);
    if (m_glyphs->differences.Find(byte))
        return m_glyphs->differences.ToUnicode(byte, buffer, count);
    const char16_t character = m_glyphs->baseEncoding ? m_glyphs->baseEncoding->ToUnicode(byte) : byte;
    return PdfCopyUnits({&character, 1}, buffer, count);
}
