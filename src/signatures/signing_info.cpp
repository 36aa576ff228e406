/*
 * Makes an empty set of signing parameters and adds field names to its lock list, passing over
 * repeated names.
 */
#include "signatures/signing_info.h"

#include <algorithm>

TPdfError CPdfSigningInfo::Create(CPdfAutoReleasePtr<CPdfSigningInfo>& result)
{
    return PdfCreate(result);
}

TPdfError CPdfSigningInfo::AddLockField(std::u16string_view fieldName)
{
    if (std::ranges::find(m_lockFields, fieldName) != m_lockFields.end())
        return TPdfError::None;
    return m_lockFields.Add(fieldName);
}
