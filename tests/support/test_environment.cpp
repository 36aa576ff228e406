/*
 * Creates one environment on first use, shares it with later calls, and lends it out directly or
 * inside a new document environment.
 */
#include "support/test_environment.h"

#include "api/platform/application_environment.h"
#include "support/temp_dir.h"

namespace {

const std::shared_ptr<IPdfEnvironment>& SharedEnvironment()
{
    // Declared before the environment built on it, so static destruction reaches it afterwards.
    static CPdfEnvironmentOwner owner;
    static const std::shared_ptr<IPdfEnvironment> environment =
        std::make_shared<CPdfEnvironment>(owner, CPdfEnvironment::TOptions{.singleThreaded = true});
    return environment;
}

}  // namespace

IPdfEnvironment& TestEnvironment()
{
    return *SharedEnvironment();
}

CPdfAutoReleasePtr<CPdfDocumentEnvironment> TestDocumentEnvironment(const std::string& cacheDir)
{
    return PdfMake<CPdfDocumentEnvironmentImpl>(SharedEnvironment(), Utf16(cacheDir), true);
}
