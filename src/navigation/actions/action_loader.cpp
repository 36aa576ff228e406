#include "navigation/actions/action_loader.h"

#include "core/scope.h"
#include "navigation/actions/actions.h"
#include "navigation/actions/form_actions.h"

namespace {

template <typename Action>
TPdfError Create(CPdfActionPtr& action)
{
    return PdfCreate<Action>(action);
}

TPdfError CreateOfType(std::string_view type, CPdfActionPtr& action)
{
    constexpr std::pair<std::string_view, TPdfError (*)(CPdfActionPtr&)> kTypes[] = {
        {"GoTo", Create<CPdfActionGoTo>},
        {"GoToR", Create<CPdfActionGoToRemote>},
        {"Launch", Create<CPdfActionLaunch>},
        {"URI", Create<CPdfActionURI>},
        {"Hide", Create<CPdfActionHide>},
        {"Named", Create<CPdfActionNamed>},
        {"SubmitForm", Create<CPdfActionSubmitForm>},
        {"ResetForm", Create<CPdfActionResetForm>},
        {"JavaScript", Create<CPdfActionJS>},
    };
    for (const auto& [name, create] : kTypes) {
        if (name == type)
            return create(action);
    }
    return PdfCreate(action);
}

}  // namespace

TPdfError CPdfActionLoader::Load(const CPdfObject& value, CPdfActionPtr& result)
{
    if (CPdfObjectIdentifier id; Succeeded(value.GetValueEx(id)))
        PDF_TRY(m_loaded.Insert(id));
    CPdfResolver resolver(m_document);
    const CPdfObject* resolved = &value;
    PDF_TRY(resolver.Resolve(resolved));
    return resolved->Dictionary() ? LoadDictionary(*resolved->Dictionary(), result) : TPdfError::InvalidArgument;
}

TPdfError CPdfActionLoader::LoadDictionary(const CPdfDictionary& dictionary, CPdfActionPtr& result)
{
    const CPdfNestingGuard nesting(m_depth, kMaxDepth);
    ++m_count;
    CPdfResolver resolver(m_document);
    CPdfName type;
    PDF_TRY(dictionary.GetValueEx("S", type, resolver));
    CPdfActionPtr action;
    PDF_TRY(CreateOfType(type, action));
    action->MadeFor(m_document);
    if (m_keepCopy == TPdfKeepCopy::Yes)
        PDF_TRY(dictionary.Clone(action->m_dictionary));
    if (const CPdfObject* next = dictionary.Find("Next"))
        PDF_TRY(LoadNext(next, TPlace::Entry, *action));
    PDF_TRY(action->Load(dictionary, resolver));
    result = std::move(action);
    return TPdfError::None;
}

TPdfError CPdfActionLoader::LoadNext(const CPdfObject* value, TPlace place, CPdfAction& action)
{
    CPdfObjectIdentifier id;
    const bool isIndirect = value && Succeeded(value->GetValueEx(id));
    if (m_depth >= kMaxDepth || m_count >= kMaxActions || (isIndirect && m_loaded.Contains(id)))
        return TPdfError::None;
    if (isIndirect)
        PDF_TRY(m_loaded.Insert(id));

    CPdfResolver resolver(m_document);
    PDF_TRY(resolver.Resolve(value));
    if (value->Dictionary()) {
        CPdfActionPtr follower;
        PDF_TRY(OnlyFatal(LoadDictionary(*value->Dictionary(), follower)));
        return follower ? action.m_next.Add(std::move(follower)) : TPdfError::None;
    }
    if (!value->Array() || place == TPlace::ArrayElement)
        return TPdfError::Unexpected;
    for (const CPdfObjectPtr& element : *value->Array())
        PDF_TRY(LoadNext(element, TPlace::ArrayElement, action));
    return TPdfError::None;
}
