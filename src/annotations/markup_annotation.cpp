// The entries that every annotation with an author's remark shares, and writing it when the user leaves it.

#include "annotations/annotation.h"

#include "document/document.h"

namespace {

constexpr std::string_view kCustomOptionsKey = "com.ostrelva.pdf.CustomOptions";
// "IRT" is not among them: Load reads it, but Write does not put it out.
constexpr std::string_view kMarkupKeys[] = {"Popup", "T", "Subj", kCustomOptionsKey};

}  // namespace

// Shared by markup annotations and links, which call it after the base class has handled the loss
// of focus. Without a dispatcher nothing is saved.
void CPdfAnnotation::SaveOnLostFocus()
{
    if (!m_dispatcher)
        return;
    // The annotation is serialized before the state is pushed, and a failure here skips the push.
    // The dispatcher is asked whether it was modified, so leaving an unchanged annotation adds no
    // state.
    TPdfError error = Serialize();
    if (Succeeded(error) && m_dispatcher->IsAnnotationModified(*this))
        error = m_document->PushState();
    // Handles an error from either step; the caller gets no result, so the dispatcher is the one
    // to hear of it.
    if (Failed(error))
        m_dispatcher->ReportErrorAndRestore(error);
}

CPdfObjectIdentifier CPdfMarkupAnnotation::Popup() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_popup;
}

CPdfObjectIdentifier CPdfMarkupAnnotation::InReplyTo() const
{
    const CPdfAutoSyncLock lock(Lock());
    return m_inReplyTo;
}

TPdfError CPdfMarkupAnnotation::SetPopup(CPdfObjectIdentifier popup)
{
    const CPdfAutoSyncLock lock(Lock());
    // The exchange stores the new identifier and returns the old one, so setting the same popup
    // again marks nothing.
    if (std::exchange(m_popup, popup) != popup)
        SetModifiedUnderLock(false);
    return TPdfError::None;
}

TPdfError CPdfMarkupAnnotation::GetTitle(CPdfStringBuffer& title) const
{
    const CPdfAutoSyncLock lock(Lock());
    return title.Set(m_title.View());
}

TPdfError CPdfMarkupAnnotation::GetSubject(CPdfStringBuffer& subject) const
{
    const CPdfAutoSyncLock lock(Lock());
    return subject.Set(m_subject.View());
}

TPdfError CPdfMarkupAnnotation::SetText(CPdfStringBuffer& stored, std::u16string_view text)
{
    const CPdfAutoSyncLock lock(Lock());
    // Null and empty compare equal: only a different text is a change.
    if (stored.View() == text)
        return TPdfError::None;
    // Filled apart from the stored text, so a failure keeps the old one.
    CPdfStringBuffer updated;
    PDF_TRY(updated.Set(text));
    stored = std::move(updated);
    SetModifiedUnderLock(false);
    return TPdfError::None;
}

TPdfError CPdfMarkupAnnotation::SetTitle(std::u16string_view title)
{
    return SetText(m_title, title);
}

TPdfError CPdfMarkupAnnotation::SetSubject(std::u16string_view subject)
{
    return SetText(m_subject, subject);
}

TPdfError CPdfMarkupAnnotation::GetCustomOptions(CPdfDictionaryPtr& options)
{
    const CPdfAutoSyncLock lock(Lock());
    // Made on first request, so the caller never gets null on success. The caller shares this
    // dictionary with the annotation, and Write puts it out from then on, even while it is empty.
    if (!m_customOptions)
        PDF_TRY(PdfCreate(m_customOptions));
    options = m_customOptions;
    return TPdfError::None;
}

void CPdfMarkupAnnotation::OnLostFocus(IPdfFocusable* successor)
{
    CPdfAnnotation::OnLostFocus(successor);
    SaveOnLostFocus();
}

void CPdfMarkupAnnotation::Reset()
{
    CPdfAnnotation::Reset();
    m_title.Clear();
    m_subject.Clear();
    m_customOptions = nullptr;
    m_popup = {};
    m_inReplyTo = {};
}

TPdfError CPdfMarkupAnnotation::Init(const CPdfPage* page, const CPdfPoint& p1, const CPdfPoint& p2, bool reload)
{
    PDF_TRY(CPdfAnnotation::Init(page, p1, p2, reload));
    // Added to the flags that the base class has left, and therefore set after its Init.
    SetFlags(Flags() | uint32_t(TFlags::Print));
    return TPdfError::None;
}

TPdfError CPdfMarkupAnnotation::Load(const CPdfPage* page, const CPdfDictionary& dictionary, bool reload)
{
    PDF_TRY(CPdfAnnotation::Load(page, dictionary, reload));
    CPdfResolver resolver(Document());
    // Read without a resolver, as the identifier of the object and not its content. A missing or
    // malformed entry is ignored.
    PdfIgnore(dictionary.GetValueEx("Popup", m_popup));
    PdfIgnore(dictionary.GetValueEx("IRT", m_inReplyTo));
    // A title or subject that cannot be read does not stop the load; only a fatal error does.
    PDF_TRY(OnlyFatal(dictionary.GetValueEx("T", m_title, resolver)));
    PDF_TRY(OnlyFatal(dictionary.GetValueEx("Subj", m_subject, resolver)));
    const CPdfDictionary* options = nullptr;
    if (const TPdfError error = dictionary.GetValueEx(kCustomOptionsKey, options, resolver); Failed(error))
        return OnlyFatal(error);
    // A clone, so that changes made through GetCustomOptions do not reach the dictionary being
    // loaded.
    return options->Clone(m_customOptions);
}

TPdfError CPdfMarkupAnnotation::Write(CPdfDictionary& dictionary) const
{
    PDF_TRY(CPdfAnnotation::Write(dictionary));
    if (!m_popup.IsNull())
        PDF_TRY(dictionary.SetValueEx("Popup", m_popup));
    // Being null decides, not being empty: an empty text that is not null is still written.
    if (!m_title.IsNull())
        PDF_TRY(dictionary.SetValueEx("T", m_title.View()));
    if (!m_subject.IsNull())
        PDF_TRY(dictionary.SetValueEx("Subj", m_subject.View()));
    return m_customOptions ? dictionary.SetValueEx(kCustomOptionsKey, m_customOptions.Ptr()) : TPdfError::None;
}

bool CPdfMarkupAnnotation::WritesKey(std::string_view key) const
{
    // Keys not found in the list are left to the base class to answer for.
    return std::ranges::find(kMarkupKeys, key) != std::end(kMarkupKeys) || CPdfAnnotation::WritesKey(key);
}
