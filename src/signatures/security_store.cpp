/*
 * Loads the catalog's DSS dictionary into lists of certificate, CRL and OCSP streams plus VRI
 * entries keyed by a hash, and writes the store back once something was added. Loading remembers
 * the identifier of each object it meets; a null identifier means that there is no object of its
 * own yet, which decides on writing between adding an object and replacing one. Stream contents
 * are read on first use. Writing goes from the bottom up, streams, arrays, entries, store and then
 * catalog, because each level names the one below by an identifier that may only come into being
 * when that is written.
 */
#include "signatures/security_store.h"

#include "core/streams/buffered_stream.h"
#include "document/document.h"
#include "navigation/catalog.h"
#include "signatures/hash.h"

#include <algorithm>

namespace {

/// Data streams are compressed like other new streams.
constexpr TPdfStreamOptions kStreamOptions{.compress = true};

/// A chain longer than this is no chain that validation built.
constexpr size_t kMaxChainLength = 32;

/// The value of an entry with a reference followed; null, with the identifier of the reference, when it leads
/// nowhere. Only NoMemory and Canceled fail.
TPdfError Resolve(CPdfResolver& resolver, const CPdfObject*& value, CPdfObjectIdentifier& id)
{
    // A direct value leaves the identifier null, so a later write gives it an object of its own.
    id = {};
    if (!value || !value->IsReference())
        return TPdfError::None;
    // Taken before resolving, which replaces the reference in `value` by what it points to.
    PdfIgnore(value->GetValueEx(id));
    const TPdfError error = resolver.Resolve(value);
    if (Failed(error))
        value = nullptr;
    return OnlyFatal(error);
}

/// An array of references to data streams; anything but an array reads as none.
TPdfError ReadStreams(CPdfDocumentBase& document, CPdfResolver& resolver, const CPdfDictionary& dictionary,
                      std::string_view key, TPdfDSSStreams& list)
{
    list = {};
    const CPdfObject* value = dictionary.Find(key);
    CPdfObjectIdentifier arrayId;
    PDF_TRY(Resolve(resolver, value, arrayId));
    const CPdfArray* array = value ? value->Array() : nullptr;
    if (!array)
        return TPdfError::None;
    // Kept so that WriteStreams replaces this same array; for a direct array it is null and a new
    // object is added.
    list.arrayId = arrayId;
    for (const CPdfObjectPtr& element : *array) {
        CPdfObjectIdentifier id;
        // One element that is no reference fails the whole list, unlike a missing or mistyped
        // array, which reads as empty.
        if (!element || !element->IsReference())
            return TPdfError::InvalidArgument;
        PDF_TRY(element->GetValueEx(id));
        CPdfAutoReleasePtr<CPdfDSSStream> stream;
        // The stream gets its identifier alone; its bytes stay in the document until ReadData asks
        // for them.
        PDF_TRY(PdfCreate(stream, document, id));
        PDF_TRY(list.streams.Add(std::move(stream)));
    }
    return TPdfError::None;
}

/// Writes the streams that are new or changed, then the array of them, and names the array in the dictionary.
TPdfError WriteStreams(CPdfDocumentBase& document, CPdfDictionary& dictionary, std::string_view key,
                       TPdfDSSStreams& list)
{
    // An empty list writes no array and leaves the key out of the dictionary.
    if (list.streams.IsEmpty())
        return TPdfError::None;
    const CPdfArrayPtr array = CPdfArray::Create();
    if (!array)
        return TPdfError::NoMemory;
    for (const auto& stream : list.streams) {
        PDF_TRY(stream->Serialize());
        // Must follow Serialize, which gives a new stream its identifier.
        PDF_TRY(array->AddValueEx(stream->Id()));
    }
    if (!list.arrayId.IsNull())
        PDF_TRY(document.SetObject(list.arrayId, *array));
    else
        PDF_TRY(document.AddObject(*array, list.arrayId));
    return dictionary.SetValueEx(key, list.arrayId);
}

/// Writes the dictionary over its object, or as a new one whose identifier `id` then takes.
TPdfError WriteObject(CPdfDocumentBase& document, const CPdfDictionary& dictionary, CPdfObjectIdentifier& id)
{
    return id.IsNull() ? document.AddObject(dictionary, id) : document.SetObject(id, dictionary);
}

// Makes the text under which an entry is filed, two hex digits for each byte, so a 20-byte hash
// gives 40 characters. SetKey and FindVri both use it, which is what lets a lookup match an added
// entry.
TPdfError KeyOf(const CPdfHash& hash, CPdfAsciiStringBuffer& key)
{
    key.Clear();
    return key.AppendHex(hash.Hash());
}

}  // namespace

// Data streams

TPdfError CPdfDSSStream::CreateFromData(CPdfDocumentBase& document, TPdfBytes data,
                                        CPdfAutoReleasePtr<CPdfDSSStream>& result)
{
    CPdfAutoReleasePtr<CPdfDSSStream> made;
    // The null identifier marks a stream without an object; the first Serialize adds one.
    PDF_TRY(PdfCreate(made, document, CPdfObjectIdentifier{}));
    PDF_TRY(made->SetData(data));
    result = std::move(made);
    return TPdfError::None;
}

// Lends the bytes, which stay valid until SetData or Load changes the buffer. The first call loads
// them from the document and later ones reuse them. A stream with neither data nor an identifier
// is Unexpected.
TPdfError CPdfDSSStream::ReadData(TPdfBytes& data)
{
    if (!m_hasData) {
        if (m_id.IsNull())
            return TPdfError::Unexpected;
        CPdfBufferedStream reader(&m_document);
        PDF_TRY(m_document.LoadObject(m_id, reader));
        m_data = reader.DetachData();
        // A flag rather than a size check, so that an empty stream is not loaded again on each
        // call.
        m_hasData = true;
    }
    data = {m_data.Data(), m_data.Size()};
    return TPdfError::None;
}

TPdfError CPdfDSSStream::SetData(TPdfBytes data)
{
    PDF_TRY(m_data.Set(data));
    m_hasData = true;
    // Without this, Serialize would skip a stream that already has an identifier and the new bytes
    // would not be written.
    SetModified(true);
    return TPdfError::None;
}

// Drops unsaved data and returns to the identifier the stream started with; the bytes are read
// again on demand.
TPdfError CPdfDSSStream::Load()
{
    SetModified(false);
    m_data.Clear();
    m_hasData = false;
    m_id = m_loadedId;
    return TPdfError::None;
}

TPdfError CPdfDSSStream::Serialize()
{
    // A stream may sit in the store's list and in several entries, and each of them calls this;
    // after the first write the remaining calls end here, so it is written once.
    if (!m_id.IsNull() && !IsModified())
        return TPdfError::None;
    TPdfBytes data;
    PDF_TRY(ReadData(data));
    const CPdfDictionaryPtr dictionary = CPdfDictionary::Create();
    if (!dictionary)
        return TPdfError::NoMemory;
    // AddObject fills in `m_id`, so a later change replaces this object instead of adding another.
    if (m_id.IsNull())
        PDF_TRY(m_document.AddObject(*dictionary, data, m_id, kStreamOptions));
    else
        PDF_TRY(m_document.SetObject(m_id, *dictionary, data, kStreamOptions));
    SetModified(false);
    return TPdfError::None;
}

// VRI entries

CPdfVRI::CPdfVRI(CPdfDocumentBase& document, CPdfObjectIdentifier id, const CPdfDictionary* direct)
    : m_document(document), m_id(id), m_direct(PdfRetain(direct))
{}

TPdfError CPdfVRI::SetKey(const CPdfHash& hash)
{
    return KeyOf(hash, m_key);
}

TPdfError CPdfVRI::AddCertificate(CPdfDSSStream& stream)
{
    // The entry takes a reference to the store's own stream, so both lists name one object in the
    // file.
    PDF_TRY(m_certificates.streams.Add(PdfRetain(&stream)));
    SetModified(true);
    return TPdfError::None;
}

TPdfError CPdfVRI::AddCrl(CPdfDSSStream& stream)
{
    PDF_TRY(m_crls.streams.Add(PdfRetain(&stream)));
    SetModified(true);
    return TPdfError::None;
}

TPdfError CPdfVRI::Load()
{
    SetModified(false);
    m_certificates = {};
    m_crls = {};
    m_ocsps = {};
    CPdfResolver resolver(m_document);
    const CPdfDictionary* dictionary = m_direct.Ptr();
    // An entry with an identifier is read from its object; one written inline in the VRI
    // dictionary comes from `m_direct`.
    if (!m_id.IsNull()) {
        const CPdfObject* value = nullptr;
        const TPdfError error = resolver.LoadValue(m_id, value);
        if (error == TPdfError::NotFound) {
            // A reference to an object that does not exist gives an empty entry, and the cleared
            // identifier makes the next write add a new object.
            m_id = {};
        } else {
            PDF_TRY(error);
            dictionary = value->Dictionary();
        }
    }
    if (!dictionary)
        return TPdfError::None;
    PDF_TRY(ReadStreams(m_document, resolver, *dictionary, "Cert", m_certificates));
    PDF_TRY(ReadStreams(m_document, resolver, *dictionary, "CRL", m_crls));
    return ReadStreams(m_document, resolver, *dictionary, "OCSP", m_ocsps);
}

TPdfError CPdfVRI::Serialize()
{
    // An entry read from an inline dictionary has a null identifier and so is written as an object
    // even when unchanged; SerializeVris needs an identifier for each entry.
    if (!m_id.IsNull() && !IsModified())
        return TPdfError::None;
    const CPdfDictionaryPtr dictionary = CPdfDictionary::Create();
    if (!dictionary)
        return TPdfError::NoMemory;
    PDF_TRY(WriteStreams(m_document, *dictionary, "Cert", m_certificates));
    PDF_TRY(WriteStreams(m_document, *dictionary, "CRL", m_crls));
    // Nothing here adds OCSP streams to an entry; those that were loaded are written back so that
    // rewriting a changed entry keeps them.
    PDF_TRY(WriteStreams(m_document, *dictionary, "OCSP", m_ocsps));
    PDF_TRY(WriteObject(m_document, *dictionary, m_id));
    SetModified(false);
    return TPdfError::None;
}

// The store

CPdfDocumentSecurityStore::CPdfDocumentSecurityStore(CPdfDocument& document) : m_document(PdfRetain(&document)) {}

void CPdfDocumentSecurityStore::Clear()
{
    m_id = {};
    m_vriId = {};
    m_certificates = {};
    m_crls = {};
    m_ocsps = {};
    m_vris.Clear();
    SetModified(false);
}

TPdfError CPdfDocumentSecurityStore::Load()
{
    Clear();
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    PDF_TRY(m_document->GetCatalog(catalog));
    CPdfResolver resolver(*m_document);
    const CPdfObject* value = catalog->Find("DSS");
    CPdfObjectIdentifier id;
    PDF_TRY(Resolve(resolver, value, id));
    // No DSS entry, or a reference that leads nowhere, is an empty store; `m_id` stays null and
    // the first write puts a new reference in the catalog.
    if (!value)
        return TPdfError::None;
    const CPdfDictionary* dss = value->Dictionary();
    if (!dss)
        return TPdfError::InvalidArgument;
    // Null when the dictionary sits directly in the catalog; Serialize then moves it to an object
    // of its own.
    m_id = id;
    PDF_TRY(ReadStreams(*m_document, resolver, *dss, "Certs", m_certificates));
    PDF_TRY(ReadStreams(*m_document, resolver, *dss, "CRLs", m_crls));
    PDF_TRY(ReadStreams(*m_document, resolver, *dss, "OCSPs", m_ocsps));
    return LoadVris(resolver, *dss);
}

TPdfError CPdfDocumentSecurityStore::LoadVris(CPdfResolver& resolver, const CPdfDictionary& dss)
{
    const CPdfObject* value = dss.Find("VRI");
    CPdfObjectIdentifier id;
    PDF_TRY(Resolve(resolver, value, id));
    const CPdfDictionary* vris = value ? value->Dictionary() : nullptr;
    if (!vris)
        return TPdfError::None;
    m_vriId = id;
    for (const auto& [key, entry] : *vris) {
        CPdfObjectIdentifier entryId;
        const CPdfDictionary* direct = nullptr;
        // A reference is left for the entry's own Load to follow; a direct dictionary is handed
        // over as it is, and anything else is skipped.
        if (entry && entry->IsReference())
            PDF_TRY(entry->GetValueEx(entryId));
        else if (!entry || !(direct = entry->Dictionary()))
            continue;
        CPdfAutoReleasePtr<CPdfVRI> vri;
        PDF_TRY(PdfCreate(vri, *m_document, entryId, direct));
        PDF_TRY(vri->Load());
        PDF_TRY(vri->SetKey(key.View()));
        PDF_TRY(m_vris.Add(std::move(vri)));
    }
    return TPdfError::None;
}

TPdfError CPdfDocumentSecurityStore::Serialize()
{
    if (!IsModified())
        return TPdfError::None;
    // Entries go first because SerializeVris names them by identifier. The streams they share with
    // the lists below are then already written.
    for (const auto& vri : m_vris)
        PDF_TRY(vri->Serialize());
    const CPdfDictionaryPtr dss = CPdfDictionary::Create();
    if (!dss)
        return TPdfError::NoMemory;
    PDF_TRY(WriteStreams(*m_document, *dss, "Certs", m_certificates));
    PDF_TRY(WriteStreams(*m_document, *dss, "CRLs", m_crls));
    PDF_TRY(WriteStreams(*m_document, *dss, "OCSPs", m_ocsps));
    PDF_TRY(SerializeVris(*dss));
    if (!m_id.IsNull()) {
        PDF_TRY(m_document->SetObject(m_id, *dss));
    } else {
        CPdfObjectIdentifier id;
        PDF_TRY(m_document->AddObject(*dss, id));
        CPdfAutoReleasePtr<CPdfCatalog> catalog;
        PDF_TRY(m_document->GetCatalogObject(catalog));
        PDF_TRY(catalog->SetReference("DSS", id));
        // Set only once the catalog names the object, since a store with an identifier no longer
        // touches the catalog.
        m_id = id;
        // The declaration only tells readers what to expect; a malformed one is left as it is, and the store kept.
        PDF_TRY(OnlyFatal(catalog->EnsureExtensionLevel()));
    }
    SetModified(false);
    return TPdfError::None;
}

TPdfError CPdfDocumentSecurityStore::SerializeVris(CPdfDictionary& dss)
{
    if (m_vris.IsEmpty())
        return TPdfError::None;
    const CPdfDictionaryPtr vris = CPdfDictionary::Create();
    if (!vris)
        return TPdfError::NoMemory;
    // Of two entries with one key, the later counts.
    for (const auto& vri : m_vris)
        PDF_TRY(vris->SetValueEx(vri->Key(), vri->Id()));
    // Assigns `m_vriId` when it was null, so it has to come before the line that names it.
    PDF_TRY(WriteObject(*m_document, *vris, m_vriId));
    return dss.SetValueEx("VRI", m_vriId);
}

// Gives the stream in `list` whose bytes equal `data`, or adds a new one. Two chains that end in
// the same root thus store that root once. The comparison loads held streams that were not read
// yet, and a match leaves the store unmodified.
TPdfError CPdfDocumentSecurityStore::Share(TPdfDSSStreams& list, TPdfBytes data,
                                           CPdfAutoReleasePtr<CPdfDSSStream>& stream)
{
    for (const auto& held : list.streams) {
        TPdfBytes stored;
        PDF_TRY(held->ReadData(stored));
        if (std::ranges::equal(stored, data)) {
            stream = held;
            return TPdfError::None;
        }
    }
    CPdfAutoReleasePtr<CPdfDSSStream> made;
    PDF_TRY(CPdfDSSStream::CreateFromData(*m_document, data, made));
    PDF_TRY(list.streams.Add(made));
    stream = std::move(made);
    SetModified(true);
    return TPdfError::None;
}

TPdfError CPdfDocumentSecurityStore::AddVri(const CPdfHash& hash, const CPdfCertificate* certificate)
{
    if (!certificate)
        return TPdfError::InvalidArgument;
    CPdfAutoReleasePtr<CPdfVRI> vri;
    PDF_TRY(PdfCreate(vri, *m_document, CPdfObjectIdentifier{}, nullptr));
    PDF_TRY(vri->SetKey(hash));
    const CPdfCertificate* link = certificate;
    // Walks from the certificate up through its issuers. The limit ends a chain whose issuer links
    // run in a circle; of a longer chain the first 32 certificates are kept.
    for (size_t length = 0; link && length < kMaxChainLength; ++length, link = link->IssuerCertificate()) {
        CPdfByteVector der;
        PDF_TRY(link->Data(der));
        CPdfAutoReleasePtr<CPdfDSSStream> stream;
        PDF_TRY(Share(m_certificates, {der.Data(), der.Size()}, stream));
        PDF_TRY(vri->AddCertificate(*stream));
    }
    // The CRLs are those of the certificate passed in, not of `link`, which the walk above has
    // moved along the chain.
    for (size_t i = 0; i < certificate->CrlCount(); ++i) {
        CPdfByteVector der;
        PDF_TRY(certificate->GetCrl(i, der));
        CPdfAutoReleasePtr<CPdfDSSStream> stream;
        PDF_TRY(Share(m_crls, {der.Data(), der.Size()}, stream));
        PDF_TRY(vri->AddCrl(*stream));
    }
    // Added last, so a failure above leaves no half-filled entry in the store.
    PDF_TRY(m_vris.Add(std::move(vri)));
    SetModified(true);
    return TPdfError::None;
}

TPdfError CPdfDocumentSecurityStore::FindVri(const CPdfHash& hash, CPdfAutoReleasePtr<CPdfVRI>& vri) const
{
    // An empty hash would make an empty key, so it is refused before the search rather than
    // reported as NotFound.
    if (hash.Hash().empty())
        return TPdfError::Unexpected;
    CPdfAsciiStringBuffer key;
    PDF_TRY(KeyOf(hash, key));
    for (const auto& held : m_vris) {
        if (held->Key() == key.View()) {
            vri = held;
            return TPdfError::None;
        }
    }
    return TPdfError::NotFound;
}

namespace {

// Hands the caller the bytes of one stream. An index past the end is NotFound, so with three
// streams index 3 ends a loop that counts up from 0.
TPdfError ReadStream(const CPdfDSSStreamList& streams, size_t index, CPdfByteVector& der)
{
    if (index >= streams.Size())
        return TPdfError::NotFound;
    TPdfBytes data;
    PDF_TRY(streams[index]->ReadData(data));
    return der.Set(data);
}

}  // namespace

// The index runs over the store's whole list, not over the certificates of one VRI entry.
TPdfError CPdfDocumentSecurityStore::ReadCertificate(size_t index, CPdfByteVector& der) const
{
    return ReadStream(m_certificates.streams, index, der);
}

TPdfError CPdfDocumentSecurityStore::ReadCrl(size_t index, CPdfByteVector& der) const
{
    return ReadStream(m_crls.streams, index, der);
}

TPdfError CPdfDocumentSecurityStore::ReadOcsp(size_t index, CPdfByteVector& der) const
{
    return ReadStream(m_ocsps.streams, index, der);
}
