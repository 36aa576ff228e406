/*
 * Keeps a parent identifier and an open state on top of what CPdfAnnotation handles. Load reads
 * them from the dictionary and Write puts them back; the public accessors take the annotation's
 * lock. Reset, Load and Write run the base class's part first.
 */
#include "annotations/popup_annotation.h"

#include "annotations/appearance.h"
#include "document/document.h"

CPdfObjectIdentifier CPdfPopupAnnotation::Parent() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_parent;
}

TPdfError CPdfPopupAnnotation::SetParent(CPdfObjectIdentifier parent)
{
    const CPdfAutoSyncLock lock(Lock());
    // Swapping and comparing in one step means that setting the same parent again does not mark
    // the annotation modified.
    if (std::exchange(m_parent, parent) != parent)
        SetModifiedUnderLock(false);
    return TPdfError::None;
}

bool CPdfPopupAnnotation::IsOpen() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_open;
}

TPdfError CPdfPopupAnnotation::SetOpen(bool open)
{
    const CPdfAutoSyncLock lock(Lock());
    if (std::exchange(m_open, open) != open)
        SetModifiedUnderLock(false);
    return TPdfError::None;
}

TPdfError CPdfPopupAnnotation::GetAppearance(TAppearanceMode,
                                             CPdfAutoReleasePtr<CPdfAnnotationAppearanceBase>& appearance) const
{
    // Null with success lets a caller such as EmbedPage pass over the pop-up and go on with the
    // page.
    appearance = nullptr;
    return TPdfError::None;
}

void CPdfPopupAnnotation::Reset()
{
    CPdfAnnotation::Reset();
    m_parent = {};
    m_open = false;
}

TPdfError CPdfPopupAnnotation::Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload)
{
    PDF_TRY(CPdfAnnotation::Load(page, dictionary, reload));
    // Takes the reference itself, without following it; a missing or malformed entry does not fail
    // the load.
    PdfIgnore(dictionary.GetValueEx("Parent", m_parent));
    CPdfResolver resolver(Document());
    PdfIgnore(dictionary.GetValueEx("Open", m_open, resolver));
    return TPdfError::None;
}

TPdfError CPdfPopupAnnotation::Write(CPdfDictionary& dictionary) const
{
    PDF_TRY(CPdfAnnotation::Write(dictionary));
    if (!m_parent.IsNull())
        PDF_TRY(dictionary.SetValueEx("Parent", m_parent));
    return dictionary.SetValueEx("Open", m_open);
}

// Names the keys that Write sets; a key added there belongs here too.
bool CPdfPopupAnnotation::WritesKey(std::string_view key) const
{
    return key == "Parent" || key == "Open" || CPdfAnnotation::WritesKey(key);
}
