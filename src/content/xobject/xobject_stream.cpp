#include "content/xobject/xobject_stream.h"

#include "content/xobject/recorded_form.h"
#include "content/xobject/transparency_group.h"
#include "content/xobject/xobject_cache.h"
#include "content/xobject/xobject_image.h"
#include "document/document.h"
#include "raster/text_loader.h"

#include <bit>

CPdfXObjectStream::CPdfXObjectStream(CPdfOperatorExecutor& executor, CPdfGraphics& graphics, TPdfXObjectUse use)
    : CPdfStream(&executor.Document()), m_executor(executor), m_graphics(graphics), m_use(use)
{}

CPdfXObjectStream::~CPdfXObjectStream() = default;

TPdfError CPdfXObjectStream::Draw(CPdfObjectIdentifier id)
{
    const CPdfNestingScope nesting(m_graphics, id);
    if (nesting.IsRefused())
        return TPdfError::None;
    CPdfAutoReleasePtr<CPdfXObjectCache> cache;
    PDF_TRY(m_executor.Document().GetXObjectCache(cache));

    IPdfTextLoader* const textLoader = m_use == TPdfXObjectUse::Paint ? m_graphics.TextLoader() : nullptr;
    if (textLoader)
        PDF_TRY(textLoader->PushXObject(id));
    const TPdfError result = DrawOpenObject(id, *cache);
    m_maskedState.reset();
    if (textLoader)
        textLoader->PopXObject();
    return result;
}

TPdfError CPdfXObjectStream::DrawOpenObject(CPdfObjectIdentifier id, CPdfXObjectCache& cache)
{
    if (const CPdfXObjectDataHandlerPtr cached = cache.Find(id)) {
        if (const CPdfRecordedForm* recording = cached->ToRecordedForm())
            return End(Replay(*recording));
        if (!m_graphics.IsUnitSquareVisible() || !cached->NeedReload(m_graphics.State().ctm))
            return DrawCachedImage(*cached->ToImage());
        cache.Remove(id);
    }
    return Load(id, cache);
}

TPdfError CPdfXObjectStream::DrawCachedImage(const CPdfXObjectImage& image)
{
    if (m_executor.IsHiddenOptionalContent(image.OptionalContent()))
        return TPdfError::None;
    if (!m_graphics.IsUnitSquareVisible())
        return m_graphics.CollectImageBounds(image.Width(), image.Height());
    return image.DoCached(m_executor, m_graphics, m_use);
}

TPdfError CPdfXObjectStream::Replay(const CPdfRecordedForm& recording)
{
    PDF_TRY(Begin(recording.Dictionary()));
    return m_handler ? m_handler->AppendData(recording.Content(), true) : TPdfError::None;
}

TPdfError CPdfXObjectStream::Load(CPdfObjectIdentifier id, CPdfXObjectCache& cache)
{
    PDF_TRY(End(m_executor.Document().LoadObject(id, *this, m_graphics.CancellationSignal())));
    CDataHandler* const kept = m_recording ? m_recording.Ptr() : m_handler.Ptr();
    return kept && kept->IsCachable() ? cache.Add(id, *kept) : TPdfError::None;
}

TPdfError CPdfXObjectStream::Classify(const CPdfDictionary& dictionary, TKind& kind) const
{
    const CPdfName subtype = dictionary.GetValueOr("Subtype", CPdfName(""));
    if (m_executor.IsHiddenOptionalContent(dictionary.Find("OC")))
        kind = TKind::Hidden;
    else if (subtype == "Image")
        kind = TKind::Image;
    else if (subtype == "Form")
        kind = TKind::Form;
    else
        return TPdfError::InvalidArgument;
    return TPdfError::None;
}

TPdfError CPdfXObjectStream::CreateForm(const CPdfDictionary& dictionary,
                                        CPdfAutoReleasePtr<CPdfXObjectForm>& form) const
{
    if (dictionary.Find("Group"))
        return PdfCreate<CPdfXObjectTransparencyGroup>(form, m_executor, m_graphics);
    return PdfCreate(form, m_executor, m_graphics);
}

TPdfError CPdfXObjectStream::Begin(const CPdfDictionary& dictionary)
{
    TKind kind = TKind::Hidden;
    PDF_TRY(Classify(dictionary, kind));
    if (kind == TKind::Hidden)
        return TPdfError::None;
    return kind == TKind::Image ? BeginImage(dictionary) : BeginForm(dictionary);
}

TPdfError CPdfXObjectStream::BeginImage(const CPdfDictionary& dictionary)
{
    if (!m_graphics.IsUnitSquareVisible()) {
        int32_t width = 0;
        int32_t height = 0;
        PDF_TRY(CPdfXObjectImage::ReadSize(m_executor.Document(), dictionary, width, height));
        return m_graphics.CollectImageBounds(width, height);
    }
    CPdfAutoReleasePtr<CPdfXObjectImage> image;
    PDF_TRY(CPdfXObjectImage::Create(m_executor, dictionary, image));
    // The mask is drawn before the samples are decoded, and may give way to them in the cache, so that a large image
    // and its mask are not held at once. What was used once gives way before either.
    CPdfAutoReleasePtr<CPdfXObjectCache> cache;
    PDF_TRY(m_executor.Document().GetXObjectCache(cache));
    const size_t size = image->RowStride() * size_t(image->Height());
    cache->MakeRoom(Id(), size);
    if (m_use == TPdfXObjectUse::Paint && !image->MaskId().IsNull()) {
        PDF_TRY(image->BeginMask(m_executor, m_graphics, m_maskedState.emplace(m_graphics)));
        cache->MakeRoom(Id(), size);
    }
    m_mayReadDownward = MayReadDownward(*image);
    m_bands = Bands(*image);
    m_image = image;
    m_handler = std::move(image);
    return TPdfError::None;
}

/// Whether the image is large enough that it had better not be held whole while it is drawn.
bool CPdfXObjectStream::IsLarge(const CPdfXObjectImage& image)
{
    constexpr size_t kLeastSize = 4 << 20;
    return image.RowStride() * size_t(image.Height()) >= kLeastSize && !image.IsImageMask();
}

/// Whether the image is large and drawn upright, with its first row at the top, so that it may be decoded as it is
/// drawn, and not kept.
bool CPdfXObjectStream::MayReadDownward(const CPdfXObjectImage& image) const
{
    const CPdfMatrix& ctm = m_graphics.State().ctm;
    return IsLarge(image) && ctm.b == 0 && ctm.c == 0 && ctm.a != 0 && ctm.d < 0;
}

/// The bands in which a large image whose samples arrive as bytes may be drawn, as they arrive. Turned a quarter,
/// every band would read all of its columns.
CPdfXObjectStream::TBands CPdfXObjectStream::Bands(const CPdfXObjectImage& image) const
{
    constexpr size_t kBandSize = 1 << 20;
    constexpr size_t kLeastRows = 16;
    const CPdfMatrix& ctm = m_graphics.State().ctm;
    if (!IsLarge(image) || (ctm.a == 0 && ctm.d == 0))
        return {};
    const int32_t rowsAbove = PdfImageRowsAbove(image.Width(), image.Height(), ctm);
    // The rows held are a power of two; the band takes what the rows above it leave of them.
    const size_t least = std::max({kBandSize / image.RowStride(), size_t(rowsAbove), kLeastRows});
    const size_t rows = std::bit_ceil(least + size_t(rowsAbove)) - size_t(rowsAbove);
    return rows < size_t(image.Height()) ? TBands{int32_t(rows), rowsAbove} : TBands{};
}

TPdfError CPdfXObjectStream::BeginForm(const CPdfDictionary& dictionary)
{
    CPdfAutoReleasePtr<CPdfXObjectForm> form;
    PDF_TRY(CreateForm(dictionary, form));
    PDF_TRY(form->Load(dictionary));
    // Also a form that is clipped away runs its content, for the clip that it may leave pending.
    m_handler = form;
    m_form = std::move(form);
    return TPdfError::None;
}

/// Closes a form, however its content ended. A fatal error wins over the content's own.
TPdfError CPdfXObjectStream::End(TPdfError result)
{
    if (!m_form)
        return result;
    const TPdfError finished = IsFatal(result) ? result : m_form->Finish();
    m_handler = m_form = nullptr;
    return Failed(finished) ? finished : result;
}

void CPdfXObjectStream::OnStreamBegin(CPdfParser& parser)
{
    if (!parser.Check(Dictionary() ? Begin(*Dictionary()) : TPdfError::InvalidArgument))
        return;
    if (!m_handler)
        return parser.Stop();
    if (!m_form || parser.Check(BeginRecording()))
        CPdfStream::OnStreamBegin(parser);
}

/// A form read for the first time is drawn as it is decoded, and not copied.
TPdfError CPdfXObjectStream::BeginRecording()
{
    CPdfAutoReleasePtr<CPdfXObjectCache> cache;
    PDF_TRY(m_executor.Document().GetXObjectCache(cache));
    bool isRepeated = false;
    PDF_TRY(cache->NoteLoad(Id(), isRepeated));
    return isRepeated ? PdfCreate(m_recording, *Dictionary()) : TPdfError::None;
}

TPdfError CPdfXObjectStream::OnStreamData(TPdfBytes data, bool final)
{
    if (m_bands.rows > 0)
        PDF_TRY(ChooseBands());
    if (m_image && m_image->IsReadInBands())
        return PaintBands(data, final);
    PDF_TRY(m_handler->AppendData(data, final));
    if (m_form)
        return Record(data, final);
    return final ? PaintImage() : TPdfError::None;
}

bool CPdfXObjectStream::IsSatisfied() const
{
    return m_image && m_image->HasAllSamples();
}

TPdfError CPdfXObjectStream::OnImageData(IPdfImageData& data)
{
    // Most large images are drawn once; one that is loaded again is decoded whole and kept.
    if (m_mayReadDownward && data.CanReadDownward()) {
        CPdfAutoReleasePtr<CPdfXObjectCache> cache;
        PDF_TRY(m_executor.Document().GetXObjectCache(cache));
        bool isRepeated = false;
        PDF_TRY(cache->NoteLoad(Id(), isRepeated));
        if (!isRepeated)
            data.ReadDownward();
    }
    PDF_TRY(m_handler->SetData(data, m_graphics.State().ctm));
    return PaintImage();
}

/// Most large images are drawn once; one that is loaded again is held whole and kept.
TPdfError CPdfXObjectStream::ChooseBands()
{
    CPdfAutoReleasePtr<CPdfXObjectCache> cache;
    PDF_TRY(m_executor.Document().GetXObjectCache(cache));
    bool isRepeated = false;
    PDF_TRY(cache->NoteLoad(Id(), isRepeated));
    if (!isRepeated)
        m_image->ReadInBands(m_bands.rows, m_bands.rowsAbove);
    m_bands = {};
    return TPdfError::None;
}

TPdfError CPdfXObjectStream::PaintBands(TPdfBytes data, bool final)
{
    for (;;) {
        bool isComplete = false;
        PDF_TRY(m_image->AppendBand(data, final, isComplete));
        if (!isComplete)
            return TPdfError::None;
        PDF_TRY(PaintImage());
        if (!m_image->NextBand())
            return TPdfError::None;
    }
}

TPdfError CPdfXObjectStream::PaintImage()
{
    if (!m_maskedState)
        return m_handler->DoCached(m_executor, m_graphics, m_use);
    return m_handler->ToImage()->PaintUnderMask(m_graphics);
}

/// A form whose content would crowd out the images is not kept.
TPdfError CPdfXObjectStream::Record(TPdfBytes data, bool final)
{
    if (m_recording && m_recording->Content().size() + data.size() > m_executor.Document().ImageBudget())
        m_recording = nullptr;
    return m_recording ? m_recording->AppendData(data, final) : TPdfError::None;
}

TPdfError CPdfXObjectTGSMaskStream::Classify(const CPdfDictionary& dictionary, TKind& kind) const
{
    CPdfName subtype;
    PDF_TRY(dictionary.GetValueEx("Subtype", subtype));
    kind = TKind::Form;
    return subtype == "Form" ? TPdfError::None : TPdfError::InvalidArgument;
}

TPdfError CPdfXObjectTGSMaskStream::CreateForm(const CPdfDictionary&, CPdfAutoReleasePtr<CPdfXObjectForm>& form) const
{
    return PdfCreate<CPdfXObjectTransparencyGroupMask>(form, m_executor, m_graphics, m_source);
}
