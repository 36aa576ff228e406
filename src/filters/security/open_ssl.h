/*
 * Gives the library one table of pointers to the OpenSSL functions it uses, looked up in the
 * shared library at run time instead of bound by the linker. A caller asks PdfOpenSsl() for the
 * table and calls the member with the function's usual name. Where Import finds no symbol it gives
 * a pointer of the same type to TPdfFailedCall, so callers test a function's result and not the
 * pointer. Types, constants and signatures still come from the OpenSSL headers, which have to fit
 * the library that is loaded.
 */
#pragma once

// OpenSSL's libcrypto, which most runs never need: it is loaded when a document first asks for a digest, a
// certificate, a signature or random bytes, so that a process that asks for none never loads it.

#include "core/late_library.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

/// A stand-in for a function of a missing library, which answers as the function does when it fails.
template <typename>
struct TPdfFailedCall;

// Splits a plain function type into result and parameters, so that Call has the very type of the
// function it replaces. The primary template is only declared, so a C function with a variable
// argument list would not compile here.
template <typename Result, typename... Arguments>
struct TPdfFailedCall<Result(Arguments...)> {
    // Result() is zero for a number, null for a pointer and also valid for void. The arguments are
    // ignored: nothing passed in is freed, and output parameters keep what the caller put there.
    static Result Call(Arguments...) { return Result(); }
};

/// The functions of libcrypto that the library calls, under their own names. Any thread may use it.
/// Without libcrypto each of them answers null, zero or nothing, as on a refused input, so the operation that needs
/// it fails: no certificate, key or digest can be made.
struct CPdfOpenSsl : CPdfLateLibrary {
    // The name carries the ABI number of OpenSSL 3, so a library with another number, such as
    // libcrypto.so.1.1, is not taken for it and called through signatures that may differ.
    CPdfOpenSsl() : CPdfLateLibrary("libcrypto.so.3") {}

    template <typename Function>
    Function* Import(const char* symbol)
    {
        // The qualification is needed because this template hides the one of the base: a bare
        // Import<Function> would call itself without end.
        Function* const function = CPdfLateLibrary::Import<Function>(symbol);
        // Decided symbol by symbol, so a library that lacks one function still serves the others.
        // EVP_sha256, for example, becomes a call that returns null, and X509_get_ext_count one
        // that returns 0.
        return function ? function : &TPdfFailedCall<Function>::Call;
    }

    PDF_IMPORT(ASN1_ANY_it);
    PDF_IMPORT(ASN1_BIT_STRING_free);
    PDF_IMPORT(ASN1_ENUMERATED_free);
    PDF_IMPORT(ASN1_ENUMERATED_get);
    PDF_IMPORT(ASN1_INTEGER_dup);
    PDF_IMPORT(ASN1_INTEGER_free);
    PDF_IMPORT(ASN1_INTEGER_get);
    PDF_IMPORT(ASN1_INTEGER_get_int64);
    PDF_IMPORT(ASN1_INTEGER_set);
    PDF_IMPORT(ASN1_OBJECT_free);
    PDF_IMPORT(ASN1_OBJECT_it);
    PDF_IMPORT(ASN1_STRING_free);
    PDF_IMPORT(ASN1_STRING_get0_data);
    PDF_IMPORT(ASN1_STRING_length);
    PDF_IMPORT(ASN1_STRING_set);
    PDF_IMPORT(ASN1_STRING_type);
    PDF_IMPORT(ASN1_STRING_type_new);
    PDF_IMPORT(ASN1_TIME_compare);
    PDF_IMPORT(ASN1_TYPE_unpack_sequence);
    PDF_IMPORT(ASN1_item_d2i);
    PDF_IMPORT(ASN1_item_free);
    PDF_IMPORT(ASN1_item_i2d);
    PDF_IMPORT(BASIC_CONSTRAINTS_free);
    // Many BIO operations in the headers, such as BIO_get_mem_data and BIO_set_md, are macros over
    // this one function, so they have no entry of their own.
    PDF_IMPORT(BIO_ctrl);
    PDF_IMPORT(BIO_f_md);
    PDF_IMPORT(BIO_find_type);
    PDF_IMPORT(BIO_free);
    PDF_IMPORT(BIO_free_all);
    PDF_IMPORT(BIO_gets);
    PDF_IMPORT(BIO_new);
    PDF_IMPORT(BIO_new_mem_buf);
    PDF_IMPORT(BIO_push);
    PDF_IMPORT(BIO_s_mem);
    PDF_IMPORT(BIO_s_null);
    PDF_IMPORT(BIO_write);
    PDF_IMPORT(BN_bin2bn);
    PDF_IMPORT(BN_free);
    PDF_IMPORT(BN_to_ASN1_INTEGER);
    // OPENSSL_free is a macro over this function that adds file and line. Memory that libcrypto
    // allocates for the caller, such as a buffer from an i2d function, goes back through it and
    // not through free or delete.
    PDF_IMPORT(CRYPTO_free);
    PDF_IMPORT(CRYPTO_malloc);
    PDF_IMPORT(DIST_POINT_free);
    PDF_IMPORT(ERR_clear_error);
    PDF_IMPORT(ERR_get_error);
    PDF_IMPORT(EVP_Digest);
    PDF_IMPORT(EVP_DigestFinal_ex);
    PDF_IMPORT(EVP_DigestFinalXOF);
    PDF_IMPORT(EVP_DigestInit_ex);
    PDF_IMPORT(EVP_DigestUpdate);
    // Only 1 means a valid signature. Errors can be negative, so a test for non-zero would take
    // them for success; the same holds for EVP_PKEY_verify, OCSP_basic_verify and
    // X509_verify_cert.
    PDF_IMPORT(EVP_DigestVerify);
    PDF_IMPORT(EVP_DigestVerifyInit);
    PDF_IMPORT(EVP_MD_CTX_copy_ex);
    PDF_IMPORT(EVP_MD_CTX_free);
    PDF_IMPORT(EVP_MD_CTX_get0_md);
    PDF_IMPORT(EVP_MD_CTX_new);
    PDF_IMPORT(EVP_MD_get_flags);
    PDF_IMPORT(EVP_MD_get_size);
    PDF_IMPORT(EVP_MD_get_type);
    PDF_IMPORT(EVP_PKEY_CTX_free);
    PDF_IMPORT(EVP_PKEY_CTX_new);
    PDF_IMPORT(EVP_PKEY_CTX_set_rsa_mgf1_md);
    PDF_IMPORT(EVP_PKEY_CTX_set_rsa_padding);
    PDF_IMPORT(EVP_PKEY_CTX_set_rsa_pss_saltlen);
    PDF_IMPORT(EVP_PKEY_CTX_set_signature_md);
    PDF_IMPORT(EVP_PKEY_get_base_id);
    PDF_IMPORT(EVP_PKEY_get_bits);
    PDF_IMPORT(EVP_PKEY_verify);
    PDF_IMPORT(EVP_PKEY_verify_init);
    PDF_IMPORT(EVP_get_digestbyname);
    PDF_IMPORT(EVP_sha1);
    PDF_IMPORT(EVP_sha256);
    PDF_IMPORT(EVP_sha384);
    PDF_IMPORT(EVP_sha512);
    PDF_IMPORT(EXTENDED_KEY_USAGE_free);
    PDF_IMPORT(OBJ_cmp);
    PDF_IMPORT(OBJ_create);
    PDF_IMPORT(OBJ_find_sigid_algs);
    PDF_IMPORT(OBJ_find_sigid_by_algs);
    PDF_IMPORT(OBJ_nid2obj);
    PDF_IMPORT(OBJ_nid2sn);
    PDF_IMPORT(OBJ_obj2nid);
    PDF_IMPORT(OBJ_obj2txt);
    PDF_IMPORT(OBJ_sn2nid);
    PDF_IMPORT(OBJ_txt2nid);
    PDF_IMPORT(OBJ_txt2obj);
    PDF_IMPORT(OCSP_BASICRESP_free);
    PDF_IMPORT(OCSP_CERTID_free);
    PDF_IMPORT(OCSP_RESPONSE_free);
    PDF_IMPORT(OCSP_RESPONSE_it);
    PDF_IMPORT(OCSP_SINGLERESP_get0_id);
    PDF_IMPORT(OCSP_basic_verify);
    PDF_IMPORT(OCSP_cert_to_id);
    PDF_IMPORT(OCSP_id_cmp);
    PDF_IMPORT(OCSP_id_get0_info);
    PDF_IMPORT(OCSP_resp_count);
    PDF_IMPORT(OCSP_resp_get0);
    PDF_IMPORT(OCSP_resp_get0_produced_at);
    PDF_IMPORT(OCSP_resp_get0_signer);
    // In OpenSSL's names get0 lends a pointer that its owner keeps, while get1 hands over a
    // reference: this result needs OCSP_BASICRESP_free.
    PDF_IMPORT(OCSP_response_get1_basic);
    PDF_IMPORT(OCSP_response_status);
    PDF_IMPORT(OCSP_single_get0_status);
    // Frees the stack alone, which suits the borrowed certificates in the result of
    // PKCS7_get0_signers; OPENSSL_sk_pop_free frees the elements too. The functions in
    // open_ssl.cpp forward to the OPENSSL_sk entries, so each of these must stay while its
    // forwarder does.
    PDF_IMPORT(OPENSSL_sk_free);
    PDF_IMPORT(OPENSSL_sk_new_null);
    PDF_IMPORT(OPENSSL_sk_num);
    PDF_IMPORT(OPENSSL_sk_pop_free);
    PDF_IMPORT(OPENSSL_sk_push);
    PDF_IMPORT(OPENSSL_sk_value);
    PDF_IMPORT(PEM_read_bio_X509);
    PDF_IMPORT(PKCS7_ATTR_SIGN_it);
    PDF_IMPORT(PKCS7_ATTR_VERIFY_it);
    PDF_IMPORT(PKCS7_SIGNER_INFO_free);
    PDF_IMPORT(PKCS7_SIGNER_INFO_get0_algs);
    PDF_IMPORT(PKCS7_SIGNER_INFO_new);
    PDF_IMPORT(PKCS7_add1_attrib_digest);
    PDF_IMPORT(PKCS7_add_attribute);
    PDF_IMPORT(PKCS7_add_certificate);
    PDF_IMPORT(PKCS7_add_signed_attribute);
    PDF_IMPORT(PKCS7_add_signer);
    PDF_IMPORT(PKCS7_content_new);
    PDF_IMPORT(PKCS7_dup);
    PDF_IMPORT(PKCS7_free);
    PDF_IMPORT(PKCS7_get0_signers);
    PDF_IMPORT(PKCS7_get_attribute);
    PDF_IMPORT(PKCS7_get_signer_info);
    PDF_IMPORT(PKCS7_new);
    PDF_IMPORT(PKCS7_set_type);
    PDF_IMPORT(PKCS7_to_TS_TST_INFO);
    PDF_IMPORT(RAND_bytes);
    PDF_IMPORT(RAND_bytes_ex);
    PDF_IMPORT(RSA_PSS_PARAMS_free);
    PDF_IMPORT(RSA_PSS_PARAMS_it);
    PDF_IMPORT(TS_ACCURACY_get_micros);
    PDF_IMPORT(TS_ACCURACY_get_millis);
    PDF_IMPORT(TS_ACCURACY_get_seconds);
    PDF_IMPORT(TS_MSG_IMPRINT_free);
    PDF_IMPORT(TS_MSG_IMPRINT_get_algo);
    PDF_IMPORT(TS_MSG_IMPRINT_new);
    PDF_IMPORT(TS_MSG_IMPRINT_set_algo);
    PDF_IMPORT(TS_MSG_IMPRINT_set_msg);
    PDF_IMPORT(TS_REQ_free);
    PDF_IMPORT(TS_REQ_new);
    PDF_IMPORT(TS_REQ_set_cert_req);
    PDF_IMPORT(TS_REQ_set_msg_imprint);
    PDF_IMPORT(TS_REQ_set_nonce);
    PDF_IMPORT(TS_REQ_set_version);
    PDF_IMPORT(TS_REQ_to_TS_VERIFY_CTX);
    PDF_IMPORT(TS_RESP_free);
    PDF_IMPORT(TS_RESP_get_token);
    PDF_IMPORT(TS_RESP_get_tst_info);
    PDF_IMPORT(TS_RESP_verify_response);
    PDF_IMPORT(TS_RESP_verify_token);
    PDF_IMPORT(TS_TST_INFO_free);
    PDF_IMPORT(TS_TST_INFO_get_accuracy);
    PDF_IMPORT(TS_TST_INFO_get_msg_imprint);
    PDF_IMPORT(TS_TST_INFO_get_time);
    PDF_IMPORT(TS_TST_INFO_get_tsa);
    PDF_IMPORT(TS_VERIFY_CTX_add_flags);
    PDF_IMPORT(TS_VERIFY_CTX_free);
    PDF_IMPORT(TS_VERIFY_CTX_new);
    // The context takes over the certificates, data, imprint and store given through these setters
    // and releases them in TS_VERIFY_CTX_free, so the caller must not free them as well.
    PDF_IMPORT(TS_VERIFY_CTX_set_certs);
    PDF_IMPORT(TS_VERIFY_CTX_set_data);
    PDF_IMPORT(TS_VERIFY_CTX_set_flags);
    PDF_IMPORT(TS_VERIFY_CTX_set_imprint);
    PDF_IMPORT(TS_VERIFY_CTX_set_store);
    PDF_IMPORT(X509V3_EXT_d2i);
    PDF_IMPORT(X509_ALGOR_free);
    PDF_IMPORT(X509_ALGOR_it);
    PDF_IMPORT(X509_ALGOR_new);
    PDF_IMPORT(X509_ALGOR_set0);
    PDF_IMPORT(X509_ATTRIBUTE_count);
    PDF_IMPORT(X509_ATTRIBUTE_get0_object);
    PDF_IMPORT(X509_ATTRIBUTE_get0_type);
    PDF_IMPORT(X509_CRL_free);
    PDF_IMPORT(X509_CRL_get0_by_cert);
    PDF_IMPORT(X509_CRL_get0_lastUpdate);
    PDF_IMPORT(X509_CRL_get0_nextUpdate);
    PDF_IMPORT(X509_CRL_get_ext);
    PDF_IMPORT(X509_CRL_get_ext_count);
    PDF_IMPORT(X509_CRL_get_issuer);
    PDF_IMPORT(X509_CRL_it);
    PDF_IMPORT(X509_CRL_match);
    PDF_IMPORT(X509_CRL_up_ref);
    PDF_IMPORT(X509_CRL_verify);
    PDF_IMPORT(X509_EXTENSION_get_critical);
    PDF_IMPORT(X509_EXTENSION_get_data);
    PDF_IMPORT(X509_EXTENSION_get_object);
    PDF_IMPORT(X509_LOOKUP_get_method_data);
    PDF_IMPORT(X509_LOOKUP_get_store);
    PDF_IMPORT(X509_LOOKUP_meth_free);
    // A lookup method lets a store ask a callback for what it does not hold. The callback fills an
    // X509_OBJECT through the set1 functions, which take a reference of their own. The method has
    // to outlive the stores that use it.
    PDF_IMPORT(X509_LOOKUP_meth_new);
    PDF_IMPORT(X509_LOOKUP_meth_set_get_by_subject);
    PDF_IMPORT(X509_LOOKUP_set_method_data);
    PDF_IMPORT(X509_NAME_ENTRY_get_data);
    PDF_IMPORT(X509_NAME_cmp);
    PDF_IMPORT(X509_NAME_dup);
    PDF_IMPORT(X509_NAME_free);
    PDF_IMPORT(X509_NAME_get_entry);
    PDF_IMPORT(X509_NAME_get_index_by_NID);
    PDF_IMPORT(X509_NAME_hash_ex);
    PDF_IMPORT(X509_NAME_print);
    PDF_IMPORT(X509_NAME_set);
    PDF_IMPORT(X509_OBJECT_get0_X509);
    PDF_IMPORT(X509_OBJECT_get0_X509_CRL);
    PDF_IMPORT(X509_OBJECT_retrieve_by_subject);
    PDF_IMPORT(X509_OBJECT_set1_X509);
    PDF_IMPORT(X509_OBJECT_set1_X509_CRL);
    PDF_IMPORT(X509_REVOKED_get0_revocationDate);
    PDF_IMPORT(X509_REVOKED_get_ext);
    PDF_IMPORT(X509_REVOKED_get_ext_count);
    PDF_IMPORT(X509_REVOKED_get_ext_d2i);
    PDF_IMPORT(X509_STORE_CTX_free);
    PDF_IMPORT(X509_STORE_CTX_get0_chain);
    PDF_IMPORT(X509_STORE_CTX_get0_current_crl);
    PDF_IMPORT(X509_STORE_CTX_get0_param);
    PDF_IMPORT(X509_STORE_CTX_get_current_cert);
    PDF_IMPORT(X509_STORE_CTX_get_error);
    PDF_IMPORT(X509_STORE_CTX_get_error_depth);
    PDF_IMPORT(X509_STORE_CTX_init);
    PDF_IMPORT(X509_STORE_CTX_new);
    PDF_IMPORT(X509_STORE_CTX_set0_crls);
    PDF_IMPORT(X509_STORE_CTX_set_error);
    PDF_IMPORT(X509_STORE_CTX_set_flags);
    PDF_IMPORT(X509_STORE_CTX_set_purpose);
    PDF_IMPORT(X509_STORE_add_cert);
    PDF_IMPORT(X509_STORE_add_crl);
    PDF_IMPORT(X509_STORE_add_lookup);
    PDF_IMPORT(X509_STORE_free);
    PDF_IMPORT(X509_STORE_get0_objects);
    PDF_IMPORT(X509_STORE_get0_param);
    PDF_IMPORT(X509_STORE_new);
    PDF_IMPORT(X509_STORE_set_verify_cb);
    PDF_IMPORT(X509_VERIFY_PARAM_get_time);
    PDF_IMPORT(X509_VERIFY_PARAM_set_time);
    PDF_IMPORT(X509_check_purpose);
    PDF_IMPORT(X509_cmp);
    // Zero is the error answer here, and a time equal to the reference counts as earlier (-1).
    // X509_cmp differs: its zero means equal.
    PDF_IMPORT(X509_cmp_time);
    PDF_IMPORT(X509_digest);
    PDF_IMPORT(X509_dup);
    PDF_IMPORT(X509_find_by_issuer_and_serial);
    PDF_IMPORT(X509_free);
    PDF_IMPORT(X509_get0_notAfter);
    PDF_IMPORT(X509_get0_notBefore);
    PDF_IMPORT(X509_get0_pubkey);
    PDF_IMPORT(X509_get0_serialNumber);
    PDF_IMPORT(X509_get0_uids);
    PDF_IMPORT(X509_get_default_cert_dir);
    PDF_IMPORT(X509_get_default_cert_file);
    PDF_IMPORT(X509_get_ext);
    PDF_IMPORT(X509_get_ext_count);
    PDF_IMPORT(X509_get_ext_d2i);
    // A certificate without the extension gives UINT32_MAX, so that a test for any single usage
    // bit succeeds.
    PDF_IMPORT(X509_get_extended_key_usage);
    PDF_IMPORT(X509_get_extension_flags);
    PDF_IMPORT(X509_get_issuer_name);
    PDF_IMPORT(X509_get_signature_nid);
    PDF_IMPORT(X509_get_subject_name);
    PDF_IMPORT(X509_get_version);
    PDF_IMPORT(X509_up_ref);
    PDF_IMPORT(X509_verify);
    PDF_IMPORT(X509_verify_cert);
    // The d2i functions move the input pointer past what they read, so pass a copy if the start is
    // needed later. The i2d functions return just the length when the output is null.
    PDF_IMPORT(d2i_OCSP_RESPONSE);
    PDF_IMPORT(d2i_PKCS7);
    PDF_IMPORT(d2i_TS_RESP);
    PDF_IMPORT(d2i_X509);
    PDF_IMPORT(d2i_X509_CRL);
    PDF_IMPORT(i2d_PKCS7);
    PDF_IMPORT(i2d_TS_REQ);
    PDF_IMPORT(i2d_X509);
    PDF_IMPORT(i2d_X509_CRL);
};

// Holds the accessor function and not the table, so the parentheses in PdfOpenSsl() are needed and
// defining this constant loads nothing.
inline constexpr auto PdfOpenSsl = PdfLateInstance<CPdfOpenSsl>;

/// Whether PKCS#7 content is signed data, as the library's macro tells with its own functions.
inline bool PdfIsSignedData(const PKCS7& pkcs7)
{
    // PKCS7_type_is_signed would call OBJ_obj2nid by its global name and so need libcrypto at link
    // time. Without the library the call gives 0, which is NID_undef, and the answer is false.
    return PdfOpenSsl().OBJ_obj2nid(pkcs7.type) == NID_pkcs7_signed;
}
