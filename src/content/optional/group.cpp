/*
 * Loads a layer's name and intents from its dictionary and lets the name be changed under the
 * document's object lock. Create checks and fills a new group before handing it out, so callers
 * never receive one that is half loaded. The same lock guards the name and the set of observers,
 * which SetName asks before it stores a new name.
 */
#include "content/optional/group.h"

#include "document/document_base.h"

TPdfError CPdfOptionalContentGroup::Create(CPdfDocumentBase& document, CPdfObjectIdentifier id,
                                           CPdfOptionalContentGroupPtr& result)
{
    CPdfDictionaryPtr dictionary;
    PDF_TRY(document.LoadDictionary(id, dictionary));
    CPdfOptionalContentGroupPtr group;
    PDF_TRY(PdfCreate(group, id, document.ObjectLock()));
    CPdfResolver resolver(document);
    PDF_TRY(group->Load(*dictionary, resolver));
    result = std::move(group);
    return TPdfError::None;
}

CPdfOptionalContentGroup::CPdfOptionalContentGroup(CPdfObjectIdentifier id, IPdfSyncLock* objectLock)
    : m_id(id), m_lock(PdfRetain(objectLock))
{}

TPdfError CPdfOptionalContentGroup::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    CPdfName type;
    PDF_TRY(dictionary.GetValueEx("Type", type, resolver));
    // The type is required, so a membership dictionary is turned away here.
    if (type != "OCG")
        return TPdfError::Unexpected;
    PDF_TRY(dictionary.GetValueEx("Name", m_name, resolver));
    return m_intents.Load(dictionary, resolver);
}

std::u16string_view CPdfOptionalContentGroup::Name() const
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_name;
}

TPdfError CPdfOptionalContentGroup::SetName(std::u16string_view name)
{
    const CPdfAutoSyncLock lock(m_lock);
    if (m_name == name)
        return TPdfError::None;
    // Observers run while the old name is still stored. The first failure ends the loop and keeps
    // that name, though the observers before it have been told already.
    for (IObserver* observer : m_observers)
        PDF_TRY(observer->OnGroupChanged(*this));
    return m_name.Set(name);
}

TPdfError CPdfOptionalContentGroup::AddObserver(IObserver& observer)
{
    const CPdfAutoSyncLock lock(m_lock);
    return m_observers.Insert(&observer);
}

void CPdfOptionalContentGroup::RemoveObserver(IObserver& observer)
{
    const CPdfAutoSyncLock lock(m_lock);
    m_observers.Remove(&observer);
}
