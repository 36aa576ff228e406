#pragma once

#include "core/streams/stream.h"
#include "document/document_base.h"
#include "save/stream_writer.h"
#include "save/writer.h"

/// Where an object stands in the document, which decides how a save treats it.
enum class TPdfObjTreeState { CatalogObject, MetadataTree, OtherObject };

/// Copies one indirect object of a document into the file being saved, under the same identifier. A stream passes
/// through piece by piece while it is parsed, so that none is ever held whole.
class CPdfIndirectObjectCopy final : public CPdfIndirectObjectWithData {
public:
    enum class TStreams { AsStored, DecodeContent };

    CPdfIndirectObjectCopy(CPdfDocumentBase& document, const CPdfWriter& writer, TPdfObjTreeState treeState,
                           TStreams streams)
        : CPdfIndirectObjectWithData(&document, TEncryption::AsStored),
          m_writer(writer),
          m_treeState(treeState),
          m_streams(streams)
    {}

    /// Loads the object, and writes it if it is a stream. Any other is left to the caller, which puts Object() into an
    /// object stream or calls WritePlainObject. NotFound only when the document has no such object.
    TPdfError Load(CPdfObjectIdentifier id, const IPdfCancellationSignal* signal);

    /// Writes the stream that `owner` draws from this copy's document under `id`, with the dictionary that `owner`
    /// holds and the data that the document holds under `drawn.sourceId`.
    TPdfError LoadDrawn(CPdfObjectIdentifier id, const CPdfDocumentBase::TDrawnStream& drawn, CPdfDocumentBase& owner,
                        const IPdfCancellationSignal* signal);

    bool FitsObjectStream() const;
    TPdfError WritePlainObject() const;

private:
    void OnStreamBegin(CPdfParser& parser) override;
    TPdfError OnStreamData(TPdfBytes data, bool final) override;
    bool ShouldDecryptData() const override { return m_decryptsData; }
    bool ShouldDecodeData() const override { return m_decodesData; }
    bool ShouldProvideImageDataIfAvailable() const override { return false; }

    TPdfError BeginStream(CPdfDictionary& dictionary);
    bool IsSignature() const { return Dictionary() && PdfIsSignature(*Dictionary()); }
    TPdfError DecryptStrings();

    CPdfWriter m_writer;
    TPdfObjTreeState m_treeState;
    TStreams m_streams;
    std::unique_ptr<IPdfStreamWriter> m_streamWriter;
    uint64_t m_streamStart = 0;
    bool m_decryptsData = false;
    bool m_decodesData = false;
    bool m_hasAllData = false;
    uint64_t m_dataLength = 0;

    // Of a drawn stream: what it is written as, and the document that the dictionary belongs to.
    std::optional<CPdfObjectIdentifier> m_drawnId;
    const CPdfDictionary* m_drawnDictionary = nullptr;
    CPdfDocumentBase* m_owner = nullptr;
};
