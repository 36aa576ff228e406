// The ICC profiles that the pages of a document share.

#include "content/color/icc_spaces.h"
#include "core/environment/document_environment.h"
#include "core/streams/buffered_stream.h"
#include "document/document.h"

namespace {

/// Made afresh only when no other stream of the document held the same bytes.
TPdfError LoadProfile(CPdfDocument& document, CPdfObjectIdentifier streamId, CPdfICCProfilesCache& cache,
                      CPdfICCProfilePtr& profile)
{
    CPdfBufferedStream stream(&document);
    PDF_TRY(document.LoadObject(streamId, stream));
    const CPdfDictionary* dictionary = stream.Object() ? stream.Object()->Dictionary() : nullptr;
    if (!dictionary)
        return TPdfError::NotFound;

    CPdfResolver resolver(document);
    int32_t components = 0;
    PDF_TRY(dictionary->GetValueEx("N", components, resolver));
    profile = cache.Find(size_t(components), stream.Data());
    if (!profile)
        PDF_TRY(CPdfICCProfile::Create(size_t(components), stream.Data(), profile));
    // When the cache is full, the space alone holds the profile.
    PdfIgnore(cache.Add(streamId, stream.Data(), profile));
    return TPdfError::None;
}

}  // namespace

const CPdfICCProfile* CPdfDocument::GetCMYKTransform()
{
    const CPdfAutoSyncLock lock(ObjectLock());
    if (!m_cmykTransform && Environment())
        m_cmykTransform = CPdfICCProfile::LoadSystemCMYK(*Environment());
    return m_cmykTransform ? m_cmykTransform->Ptr() : nullptr;
}

TPdfError CPdfDocument::CreateICCColorSpace(CPdfObjectIdentifier streamId, CPdfColorSpacePtr& result)
{
    if (!m_iccProfiles)
        return TPdfError::Unexpected;
    CPdfICCProfilePtr profile = m_iccProfiles->Find(streamId);
    if (!profile)
        PDF_TRY(LoadProfile(*this, streamId, *m_iccProfiles, profile));
    return PdfCreate<CLCMSColorSpace>(result, std::move(profile));
}
