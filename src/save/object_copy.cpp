#include "save/object_copy.h"

#include "core/failure_note.h"
#include "document/document_base.h"
#include "filters/security/security_handler.h"

namespace {

/// The entry's value, or the first element when that is an array.
template <typename T>
T FirstOf(const CPdfDictionary& dictionary, std::string_view key, CPdfResolver& resolver)
{
    const auto* array = dictionary.GetValueOr<const CPdfArray*>(key, nullptr, resolver);
    return array ? array->GetValueOr(0, T(), resolver) : dictionary.GetValueOr(key, T(), resolver);
}

/// Whether the stream exempts itself from encryption.
bool HasIdentityCryptFilter(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    if (FirstOf<CPdfName>(dictionary, "Filter", resolver) != "Crypt")
        return false;
    const auto* parameters = FirstOf<const CPdfDictionary*>(dictionary, "DecodeParms", resolver);
    return !parameters || parameters->GetValueOr("Name", CPdfName("Identity"), resolver) == "Identity";
}

/// Page contents, fonts, profiles, functions and forms. An image need not have a Type.
bool IsContent(const CPdfDictionary& dictionary, CPdfName type, CPdfResolver& resolver)
{
    const CPdfName subtype = dictionary.GetValueOr("Subtype", CPdfName(), resolver);
    return type.empty() ? subtype != "Image" : type == "XObject" && subtype == "Form";
}

}  // namespace

TPdfError CPdfIndirectObjectCopy::Load(CPdfObjectIdentifier id, const IPdfCancellationSignal* signal)
{
    const TPdfError error = Document()->LoadObject(id, *this, signal);

    // What is missing then is something that the stream needs, and half of it has been written.
    if (error == TPdfError::NotFound && HasStarted())
        return TPdfError::Corrupted;
    PDF_TRY(error);
    if (!IsStream())
        return DecryptStrings();
    return m_hasAllData ? m_streamWriter->Close() : TPdfError::Unexpected;
}

TPdfError CPdfIndirectObjectCopy::LoadDrawn(CPdfObjectIdentifier id, const CPdfDocumentBase::TDrawnStream& drawn,
                                            CPdfDocumentBase& owner, const IPdfCancellationSignal* signal)
{
    m_drawnId = id;
    m_drawnDictionary = drawn.dictionary.Ptr();
    m_owner = &owner;
    const TPdfError error = Document()->LoadObject(drawn.sourceId, *this, signal);
    if (!m_streamWriter)
        return Failed(error) ? error : PdfNoteFailure(TPdfError::Corrupted, "a stream of the document is none");
    // Of data that the end of the file cuts short, what there is, as when they were copied.
    if (error == TPdfError::Unexpected && !m_hasAllData && m_dataLength > 0 &&
        int64_t(m_dataLength) < drawn.statedLength)
        return m_streamWriter->Close();
    PDF_TRY(error);
    return m_hasAllData ? m_streamWriter->Close() : TPdfError::Unexpected;
}

bool CPdfIndirectObjectCopy::FitsObjectStream() const
{
    return !IsStream() && Id().generation == 0 && m_treeState == TPdfObjTreeState::OtherObject && !IsSignature();
}

TPdfError CPdfIndirectObjectCopy::WritePlainObject() const
{
    const TPdfStringSyntax syntax = IsSignature() ? TPdfStringSyntax::Hexadecimal : TPdfStringSyntax::Literal;
    return m_writer.WriteObject(Id(), Object(), {.syntax = syntax});
}

TPdfError CPdfIndirectObjectCopy::DecryptStrings()
{
    CPdfSecurityHandlerPtr handler;
    PDF_TRY(Document()->GetSecurityHandler(handler));
    if (!handler->IsPasswordBased() || IsInObjectStream())
        return TPdfError::None;
    return PdfDecryptStringsBesideSignatureValues(Object(), {.document = Document(), .id = Id()});
}

void CPdfIndirectObjectCopy::OnStreamBegin(CPdfParser& parser)
{
    if (parser.Check(BeginStream(*Dictionary())))
        CPdfIndirectObjectWithData::OnStreamBegin(parser);
}

TPdfError CPdfIndirectObjectCopy::BeginStream(CPdfDictionary& dictionary)
{
    // A stream whose Length is of no use is read again, measured up to "endstream". The first reading got as far as
    // the dictionary, which is written again in its place.
    PDF_TRY(m_streamWriter ? m_writer.File().Seek(m_streamStart) : m_writer.File().Tell(m_streamStart));
    m_dataLength = 0;

    CPdfSecurityHandlerPtr source;
    CPdfSecurityHandlerPtr target;
    PDF_TRY(Document()->GetSecurityHandler(source));
    PDF_TRY(m_writer.GetSecurityHandler(target));
    PDF_TRY(DecryptStrings());

    // The data are read as the document stores them, and written as the written dictionary says.
    const CPdfDictionary& written = m_drawnDictionary ? *m_drawnDictionary : dictionary;
    CPdfResolver readResolver(Document());
    CPdfResolver writtenResolver(m_owner ? m_owner : Document());
    const auto isEncryptedBy = [&](const CPdfSecurityHandler* handler, const CPdfDictionary& stream,
                                   CPdfResolver& resolver) {
        const CPdfName type = stream.GetValueOr("Type", CPdfName(), resolver);
        const bool isMetadata = m_treeState == TPdfObjTreeState::MetadataTree || type == "Metadata";
        return handler && !HasIdentityCryptFilter(stream, resolver) && (!isMetadata || handler->EncryptMetaData());
    };
    m_decryptsData = isEncryptedBy(source, dictionary, readResolver);
    const CPdfName type = written.GetValueOr("Type", CPdfName(), writtenResolver);
    m_decodesData = m_streams == TStreams::DecodeContent && !HasIdentityCryptFilter(written, writtenResolver) &&
                    IsContent(written, type, writtenResolver);

    const TPdfStreamWriterOptions options{
        .compress = !m_decodesData && m_treeState != TPdfObjTreeState::MetadataTree,
        .dropFilters = m_decodesData,
        .unencrypted = !isEncryptedBy(target, written, writtenResolver),
    };
    PDF_TRY(m_writer.CreateStreamWriter(m_drawnId.value_or(Id()), options, m_streamWriter));
    return m_streamWriter->WriteDictionary(written);
}

TPdfError CPdfIndirectObjectCopy::OnStreamData(TPdfBytes data, bool final)
{
    m_hasAllData = final;
    m_dataLength += data.size();
    return m_streamWriter->Write(data);
}
