// Loads a document whose form comes from the input, split at 0xFF bytes: the first piece holds entries of the AcroForm
// dictionary, each further one a widget annotation on the page that is also a root field. Object 3 is a font for the
// default resources. Every field is reset, every widget redrawn, each button clicked and each text widget typed
// into; then the page is drawn, the document pushed and saved, and what is saved must open again.

#include "core/files/file_mem.h"
#include "forms/form.h"
#include "forms/form_field.h"
#include "forms/widget_annotation.h"
#include "page_fuzzing.h"
#include "support/pdf_builder.h"
#include "support/test_document.h"

namespace {

constexpr size_t kMaxWidgets = 6;

std::string BuildPdf(std::string_view input)
{
    CPdfBuilder builder;
    const int font = builder.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const std::string_view form = input.substr(0, input.find('\xFF'));
    input.remove_prefix(std::min(form.size() + 1, input.size()));

    std::vector<std::pair<int, std::string_view>> widgets;
    std::string refs;
    while (!input.empty() && widgets.size() < kMaxWidgets) {
        const std::string_view piece = input.substr(0, input.find('\xFF'));
        input.remove_prefix(std::min(piece.size() + 1, input.size()));
        widgets.emplace_back(builder.Reserve(), piece);
        refs += Ref(widgets.back().first) + " ";
    }
    const int page =
        builder.AddPage("", "/Font << /Helv " + Ref(font) + " >>", "/MediaBox [0 0 200 200] /Annots [" + refs + "]");
    for (const auto& [id, piece] : widgets)
        builder.Set(id, "<< /Type /Annot /Subtype /Widget /P " + Ref(page) + " " + std::string(piece) + "\n>>");
    builder.AddCatalogEntries("/AcroForm << /Fields [" + refs + "] /DR << /Font << /Helv " + Ref(font) +
                              " >> >> /DA (/Helv 0 Tf 0 g) " + std::string(form) + "\n>>");
    return builder.Build();
}

void EditWidget(CPdfDocument& document, CPdfWidgetAnnotation& widget)
{
    PdfIgnore(widget.SetBackgroundColorRGB(0xE0E0F0));  // Makes the look stale, so that writing draws it anew.
    if (widget.IsButton())
        PdfIgnore(widget.Click());
    if (widget.IsText() || widget.IsEditableComboBox()) {
        size_t caret = 0;
        if (Succeeded(widget.Focus()) && widget.Layout())
            PdfIgnore(widget.Replace(0, widget.ContentLength(), u"typed \u00E9\r\nline", caret));
        PdfIgnore(document.ClearFocus());
    }
    if (widget.IsListBox() && Succeeded(widget.Focus())) {
        PdfIgnore(widget.SelectOption(0));
        PdfIgnore(document.ClearFocus());
    }
    PdfIgnore(widget.Serialize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<CPdfPage> page;
    try {
        document = OpenEditableDocument(BuildPdf(AsText({data, size})));
        page = LoadPage(*document, 0);
    } catch (const std::exception&) {
        return 0;
    }
    if (CPdfForm* form = document->Form()) {
        CPdfForm::TFields fields;
        if (Succeeded(form->GetTerminalFields(fields)))
            for (CPdfFormField* field : fields)
                PdfIgnore(field->ResetValue());
    }
    CPdfPage::TAnnotations annotations;
    if (Succeeded(page->GetAnnotations(annotations)))
        for (CPdfAnnotation* annotation : annotations)
            if (annotation->Type() == TPdfAnnotationType::Widget)
                EditWidget(*document, static_cast<CPdfWidgetAnnotation&>(*annotation));

    using enum CPdfPage::TLoadContentFlags;
    PdfIgnore(RunPageTask(*page, DrawContent | DrawAnnotations));
    if (Succeeded(page->Serialize()) && Succeeded(document->PushState())) {
        const auto file = CPdfFileMem::Create();
        CPdfDocumentPtr saved;
        if (Succeeded(document->SaveCopy(*file)))
            FuzzRequire(Succeeded(TryOpenDocument(AsText(file->Contents()), saved)) && saved->PageCount() == 1);
    }
    document->Close(false);  // As the application does: what the form still holds lets go of the document.
    return 0;
}
