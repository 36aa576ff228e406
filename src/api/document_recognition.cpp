// The recognition of the document's text.

#include "api/background.h"
#include "document/document.h"
#include "pdf/document.h"

namespace PDF {

Task<> Document::RecognizeTextAsync(std::span<const std::u16string> languages,
                                    std::optional<std::span<const ObjectId>> pages, std::stop_token cancellationToken,
                                    Progress progress)
{
    CPdfStringArray<char16_t> names;
    for (const std::u16string& language : languages)
        Check(names.Add(language));
    CPdfSet<CPdfObjectIdentifier> chosen;
    for (const ObjectId id : pages.value_or(std::span<const ObjectId>()))
        Check(chosen.Insert(ToEngine(id)));
    // No pages at all is passed as null, an empty list as an empty set, so the engine can tell
    // "not restricted" from "none chosen". The lambda refers to the local names and ids, so it has
    // to run before this method returns.
    const Task<> recognizing = StartTask(Environment().get(), [&](CPdfTaskHandlePtr* handle) {
        return PdfDocument().RecognizeTextAsync(names, pages ? &chosen : nullptr,
                                                CPdfCancellationSignalImpl::Create(cancellationToken).Ptr(),
                                                CPdfProgressListenerImpl::Create(progress).Ptr(), handle);
    });
    // Holds the document until the recognition has ended, even if the caller lets go of it.
    return KeepingAlive(shared_from_this(), recognizing);
}

}  // namespace PDF
