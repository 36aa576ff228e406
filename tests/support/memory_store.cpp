/*
 * Answers certificate and CRL lookups from containers that the test fills, and counts the CRL
 * requests.
 */
#include "support/memory_store.h"

TPdfError CMemoryStore::FindCertificateBySubject(const CPdfCertificateName& subject, bool,
                                                 const IPdfCancellationSignal*,
                                                 CPdfAutoReleasePtr<CPdfCertificateImpl>& result)
{
    // The search goes on after a match, so the last one wins and a trusted certificate takes
    // precedence. Without a match the result is left untouched and the call still succeeds.
    for (const auto* list : {&certificates, &trusted})
        for (const auto& certificate : *list)
            if (certificate->HasSubject(subject)) {
                certificate->SetTrusted(list == &trusted);
                result = certificate;
            }
    return TPdfError::None;
}

TPdfError CMemoryStore::GetCRLByUri(std::u16string_view uri, CPdfByteVector& crl, const IPdfCancellationSignal*)
{
    // Counts failed lookups as well.
    ++crlRequests;
    const auto found = crls.find(std::u16string(uri));
    return found == crls.end() ? TPdfError::HttpRequest : crl.Set(AsBytes(found->second));
}
