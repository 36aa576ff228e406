#include "signatures/modification_reader.h"

#include "core/parsing/signature_loader.h"

#include <openssl/evp.h>

using TMode = CPdfModificationDetector::TMode;

struct CPdfDigestedObject::TContext {
    ~TContext() { EVP_MD_CTX_free(context); }
    EVP_MD_CTX* context = EVP_MD_CTX_new();
};

CPdfDigestedObject::CPdfDigestedObject(CPdfDocumentBase* document) : CPdfIndirectObjectWithData(document) {}

CPdfDigestedObject::~CPdfDigestedObject() = default;

TPdfError CPdfDigestedObject::OnStreamData(TPdfBytes data, bool final)
{
    if (!m_context) {
        PDF_TRY(PdfCreate(m_context));
        if (!m_context->context)
            return TPdfError::NoMemory;
        if (EVP_DigestInit_ex(m_context->context, EVP_sha256(), nullptr) != 1)
            return TPdfError::Unexpected;
    }
    if (!data.empty() && EVP_DigestUpdate(m_context->context, data.data(), data.size()) != 1)
        return TPdfError::Unexpected;
    if (!final)
        return TPdfError::None;
    unsigned length = 0;
    if (EVP_DigestFinal_ex(m_context->context, m_digest.data(), &length) != 1)
        return TPdfError::Unexpected;
    m_digestLength = length;
    m_context.reset();
    return TPdfError::None;
}

TPdfError PdfCreateModificationReader(CPdfDocumentBase& document, TMode mode,
                                      std::unique_ptr<CPdfIndirectObject>& reader)
{
    // Contents and DigestValue are read without a document, so that nothing decrypts them.
    switch (mode) {
    case TMode::Plain:
    case TMode::Data: return PdfCreate<CPdfDigestedObject>(reader, &document);
    case TMode::Signature:
        return PdfCreate<CPdfSignatureIndirectObject>(reader, &document, TPdfClearStrings{.contents = true});
    case TMode::Reference:
        return PdfCreate<CPdfSignatureIndirectObject>(reader, &document, TPdfClearStrings{.digestValue = true});
    case TMode::SignatureContents:
    case TMode::DigestValue: return PdfCreate<CPdfSignatureIndirectObject>(reader, nullptr);
    case TMode::References:
    case TMode::Perms: return PdfCreate<CPdfSignatureIndirectObject>(reader, &document);
    }
    return TPdfError::Unexpected;
}
