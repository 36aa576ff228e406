#pragma once

// Readers of stream data. Derive from CPdfStream, override OnStreamData, and hand the reader to the document's
// LoadObject. To look at the dictionary first, override OnStreamBegin and end it with the base's, or stop the parser.

#include "core/objects/indirect_object.h"
#include "core/streams/filter_chain.h"

class CPdfFile;

/// Takes the line end after the keyword "stream", and any spaces before it, off the raw bytes that follow the keyword.
class CPdfStreamLineEnd {
public:
    /// What is left of the next chunk.
    TPdfBytes Skip(TPdfBytes data);

private:
    enum class TPlace : uint8_t { AfterKeyword, AfterCarriageReturn, Passed };

    TPlace m_place = TPlace::AfterKeyword;
};

/// An indirect object of any kind whose stream data, if it has any, is decrypted, decoded and given to OnStreamData.
///
/// Without a usable Length the data runs up to "endstream" when the first filter can tell its own end; otherwise the
/// load is Unsupported. A Length that is not followed by "endstream" is too short, and the data runs on up to the
/// next "endstream", unless "endobj" follows it, or a filter has met its end-of-data mark, which ends the object at
/// once.
class CPdfIndirectObjectWithData : public CPdfIndirectObject, protected CPdfFilterChain::ISink {
public:
    using CPdfIndirectObject::CPdfIndirectObject;

    void Reset() override;
    void OnStreamChunk(CPdfParser& parser, TPdfBytes data, bool final) override;
    void OnEnd(CPdfParser& parser) override;

    /// After the load: whether a filter passed over data that it could not decode, so that the data came out short.
    bool IsDataDamaged() const { return m_chain.IsDamaged(); }

protected:
    /// When the filters cannot be made, it stops the parser and still calls OnStreamData once, with `final`.
    void OnStreamBegin(CPdfParser& parser) override;

    virtual bool ShouldDecryptData() const;

    /// Whether the filters that the dictionary names are applied.
    virtual bool ShouldDecodeData() const { return true; }

private:
    TPdfError BuildChain();
    TPdfError AddDecodeFilters();
    TPdfError FindLength();
    TPdfError FindMinimumEncodedLength(size_t& minimum) const;
    void ReadCounted(CPdfParser& parser, TPdfBytes data);
    void ReadUntilEndStream(CPdfParser& parser, TPdfBytes data);
    void Decode(CPdfParser& parser, TPdfBytes data, bool final);

    CPdfFilterChain m_chain;
    CPdfStreamLineEnd m_lineEnd;
    std::optional<uint64_t> m_remaining;  ///< None when the end is searched for.
    CPdfByteVector m_held;                ///< While searching: the bytes that may turn out to end the data.
    size_t m_searchStart = 0;             ///< Where in them "endstream" may begin.
    bool m_isPastLength = false;          ///< The Length is read, and what follows it not yet told.
};

/// A stream whose value must be a dictionary or a name; any other is Unexpected.
class CPdfStream : public CPdfIndirectObjectWithData {
public:
    using CPdfIndirectObjectWithData::CPdfIndirectObjectWithData;

protected:
    bool Accepts(std::optional<CPdfObject::TType> type) const override;
};

/// A stream that is wanted as bytes, never as pixels. Metadata is decrypted only when the document encrypts it.
class CPdfOutputStream : public CPdfStream {
public:
    enum class TData { Decoded, Encoded };

    explicit CPdfOutputStream(CPdfDocumentBase* document, TEncryption encryption = TEncryption::Decrypted,
                              TData data = TData::Decoded)
        : CPdfStream(document, encryption), m_data(data)
    {}

protected:
    bool ShouldDecryptData() const override;
    bool ShouldDecodeData() const override { return m_data == TData::Decoded; }
    bool ShouldProvideImageDataIfAvailable() const override { return false; }

private:
    TData m_data;
};

/// Writes a stream's decrypted data to a file, and flushes that at the end.
class CPdfFileOutputStream final : public CPdfOutputStream {
public:
    CPdfFileOutputStream(CPdfDocumentBase* document, CPdfFile& target, TData data)
        : CPdfOutputStream(document, TEncryption::Decrypted, data), m_target(target)
    {}

private:
    TPdfError OnStreamData(TPdfBytes data, bool final) override;

    CPdfFile& m_target;
};
