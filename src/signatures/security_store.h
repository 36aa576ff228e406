#pragma once

// The document security store is the catalog's "DSS": certificates, revocation lists and OCSP responses that the
// document keeps for the long-term validation of its signatures, each the DER bytes of a stream without entries of its
// own, and "VRI" entries that say which of them validate one signed object (here a time-stamp token):
//
//     /DSS << /Certs 11 0 R  /CRLs 12 0 R  /OCSPs 13 0 R                  arrays of references to data streams
//             /VRI << /0AFF...(40 hex digits: SHA-1 of the object) 14 0 R >> >>
//     14 0 obj << /Cert [5 0 R 6 0 R] /CRL [7 0 R] /OCSP [...] >>         the same streams as in the arrays above
//
// Arrays and dictionaries are written as objects of their own and read in either form; an empty array is left out.
// The "TU" and "TS" entries of a VRI are neither read nor written.

#include "core/objects/object.h"
#include "signatures/certificate.h"
#include "signatures/unregistered_serializable.h"

class CPdfDocument;
class CPdfDocumentBase;
class CPdfHash;

/// One data stream of the store.
class CPdfDSSStream final : public CPdfUnregisteredSerializable {
public:
    /// A stream of the document, whose bytes are read when first asked for.
    CPdfDSSStream(CPdfDocumentBase& document, CPdfObjectIdentifier id) : m_document(document), m_loadedId(id), m_id(id)
    {}

    /// A new stream with a copy of the bytes, to be added when written. NoMemory.
    static TPdfError CreateFromData(CPdfDocumentBase& document, TPdfBytes data,
                                    CPdfAutoReleasePtr<CPdfDSSStream>& result);

    /// The bytes, lent until the next change or Load. Unexpected for a stream that is neither in the document nor
    /// given bytes; otherwise the errors of loading it.
    TPdfError ReadData(TPdfBytes& data);

    TPdfError SetData(TPdfBytes data);

    /// {0, 0} until a new stream has been written.
    CPdfObjectIdentifier Id() const { return m_id; }

    /// Forgets the bytes that were read or set.
    TPdfError Load() override;

    /// Writes the stream when it is new or changed.
    TPdfError Serialize() override;

private:
    CPdfDocumentBase& m_document;
    CPdfObjectIdentifier m_loadedId;
    CPdfObjectIdentifier m_id;
    CPdfByteVector m_data;
    bool m_hasData = false;
};

using CPdfDSSStreamList = CPdfVector<CPdfAutoReleasePtr<CPdfDSSStream>>;

/// The streams of one kind, with the array object they were read from.
struct TPdfDSSStreams {
    CPdfObjectIdentifier arrayId;
    CPdfDSSStreamList streams;
};

/// The validation data of one signed object: a VRI entry.
class CPdfVRI final : public CPdfUnregisteredSerializable {
public:
    /// An entry that is an object of the document, or one that stood directly in the VRI dictionary.
    CPdfVRI(CPdfDocumentBase& document, CPdfObjectIdentifier id, const CPdfDictionary* direct);

    /// The upper-case hexadecimal digits of the hash. NoMemory.
    TPdfError SetKey(const CPdfHash& hash);
    TPdfError SetKey(std::string_view key) { return m_key.Set(key); }
    std::string_view Key() const { return m_key; }

    CPdfObjectIdentifier Id() const { return m_id; }
    const CPdfDSSStreamList& Certificates() const { return m_certificates.streams; }
    const CPdfDSSStreamList& Crls() const { return m_crls.streams; }
    const CPdfDSSStreamList& Ocsps() const { return m_ocsps.streams; }

    /// Each shares the stream with whoever holds it, and marks the entry changed. NoMemory.
    TPdfError AddCertificate(CPdfDSSStream& stream);
    TPdfError AddCrl(CPdfDSSStream& stream);

    /// Reads "Cert", "CRL" and "OCSP". InvalidArgument for an element that is no reference; the errors of loading.
    TPdfError Load() override;

    /// Writes the entry, and its streams that are new, when it is new or changed. The errors of the object store.
    TPdfError Serialize() override;

private:
    CPdfDocumentBase& m_document;
    CPdfObjectIdentifier m_id;
    CPdfAutoReleasePtr<const CPdfDictionary> m_direct;
    CPdfAsciiStringBuffer m_key;
    TPdfDSSStreams m_certificates;
    TPdfDSSStreams m_crls;
    TPdfDSSStreams m_ocsps;
};

/// The security store of one document, made for one use: loaded, perhaps extended and written, then released. It
/// serves certificate validation as the document's validation data. One thread at a time.
class CPdfDocumentSecurityStore final : public CPdfUnregisteredSerializable, public IPdfValidationData {
public:
    /// Keeps a reference to the document.
    explicit CPdfDocumentSecurityStore(CPdfDocument& document);

    /// Forgets everything that was read or added.
    void Clear();

    /// Reads the catalog's "DSS"; a document without one has an empty store. InvalidArgument for a "DSS" that is no
    /// dictionary and for an array element that is no reference; the errors of the catalog and of loading the entries.
    TPdfError Load() override;

    /// Writes what changed, and names a new "DSS" in the catalog, which then declares the extension level that the
    /// store needs. Every error of the object store is returned: nothing is left out in silence.
    TPdfError Serialize() override;

    /// Adds a VRI entry for the hash, keyed by its hexadecimal digits, with the certificate, the chain that its last
    /// validation built, and the revocation lists gathered for it. Data the store holds already is shared, not added
    /// twice. InvalidArgument without a certificate; NoMemory, and the errors of reading the store's streams.
    TPdfError AddVri(const CPdfHash& hash, const CPdfCertificate* certificate);

    /// NotFound when no entry has the hash's key; Unexpected for an empty hash.
    TPdfError FindVri(const CPdfHash& hash, CPdfAutoReleasePtr<CPdfVRI>& vri) const;

    const CPdfDSSStreamList& Certificates() const { return m_certificates.streams; }
    const CPdfDSSStreamList& Crls() const { return m_crls.streams; }
    const CPdfDSSStreamList& Ocsps() const { return m_ocsps.streams; }
    std::span<const CPdfAutoReleasePtr<CPdfVRI>> Vris() const { return {m_vris.begin(), m_vris.end()}; }

    size_t CertificateCount() const override { return m_certificates.streams.Size(); }
    TPdfError ReadCertificate(size_t index, CPdfByteVector& der) const override;
    size_t CrlCount() const override { return m_crls.streams.Size(); }
    TPdfError ReadCrl(size_t index, CPdfByteVector& der) const override;
    size_t OcspCount() const override { return m_ocsps.streams.Size(); }
    TPdfError ReadOcsp(size_t index, CPdfByteVector& der) const override;

private:
    /// The stream of the list that holds exactly these bytes, added to it when there is none.
    TPdfError Share(TPdfDSSStreams& list, TPdfBytes data, CPdfAutoReleasePtr<CPdfDSSStream>& stream);
    TPdfError LoadVris(CPdfResolver& resolver, const CPdfDictionary& dss);
    TPdfError SerializeVris(CPdfDictionary& dss);

    const CPdfAutoReleasePtr<CPdfDocument> m_document;
    CPdfObjectIdentifier m_id;
    CPdfObjectIdentifier m_vriId;
    TPdfDSSStreams m_certificates;
    TPdfDSSStreams m_crls;
    TPdfDSSStreams m_ocsps;
    CPdfVector<CPdfAutoReleasePtr<CPdfVRI>> m_vris;
};
