/*
 * Keeps a form XObject's content as an editable tree and writes it back as the form's stream, as a
 * page, or into a buffer. Loading reads the dictionary first, then parses the content with its
 * resources. Resources are copied into the layout at the first need, and edits go to that copy.
 * Committing and exporting share one path: fonts are settled, then the tree is written into a sink
 * attached for that call. The form dictionary is built by a function that the free-standing form
 * writer uses too.
 */
#include "layout/form_content_layout.h"

#include "core/objects/resolver.h"
#include "core/scope.h"
#include "document/document.h"
#include "layout/layout_loader.h"

namespace {

/// What describes the stored data rather than the form; a commit writes new data.
constexpr std::string_view kDataKeys[] = {"Length", "Filter", "DecodeParms", "DL", "F", "FFilter", "FDecodeParms"};

}  // namespace

// The document is retained but the sink is only pointed to, so whoever attaches one keeps it alive
// while the layout may write.
CPdfFormContentLayout::CPdfFormContentLayout(CPdfDocument& document, CPdfAsciiStringBuffer* sink)
    : m_document(PdfRetain(&document)), m_sink(sink)
{}

CPdfFormContentLayout::~CPdfFormContentLayout() = default;

TPdfError CPdfFormContentLayout::Create(CPdfDocument& document, CPdfAutoReleasePtr<CPdfFormContentLayout>& layout)
{
    return PdfCreate(layout, document, nullptr);
}

TPdfError CPdfFormContentLayout::Load(CPdfDocument& document, CPdfObjectIdentifier id,
                                      const IPdfCancellationSignal* signal,
                                      CPdfAutoReleasePtr<CPdfFormContentLayout>& layout)
{
    // Built aside, so that a failure leaves the caller's layout as it was.
    CPdfAutoReleasePtr<CPdfFormContentLayout> made;
    PDF_TRY(PdfCreate(made, document, nullptr));
    made->m_id = id;
    PDF_TRY(document.LoadDictionary(id, made->m_loadedForm, signal));

    CPdfResolver resolver(document);
    const CPdfDictionary* resources = nullptr;
    // Resources, box and matrix that are missing or unreadable do not stop the load; each falls
    // back to its default. The content itself must load.
    if (const TPdfError found = made->m_loadedForm->GetValueEx("Resources", resources, resolver); Failed(found))
        resources = nullptr;
    if (Failed(made->m_loadedForm->GetRect("BBox", made->m_box, resolver)))
        made->m_box = {};
    if (Failed(made->m_loadedForm->GetMatrix("Matrix", made->m_matrix, resolver)))
        made->m_matrix = {};

    CPdfContentElementPtr head;
    PDF_TRY(CPdfContentStreamElement::LoadStream(document, id, resources, signal, head));
    PDF_TRY(CPdfLayoutLoader::Load(*made, true, head, signal));
    layout = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfFormContentLayout::SetBoundingBox(const CPdfRect& box)
{
    // The box is stored before the hook runs, which can therefore read it, and it stays stored if
    // the hook fails.
    m_box = box;
    return OnBoundingBoxChanged();
}

TPdfError CPdfFormContentLayout::GetDocument(CPdfDocument*& document) const
{
    document = m_document;
    return TPdfError::None;
}

TPdfError CPdfFormContentLayout::EnsureResources() const
{
    // Made once and then kept, so edits survive later calls; the member is mutable because const
    // readers come here too.
    if (m_resources)
        return TPdfError::None;
    if (m_loadedForm) {
        CPdfResolver resolver(*m_document);
        const CPdfObject* stored = m_loadedForm->Find("Resources");
        // An entry that is absent or does not resolve counts as no resources, while one that
        // resolves to something other than a dictionary is an error.
        if (stored && Succeeded(resolver.ResolveFully(stored))) {
            const CPdfDictionary* resources = stored->Dictionary();
            if (!resources)
                return TPdfError::InvalidArgument;
            // A clone, so that edits do not change the loaded form's dictionary.
            PDF_TRY(resources->Clone(m_resources));
        }
    }
    return m_resources ? TPdfError::None : PdfCreate(m_resources);
}

TPdfError CPdfFormContentLayout::GetResources(CPdfDictionaryPtr& resources) const
{
    PDF_TRY(EnsureResources());
    return m_resources->Clone(resources);
}

TPdfError CPdfFormContentLayout::SetResource(std::string_view category, std::string_view name, CPdfObject& value)
{
    PDF_TRY(EnsureResources());
    CPdfDictionaryPtr entries;
    const CPdfObject* stored = m_resources->Find(category);
    CPdfResolver resolver(*m_document);
    // The category may be an indirect object that other forms or pages share. Its entries are
    // cloned and the clone is put in its place, so a new name appears in this form alone. A
    // category that is missing or is no dictionary starts empty.
    if (stored && Succeeded(resolver.ResolveFully(stored)) && stored->Dictionary())
        PDF_TRY(stored->Dictionary()->Clone(entries));
    else
        PDF_TRY(PdfCreate(entries));
    PDF_TRY(entries->SetValueEx(name, &value));
    PDF_TRY(m_resources->SetValueEx(category, entries.Ptr()));
    DropCachedResources();
    return TPdfError::None;
}

TPdfError CPdfFormContentLayout::UpdateContents()
{
    // Without a sink an edit succeeds and writes nothing; the text is made at commit or export.
    return m_sink ? CPdfLayoutRoot::UpdateContents() : TPdfError::None;
}

TPdfError CPdfFormContentLayout::SetContents(TPdfBytes content)
{
    if (!m_sink)
        return TPdfError::AccessDenied;
    return m_sink->Set(AsText(content));
}

TPdfError CPdfFormContentLayout::WriteContent(CPdfAsciiStringBuffer& content)
{
    // The sink is swapped for the length of the call and put back on failure as well, so an
    // attached sink sees nothing of this write.
    CPdfAsciiStringBuffer* const attached = std::exchange(m_sink, &content);
    const CPdfScopeExit detach([&] { m_sink = attached; });
    content.Clear();
    return UpdateContents();
}

TPdfError CPdfFormContentLayout::PrepareContent(CPdfAsciiStringBuffer& content)
{
    // The order matters: fonts get their objects, then the resources name them, and then the
    // content that uses those names is written.
    PDF_TRY(CommitFonts());
    PDF_TRY(UpdateFontResources());
    return WriteContent(content);
}

TPdfError CPdfFormContentLayout::BuildFormDictionary(CPdfDictionaryPtr& form)
{
    CPdfDictionaryPtr made;
    if (m_loadedForm)
        PDF_TRY(m_loadedForm->Clone(made));
    else
        PDF_TRY(PdfCreate(made));
    // When no resources were needed yet, m_resources is null and the clone keeps the entry that
    // the form was loaded with.
    PDF_TRY(PdfMakeFormDictionary(*made, m_box, m_matrix, m_resources));
    form = std::move(made);
    return TPdfError::None;
}

TPdfError PdfMakeFormDictionary(CPdfDictionary& form, const CPdfRect& box, const CPdfMatrix& matrix,
                                CPdfDictionary* resources)
{
    for (const std::string_view key : kDataKeys)
        (void)form.Remove(key);  // NotFound for a key that the form did not have.
    PDF_TRY(form.SetValueEx("Type", CPdfName("XObject")));
    PDF_TRY(form.SetValueEx("Subtype", CPdfName("Form")));
    PDF_TRY(form.SetValueEx("BBox", CPdfArray::Create(box).Ptr()));
    const std::array values{matrix.a, matrix.b, matrix.c, matrix.d, matrix.e, matrix.f};
    PDF_TRY(form.SetValueEx("Matrix", CPdfArray::Create(values).Ptr()));
    return resources ? form.SetValueEx("Resources", resources) : TPdfError::None;
}

TPdfError CPdfFormContentLayout::Commit(std::optional<const CPdfDictionary*> pieceInfo, CPdfObjectIdentifier& id)
{
    CPdfAsciiStringBuffer content;
    PDF_TRY(PrepareContent(content));
    CPdfDictionaryPtr form;
    PDF_TRY(BuildFormDictionary(form));
    // An unset optional leaves a loaded form's own entry alone.
    if (pieceInfo)
        PDF_TRY(form->SetCopy("PieceInfo", *pieceInfo));
    // Object number 0 means no object yet. AddObject fills m_id, so if the first commit adds
    // object 12, the next one replaces object 12.
    if (m_id.number != 0)
        PDF_TRY(m_document->SetObject(m_id, *form, AsBytes(content.View())));
    else
        PDF_TRY(m_document->AddObject(*form, AsBytes(content.View()), m_id));
    id = m_id;
    return TPdfError::None;
}

TPdfError CPdfFormContentLayout::ExportToPage(CPdfDictionaryPtr& page)
{
    // A page dictionary has no matrix entry to carry another one. Tested before PrepareContent, so
    // a refusal changes nothing.
    if (!(Matrix() == CPdfMatrix::Identity()))
        return TPdfError::Unsupported;
    CPdfAsciiStringBuffer content;
    PDF_TRY(PrepareContent(content));
    CPdfDictionaryPtr streamDictionary;
    PDF_TRY(PdfCreate(streamDictionary));
    CPdfObjectIdentifier contents;
    PDF_TRY(m_document->AddObject(*streamDictionary, AsBytes(content.View()), contents));

    CPdfDictionaryPtr made;
    PDF_TRY(PdfCreate(made));
    PDF_TRY(made->SetValueEx("Type", CPdfName("Page")));
    PDF_TRY(made->SetValueEx("Contents", contents));
    PDF_TRY(made->SetValueEx("MediaBox", CPdfArray::Create(m_box).Ptr()));
    if (m_resources)
        PDF_TRY(made->SetCopy("Resources", m_resources));
    page = std::move(made);
    return TPdfError::None;
}

TPdfError PdfWriteContentForm(CPdfDocument& document, const CPdfRect& box, const CPdfDictionary& resources,
                              TPdfBytes content, CPdfObjectIdentifier& id)
{
    CPdfDictionaryPtr form, ownResources;
    PDF_TRY(PdfCreate(form));
    // The form dictionary takes its resources by a pointer that is not const, hence a copy of the
    // caller's.
    PDF_TRY(resources.Clone(ownResources));
    PDF_TRY(PdfMakeFormDictionary(*form, box, {}, ownResources));
    if (id.number != 0)
        return document.SetObject(id, *form, content, {.compress = true});
    return document.AddObject(*form, content, id, {.compress = true});
}

TPdfError CPdfPixelGraphics::Init(const CPdfDocument& document, const IPdfCancellationSignal* signal)
{
    // The hidden groups are collected before the graphics get a pointer to the set. Set and bitmap
    // are members declared before the graphics, so they outlive it.
    PDF_TRY(document.GetHiddenOCGroupIds(m_hidden));
    PDF_TRY(m_graphics.Init({}, &m_bitmap, nullptr, &m_hidden));
    m_graphics.SetCancellationSignal(signal);
    return TPdfError::None;
}
