#pragma once

// Revocation data as issuers and responders make it, with libcrypto: CRLs and OCSP responses about the certificates of
// PEM files (certificate, then key), dated in seconds from now.

#include <string>
#include <vector>

struct TRevokedCertificate {
    std::string certificate;  ///< PEM file
    long revokedAt = -86400;
};

/// A DER CRL that `issuer` (PEM file with certificate and key) signs, listing `revoked`, with a critical extension that
/// no reader knows when asked.
std::string CrlOf(const std::string& issuer, const std::vector<TRevokedCertificate>& revoked, long thisUpdate = -86400,
                  long nextUpdate = 30 * 86400, bool unknownCriticalExtension = false);

/// What one OCSP response says of `subject`, whose issuer is `issuer`, signed by `responder` (PEM files with
/// certificate and key; the responder's certificate rides along).
struct TOcspStatement {
    std::string subject, issuer, responder;
    bool isRevoked = true;
    long revokedAt = -86400;
    long thisUpdate = -3600;
    long nextUpdate = 7 * 86400;
};

/// The DER of a successful OCSP response.
std::string OcspResponseOf(const TOcspStatement& statement);
