#pragma once

#include <map>
#include <string>
#include <vector>

/// A one-page PDF file whose signature field "Signature" holds a detached signature over the whole file that openssl
/// made with `signer` (a PEM file with certificate and key) and `digest`, carrying the certificates of `issuers`.
/// `entries` go into the signature dictionary, so a test states the signer's name and time as any signer may.
std::string SignedByOpenssl(const std::string& signer, const std::string& issuers, const std::string& entries,
                            const std::string& digest = "sha256");

/// The file with an update that gives each object its new body, or object `number` the new `body`.
std::string Appended(const std::string& bytes, const std::map<int, std::string>& objects);
std::string Appended(const std::string& bytes, int number, const std::string& body);

/// The dictionary of the catalog's last body.
std::string LastCatalog(const std::string& bytes);

/// The file with an update that gives its catalog a security store (object 900) of these certificates, revocation
/// lists and OCSP responses.
std::string WithSecurityStore(const std::string& bytes, const std::vector<std::string>& certificates,
                              const std::vector<std::string>& crls, const std::vector<std::string>& ocsps = {});
