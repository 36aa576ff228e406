#pragma once

#include <string>

/// A one-page PDF file whose signature field "Signature" holds a detached signature over the whole file that openssl
/// made with `signer` (a PEM file with certificate and key) and `digest`, carrying the certificates of `issuers`.
/// `entries` go into the signature dictionary, so a test states the signer's name and time as any signer may.
std::string SignedByOpenssl(const std::string& signer, const std::string& issuers, const std::string& entries,
                            const std::string& digest = "sha256");
