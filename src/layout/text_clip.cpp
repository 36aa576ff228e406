#include "layout/text_clip.h"

TPdfError CPdfTextClip::Serialize(CPdfAsciiStringBuffer& out) const
{
    for (const CPdfContentStreamElement* element = First(); element; element = element->Next()) {
        PDF_TRY(element->Serialize(out));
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
    CPdfContentElementPtr head;
    CPdfContentStreamElement* tail = nullptr;
    for (const CPdfContentStreamElement* element = First(); element; element = element->Next()) {
        const CPdfContentElementPtr made = element->Clone();
        if (!made)
            return TPdfError::NoMemory;
        if (tail)
            CPdfContentStreamElement::InsertAfter(*made, *tail);
        else
            head = made;
        tail = made;
        if (element == Last())
            break;
    }
    copy->SetRange(head, tail);
    clip = std::move(copy);
    return TPdfError::None;
}
