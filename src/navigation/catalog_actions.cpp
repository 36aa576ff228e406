// The actions that belong to the document as a whole.

#include "document/document.h"
#include "navigation/actions/action.h"
#include "navigation/catalog.h"

namespace {

constexpr std::string_view kAdditionalActions = "AA";

/// What the catalog's action members work on.
struct TOwner {
    TPdfError Init(const CPdfCatalog& part, CPdfDocument& owner)
    {
        if (Failed(part.GetDictionary(catalog)))
            return TPdfError::Unexpected;
        return PdfRetainOwner(part, owner, document);
    }

    CPdfDocument& Document() const { return *document; }

    CPdfDocumentPtr document;
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
};

}  // namespace

TPdfError CPdfCatalog::GetOpenAction(CPdfActionPtr& action) const
{
    action = nullptr;
    TOwner owner;
    PDF_TRY(owner.Init(*this, m_owner));
    const CPdfObject* value = owner.catalog->Find("OpenAction");
    if (!value)
        return TPdfError::None;
    PDF_TRY(OnlyFatal(owner.Document().CreateGoToAction(*value, action)));
    return action ? TPdfError::None : OnlyFatal(owner.Document().LoadAction(*value, TPdfKeepCopy::No, action));
}

TPdfError CPdfCatalog::GetDocumentAction(std::string_view trigger, CPdfActionPtr& action) const
{
    action = nullptr;
    TOwner owner;
    PDF_TRY(owner.Init(*this, m_owner));
    CPdfResolver resolver(owner.Document());
    const CPdfDictionary* actions = nullptr;
    PDF_TRY(OnlyFatal(owner.catalog->GetValueEx(kAdditionalActions, actions, resolver)));
    const CPdfObject* value = actions ? actions->Find(trigger) : nullptr;
    return value ? OnlyFatal(owner.Document().LoadAction(*value, TPdfKeepCopy::No, action)) : TPdfError::None;
}

TPdfError CPdfCatalog::SetDocumentAction(std::string_view trigger, const CPdfAction* action)
{
    TOwner owner;
    PDF_TRY(owner.Init(*this, m_owner));
    CPdfResolver resolver(owner.Document());
    const CPdfDictionary* present = nullptr;
    PDF_TRY(OnlyFatal(owner.catalog->GetValueEx(kAdditionalActions, present, resolver)));
    CPdfDictionaryPtr actions;
    PDF_TRY(present ? present->Clone(actions) : PdfCreate(actions));

    if (action) {
        CPdfDictionaryPtr dictionary;
        PDF_TRY(action->GetDictionary(dictionary));
        PDF_TRY(actions->SetValueEx(trigger, dictionary));
    } else {
        PdfIgnore(actions->Remove(trigger));
    }

    CPdfObjectIdentifier id;
    if (present && Succeeded(owner.catalog->GetValueEx(kAdditionalActions, id)))
        return owner.Document().SetObject(id, *actions);
    PDF_TRY(owner.Document().AddObject(*actions, id));
    return SetReference(kAdditionalActions, id);
}
