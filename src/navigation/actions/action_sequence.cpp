#include "navigation/actions/action_sequence.h"

#include "document/document.h"

namespace {

TPdfError GetDictionaryWithoutNext(const CPdfAction& action, CPdfDictionaryPtr& dictionary)
{
    PDF_TRY(action.GetDictionary(dictionary));
    return AllowMissing(dictionary->Remove("Next"));
}

}  // namespace

TPdfError CPdfActionSequence::AddAction(CPdfAction& action, TFollowers followers)
{
    PDF_TRY(m_actions.Add(PdfRetain(&action)));
    if (followers == TFollowers::Include) {
        for (const CPdfActionPtr& follower : action.NextActions())
            PDF_TRY(AddAction(*follower, followers));
    }
    return TPdfError::None;
}

TPdfError CPdfActionSequence::CreateCompositeAction(CPdfDocument& document, CPdfActionPtr& result) const
{
    if (m_actions.IsEmpty())
        return TPdfError::Unexpected;
    for (const CPdfActionPtr& action : m_actions)
        PDF_TRY(action->CheckDocument(document));
    CPdfDictionaryPtr first;
    PDF_TRY(GetDictionaryWithoutNext(*m_actions[0], first));

    CPdfArrayPtr followers;
    PDF_TRY(PdfCreate(followers));
    for (const CPdfActionPtr& action : std::span(m_actions).subspan(1)) {
        CPdfDictionaryPtr dictionary;
        PDF_TRY(GetDictionaryWithoutNext(*action, dictionary));
        PDF_TRY(followers->AddValueEx(dictionary));
    }
    if (followers->Size() > 0)
        PDF_TRY(first->SetValueEx("Next", followers));
    return document.LoadAction(*first, TPdfKeepCopy::Yes, result);
}
