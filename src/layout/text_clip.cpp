/*
 * Both methods walk the elements from First() through Last(), to write them out or to clone them
 * for a new clip.
 */
#include "layout/text_clip.h"

TPdfError CPdfTextClip::Serialize(CPdfAsciiStringBuffer& out) const
{
    for (const CPdfContentStreamElement* element = First(); element; element = element->Next()) {
        PDF_TRY(element->Serialize(out));
        // Tested after writing, so the last element is included.
        if (element == Last())
            break;
    }
    return TPdfError::None;
}

TPdfError CPdfTextClip::CopyClip(CPdfLayoutBlockPtr& clip) const
{
    if (!First())
        return TPdfError::Unexpected;
    CPdfAutoReleasePtr<CPdfTextClip> copy;
    PDF_TRY(PdfCreate(copy, m_matrix, m_box));
    TPdfElementChain chain;
    for (const CPdfContentStreamElement* element = First(); element; element = element->Next()) {
        PDF_TRY(chain.Append(element->Clone()));
        if (element == Last())
            break;
    }
    copy->SetRange(chain.head, chain.tail);
    // Assigned only once all copying has succeeded, so a failure leaves the caller's clip
    // untouched.
    clip = std::move(copy);
    return TPdfError::None;
}
