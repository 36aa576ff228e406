#include "core/strings/short_text.h"

#include <cstdlib>
#include <cstring>

CPdfShortText::~CPdfShortText()
{
    if (!IsInPlace())
        std::free(m_onHeap);
}

TPdfError CPdfShortText::Set(std::string_view text)
{
    if (text.size() >= UINT32_MAX)
        return TPdfError::NoMemory;
    char* const onHeap = text.size() > kInPlace ? static_cast<char*>(std::malloc(text.size() + 1)) : nullptr;
    if (text.size() > kInPlace && !onHeap)
        return TPdfError::NoMemory;
    // The old heap text is freed last, since the new text may be a view of it.
    char* const old = IsInPlace() ? nullptr : m_onHeap;
    char* const target = onHeap ? onHeap : m_inPlace;
    if (!text.empty())
        std::memmove(target, text.data(), text.size());
    target[text.size()] = '\0';
    if (onHeap)
        m_onHeap = onHeap;
    m_length = uint32_t(text.size());
    std::free(old);
    return TPdfError::None;
}
