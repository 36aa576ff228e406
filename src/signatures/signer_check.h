#pragma once

// The check of one PKCS#7 signer over the digest of its content: the signed attributes that bind the signature to the
// content and to the signer's certificate, and the signature over them made with the certificate's key, by the
// algorithm and the parameters that the signer names. Any thread may call it; it keeps no state.

#include "signatures/signature_value.h"

struct pkcs7_signer_info_st;

/// What the signer of `pkcs7` (its first signer info, `signer`), whose certificate is `certificate`, proves of the
/// content whose digest with the signer's digest algorithm `digestNid` is `digest`:
/// - OK when its signed attributes name the content's type and this digest, name no other certificate than the
///   signer's, and its key signed them (or, without signed attributes, the digest itself);
/// - DigestError when the attributes name another digest;
/// - SignatureError when they lack the digest or the content type, name another type or certificate, or the
///   signature does not match;
/// - Unsupported for an algorithm, or parameters of one, that is not verified here.
/// NoMemory.
TPdfError PdfCheckSigner(pkcs7_st& pkcs7, pkcs7_signer_info_st& signer, const X509& certificate, int digestNid,
                         TPdfBytes digest, CPdfSignatureValue::TSignStatus& status);
