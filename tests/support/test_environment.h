#pragma once

#include "core/environment/document_environment.h"

#include <string>

/// The real application environment with the default host, single-threaded. It lives as long as the process.
IPdfEnvironment& TestEnvironment();

/// A document environment over it. Without a cache directory the document is read-only.
CPdfAutoReleasePtr<CPdfDocumentEnvironment> TestDocumentEnvironment(const std::string& cacheDir = {});
