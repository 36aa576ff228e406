#include "navigation/actions/form_actions.h"

#include "core/strings/text.h"
#include "document/document_base.h"
#include "navigation/file_specification.h"

namespace {

/// InvalidArgument for a value that is neither text nor a reference.
TPdfError ReadTarget(const CPdfObject* value, CPdfDocumentBase* document, TPdfActionTarget& target)
{
    CPdfResolver resolver(document);
    const CPdfObject* resolved = value;
    TPdfError result = resolver.Resolve(resolved);
    if (Succeeded(result))
        result = resolved->GetValueEx(target.name);
    if (Succeeded(result) || IsFatal(result))
        return result;
    target.name.Clear();
    return value ? value->GetValueEx(target.id) : TPdfError::InvalidArgument;
}

/// InvalidArgument when the document's catalog holds no interactive form, whose fields a list would name.
TPdfError RequireForm(CPdfResolver& resolver)
{
    const CPdfDocumentBase* document = resolver.Document();
    const CPdfAutoReleasePtr<const CPdfDictionary> trailer = document ? document->Trailer() : nullptr;
    const CPdfDictionary* catalog = nullptr;
    const CPdfDictionary* form = nullptr;
    TPdfError found = trailer ? trailer->GetValueEx("Root", catalog, resolver) : TPdfError::NotFound;
    if (Succeeded(found))
        found = catalog->GetValueEx("AcroForm", form, resolver);
    PDF_TRY(OnlyFatal(found));
    return Succeeded(found) ? TPdfError::None : TPdfError::InvalidArgument;
}

}  // namespace

TPdfError CPdfFieldSelection::LoadSelection(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    if (dictionary.Find("Fields")) {
        const CPdfArray* fields = nullptr;
        PDF_TRY(dictionary.GetValueEx("Fields", fields, resolver));
        PDF_TRY(RequireForm(resolver));
        PDF_TRY(m_fields.emplace().SetSize(fields->Size()));
        for (size_t i = 0; i < fields->Size(); ++i)
            PDF_TRY(OnlyFatal(ReadTarget(fields->Find(i), resolver.Document(), (*m_fields)[i])));
    }
    return AllowMissing(dictionary.GetValueEx("Flags", m_flags, resolver));
}

TPdfError CPdfActionSubmitForm::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    const CPdfObject* value = dictionary.Find("F");
    if (!value)
        return TPdfError::InvalidArgument;
    CPdfFileSpecificationPtr file;
    PDF_TRY(CPdfFileSpecification::Load(*resolver.Document(), *value, file));
    if (file->FileSystem() != CPdfFileSpecification::kUrlFileSystem)
        return TPdfError::InvalidArgument;
    PDF_TRY(file->File().empty() ? ConvertToUTF8(file->UnicodeFile(), m_url) : m_url.Set(file->File()));
    return LoadSelection(dictionary, resolver);
}

TPdfError CPdfActionResetForm::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    return LoadSelection(dictionary, resolver);
}

TPdfError CPdfActionHide::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    PDF_TRY(OnlyFatal(dictionary.GetValueEx("H", m_hide, resolver)));
    if (!dictionary.Find("T"))
        return TPdfError::NotFound;
    const CPdfArray* targets = nullptr;
    PDF_TRY(OnlyFatal(dictionary.GetValueEx("T", targets, resolver)));
    if (!targets)
        return AddTarget(dictionary.Find("T"), resolver.Document());
    for (const CPdfObjectPtr& target : *targets)
        PDF_TRY(AddTarget(target, resolver.Document()));
    return TPdfError::None;
}

TPdfError CPdfActionHide::AddTarget(const CPdfObject* value, CPdfDocumentBase* document)
{
    TPdfActionTarget target;
    PDF_TRY(ReadTarget(value, document, target));
    return m_targets.Add(std::move(target));
}
