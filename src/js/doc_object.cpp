#include "js/doc_object.h"

#include "core/failure_note.h"
#include "document/document.h"
#include "forms/form.h"
#include "js/event_object.h"
#include "navigation/actions/actions.h"
#include "navigation/catalog.h"
#include "navigation/metadata/document_info.h"

namespace {

/// The document actions that scripts may set, by their names and their keys in the catalog's `AA`.
constexpr struct {
    std::string_view trigger, key;
} kDocumentTriggers[] = {
    {"WillSave", "WS"}, {"WillClose", "WC"}, {"WillPrint", "WP"}, {"DidSave", "DS"}, {"DidPrint", "DP"},
};

/// The form, when the document has fields; Unexpected otherwise.
TPdfError GetForm(const CPdfDocument& document, CPdfForm*& form)
{
    form = document.Form();
    return form && !form->IsEmpty() ? TPdfError::None : TPdfError::Unexpected;
}

/// The one argument of a setter, which must be there and not null.
TPdfError OnlyArgument(const TPdfJSHostCall& call)
{
    PDF_TRY(call.ExpectCount(1));
    return call.arguments[0] ? TPdfError::None : TPdfError::InvalidArgument;
}

/// Disclosure is the user's choice, or the document's own while it opens.
bool MayDisclose(const CPdfJSEventObject& event)
{
    switch (event.type) {
    case TPdfJSEventType::Batch:
    case TPdfJSEventType::Console: return true;
    case TPdfJSEventType::Doc:
    case TPdfJSEventType::Page: return event.name.View() == "Open";
    default: return false;
    }
}

}  // namespace

CPdfJSDocObject::CPdfJSDocObject(CPdfDocument& document, THold hold)
    : m_document(document), m_held(hold == THold::Document ? PdfRetain(&document) : nullptr)
{}

CPdfJSDocObject::~CPdfJSDocObject() = default;

TPdfError CPdfJSDocObject::Create(std::u16string_view id, CPdfDocument& document, THold hold,
                                  CPdfAutoReleasePtr<CPdfJSDocObject>& result)
{
    CPdfAutoReleasePtr<CPdfJSDocObject> made(new (std::nothrow) CPdfJSDocObject(document, hold));
    if (!made)
        return TPdfError::NoMemory;
    PDF_TRY(made->m_id.Set(id));
    result = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfJSDocObject::SetTitle(std::u16string_view title)
{
    CPdfAutoReleasePtr<CPdfDocumentInfo> info;
    PDF_TRY(m_document.GetDocumentInfo(info));
    return info->SetTitle(title);
}

TPdfError CPdfJSDocObject::Invoke(IPdfJSContext& context, const TPdfJSHostCall& call, CPdfJSValue::TPtr& result)
{
    using TRun = TPdfError(CPdfJSDocObject&, IPdfJSContext&, const TPdfJSHostCall&, CPdfJSValue::TPtr&);
    static constexpr TPdfJSMethod<TRun> kMethods[] = {
        {"getTitle",
         [](auto& doc, auto&, auto&, auto& result) {
             CPdfAutoReleasePtr<CPdfDocumentInfo> info;
             PDF_TRY(doc.m_document.GetDocumentInfo(info));
             CPdfStringBuffer title;
             const TPdfError read = info->GetTitle(std::nullopt, title);
             if (read != TPdfError::NotFound)  // A document without a title has an empty one.
                 PDF_TRY(read);
             return CPdfJSValue::Create(title.View(), result);
         }},
        {"setTitle",
         [](auto& doc, auto& context, auto& call, auto&) {
             if (!context.IsEditor())
                 return kPdfJSEditorRequired;
             PDF_TRY(call.ExpectCount(1));
             CPdfStringBuffer title;
             PDF_TRY(call.Text(0, title));
             return doc.SetTitle(title);
         }},
        {"getDisclosed",
         [](auto& doc, auto&, auto&, auto& result) { return CPdfJSValue::Create(doc.m_disclosed, result); }},
        {"setDisclosed",
         [](auto& doc, auto& context, auto& call, auto&) {
             if (!MayDisclose(context.GetEventObject()))
                 return kPdfJSSecurityRestriction;
             PDF_TRY(OnlyArgument(call));
             return call.Flag(0, doc.m_disclosed);
         }},
        {"setAction", [](auto& doc, auto&, auto& call, auto&) { return doc.SetAction(call); }},
        {"getCalculate",
         [](auto& doc, auto&, auto&, auto& result) { return CPdfJSValue::Create(doc.m_calculate, result); }},
        {"setCalculate",
         [](auto& doc, auto&, auto& call, auto&) {
             PDF_TRY(OnlyArgument(call));
             return call.Flag(0, doc.m_calculate);
         }},
        {"calculateNow", [](auto& doc, auto& context, auto&, auto&) { return context.RequestCalculation(doc); }},
        {"getPageNum",
         [](auto& doc, auto&, auto&, auto& result) { return CPdfJSValue::Create(doc.m_pageNum, result); }},
        {"setPageNum",
         [](auto&, auto& context, auto& call, auto&) {
             // The page that scripts see changes when the application reports the new focused page.
             PDF_TRY(OnlyArgument(call));
             int32_t page = 0;
             PDF_TRY(call.Integer(0, page));
             if (page < 0)
                 return PdfNoteFailure(TPdfError::InvalidArgument, "a page number is never negative");
             context.GetHost().GoToPage(size_t(page));
             return TPdfError::None;
         }},
        {"getNumPages",
         [](auto& doc, auto&, auto&, auto& result) {
             return CPdfJSValue::Create(int32_t(std::min<size_t>(doc.m_document.PageCount(), INT32_MAX)), result);
         }},
        {"fieldExists",
         [](auto& doc, auto&, auto& call, auto& result) {
             PDF_TRY(OnlyArgument(call));
             CPdfStringBuffer name;
             PDF_TRY(call.Text(0, name));
             CPdfForm* form = nullptr;
             CPdfAutoReleasePtr<CPdfFormField> field;
             int64_t index = -1;
             const bool exists =
                 Succeeded(GetForm(doc.m_document, form)) && Succeeded(form->GetFieldWithIndex(name, field, index));
             return CPdfJSValue::Create(exists, result);
         }},
        {"resetForm", [](auto& doc, auto& context, auto& call, auto&) { return doc.ResetForm(context, call); }},
        {"getNumFields",
         [](auto& doc, auto&, auto&, auto& result) {
             CPdfForm* form = nullptr;
             PDF_TRY(GetForm(doc.m_document, form));
             CPdfForm::TFields fields;
             PDF_TRY(form->GetTerminalFields(fields));
             return CPdfJSValue::Create(int32_t(std::min<size_t>(fields.Size(), INT32_MAX)), result);
         }},
        {"getNthFieldName",
         [](auto& doc, auto&, auto& call, auto& result) { return doc.GetNthFieldName(call, result); }},
        {"print", [](auto& doc, auto& context, auto&, auto&) { return context.GetHost().OnPrint(doc.m_document); }},
    };
    TRun* run = PdfJSFindMethod(kMethods, call.method);
    return run ? run(*this, context, call, result) : TPdfError::NotImplemented;
}

TPdfError CPdfJSDocObject::SetAction(const TPdfJSHostCall& call)
{
    PDF_TRY(call.ExpectCount(2));
    CPdfStringBuffer script;
    CPdfAsciiStringBuffer trigger;
    PDF_TRY(call.Text(1, script));
    PDF_TRY(call.Utf8Text(0, trigger));
    const auto found =
        std::ranges::find_if(kDocumentTriggers, [&](const auto& entry) { return entry.trigger == trigger.View(); });
    if (found == std::end(kDocumentTriggers))
        return TPdfError::InvalidArgument;
    CPdfActionPtr action;
    PDF_TRY(CPdfActionJS::Create(script, action));
    CPdfAutoReleasePtr<CPdfCatalog> catalog;
    PDF_TRY(m_document.GetCatalogObject(catalog));
    return catalog->SetDocumentAction(found->key, action.Ptr());
}

TPdfError CPdfJSDocObject::ResetForm(IPdfJSContext& context, const TPdfJSHostCall& call)
{
    // A single name is no list, and resets nothing.
    const bool named = !call.arguments.empty();
    if (named && (!call.arguments[0] || call.arguments[0]->GetType() != TPdfJSType::Array))
        return TPdfError::None;
    CPdfForm* form = nullptr;
    CPdfForm::TFields fields;
    if (!named) {
        PDF_TRY(GetForm(m_document, form));
        PDF_TRY(form->GetTerminalFields(fields));
    } else {
        // An empty list names no field, and so needs no form.
        for (const CPdfJSValue::TPtr& element : call.arguments[0]->Children()) {
            CPdfStringBuffer name;
            PDF_TRY(element->GetStringValue(name));
            PDF_TRY(GetForm(m_document, form));
            CPdfAutoReleasePtr<CPdfFormField> field;
            const TPdfError found = form->GetField(name, field);
            if (found == TPdfError::NotFound)
                continue;
            PDF_TRY(found);
            PDF_TRY(field->CollectTerminalFields(fields));
        }
    }
    PDF_TRY(CPdfFormField::RefuseResetBesideXfa(fields));
    // Names that overlap, such as a field and its parent, reset each field once.
    for (size_t i = 0; i < fields.Size(); ++i) {
        CPdfFormField& field = *fields[i];
        if (std::any_of(fields.begin(), fields.begin() + i,
                        [&](const auto& earlier) { return earlier.Ptr() == &field; }))
            continue;
        PDF_TRY(field.ResetValue());
        PDF_TRY(context.OnFieldValueSet(field));
    }
    return TPdfError::None;
}

TPdfError CPdfJSDocObject::GetNthFieldName(const TPdfJSHostCall& call, CPdfJSValue::TPtr& result)
{
    if (call.arguments.empty())
        return TPdfError::InvalidArgument;
    int32_t index = 0;
    PDF_TRY(call.Integer(0, index));
    CPdfForm* form = nullptr;
    PDF_TRY(GetForm(m_document, form));
    CPdfForm::TFields fields;
    PDF_TRY(form->GetTerminalFields(fields));
    if (index < 0 || size_t(index) >= fields.Size())
        return PdfNoteFailure(TPdfError::InvalidArgument, "the form has no field of that number");
    CPdfStringBuffer name;
    PDF_TRY(fields[size_t(index)]->GetFullName(name));
    return CPdfJSValue::Create(name.View(), result);
}
