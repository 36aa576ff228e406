#include "save/trim_filter.h"

#include "document/document.h"

TPdfError CPdfObjectTrimFilter::FilterObject(const CPdfObject& object, CPdfObjectIdentifier id,
                                             std::optional<CPdfObjectIdentifier>& replacement)
{
    if (m_progress)
        m_progress->SetProgress(++m_counter);
    if (!object.Dictionary())
        return TPdfError::None;

    CPdfResolver resolver(m_document);
    CPdfName type;
    PDF_TRY(AllowMissing(object.Dictionary()->GetValueEx("Type", type, resolver)));
    if (type != "Page")
        return TPdfError::None;

    size_t pageNumber = 0;
    const TPdfError error = m_document.GetPageNumber(id, pageNumber);
    if (error == TPdfError::NotFound)
        replacement = CPdfObjectIdentifier();
    return AllowMissing(error);
}
