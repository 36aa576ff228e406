#pragma once

#include "content/operator_executor.h"
#include "content/xobject/xobject_image.h"
#include "core/streams/filter_chain.h"
#include "filters/filter.h"

/// Reads an inline image, as the parser's handler from after BI to EI, and then tells its delegate.
/// Bad syntax, and a filter or image that cannot be made, stop the parser. Data that cannot be decoded does not.
class CPdfInlineImageLoader final : public CPdfObjectLoader,
                                    private CPdfObjectLoader::IDelegate,
                                    private CPdfFilterChain::ISink {
public:
    explicit CPdfInlineImageLoader(CPdfOperatorExecutor& executor) : m_executor(executor) {}

    TPdfError Init() { return PdfCreate(m_dictionary); }

    /// The data could not be decoded, or the content ended before it began.
    bool IsFailed() const { return m_isFailed; }
    /// The content ended before the image's EI.
    bool IsCutOff() const { return m_isCutOff; }

    /// Null when the data was not decoded.
    const CPdfXObjectImage* Image() const { return m_reused ? m_reused.Ptr() : m_image.Ptr(); }

    /// Before the data: takes the image as already decoded from data of this length, which are passed over. Content
    /// that is run again gives the same image at the same place.
    void Reuse(const CPdfXObjectImage& image, size_t dataLength);
    bool IsReused() const { return m_reused != nullptr; }

    /// After the image: the bytes of data between ID and EI, without the white space before EI.
    size_t DataLength() const { return m_dataLength; }

    /// Keeps the data as they stand between ID and EI, for content that is written back; data that the end of a stream
    /// of the content ended get the filter's end mark, so that they end there in one stream as well.
    void KeepEncodedData() { m_keepsEncodedData = true; }
    TPdfBytes EncodedData() const { return m_encodedData; }

    /// With the full names of the keys, and once decoded of the colour spaces.
    const CPdfDictionary& Dictionary() const { return *m_dictionary; }

    CPdfObjectPtr DetachObject() override { return nullptr; }

private:
    /// What is expected next.
    enum class TState {
        Key,
        Value,
        Separator,
        LineFeed,
        CountedData,     ///< Of a known length.
        SelfEndingData,  ///< Whose first filter knows where it ends.
        /// White space, and perhaps an E, that end what the parser has once the image has all its samples, or the end
        /// of a stream of the content: the end marker's start where what follows goes on with it, else data.
        HeldMarker,
        JpegData,     ///< That end where the JPEG data's own markers end them.
        ScannedData,  ///< That goes up to an EI between white space.
        MarkerE,
        MarkerI,
        Nothing,
    };

    void OnKeyword(CPdfParser& parser, std::string_view keyword) override;
    void OnName(CPdfParser& parser, std::string_view name) override;
    void OnInteger(CPdfParser& parser, int32_t value) override { parser.Check(StoreValue(value)); }
    void OnReal(CPdfParser& parser, double value) override { parser.Check(StoreValue(value)); }
    void OnBoolean(CPdfParser& parser, bool value) override { parser.Check(StoreValue(value)); }
    void OnString(CPdfParser& parser, std::string_view bytes) override;
    void OnNull(CPdfParser& parser) override;
    void OnArrayOpen(CPdfParser& parser) override;
    void OnDictionaryOpen(CPdfParser& parser) override;
    void OnStreamChunk(CPdfParser& parser, TPdfBytes data, bool final) override;
    void OnEnd(CPdfParser& parser) override;
    void OnObjectLoaded(CPdfObjectLoader& loader, CPdfParser& parser) override;
    TPdfError OnStreamData(TPdfBytes data, bool final) override
    {
        m_decodedSize += data.size();
        return m_image->AppendData(data, final);
    }
    bool ShouldProvideImageDataIfAvailable() const override { return false; }

    template <typename T>
    TPdfError StoreValue(const T& value)
    {
        if (std::exchange(m_state, TState::Key) != TState::Value)
            return TPdfError::Unexpected;
        return m_key.empty() ? TPdfError::None : m_dictionary->SetValueEx(m_key, value);
    }

    TPdfError BeginData();
    TPdfError PrepareImage();
    TPdfError BuildFilterChain();
    TPdfError AddFilter(const CPdfObject* name, const CPdfObject* parameters);
    TPdfError ExpandColorSpace();
    TState DataState() const;

    // Each takes what it can from the front of `data`.
    TPdfError Read(TPdfBytes& data);
    void SkipSeparator(TPdfBytes& data);
    TPdfError ReadCounted(TPdfBytes& data);
    TPdfError ReadSelfEnding(TPdfBytes& data);
    TPdfError ReadJpeg(TPdfBytes& data);
    TPdfError ReadScanned(TPdfBytes& data);
    bool IsMarkerAhead(TPdfBytes data) const;
    /// Whether `data` begin with the end marker, after white space.
    static bool BeginsWithMarker(TPdfBytes data);
    /// Whether `data`, the rest of a piece, could begin the end marker that the next piece completes.
    bool IsMarkerStartAhead(TPdfBytes data) const;
    /// Whether what is being read goes on across the end of a stream of the content: data of a known length or
    /// JPEG data, and an end marker begun.
    bool IsGoingOnAcrossStreams() const;
    TPdfError ReadHeldMarker(TPdfBytes& data);
    TPdfError EndWithFilterMark();
    TPdfError ReadMarker(TPdfBytes& data);

    TPdfError FinishData(TPdfBytes data, bool last);
    TPdfError Decode(TPdfBytes data, bool last);

    /// The bytes other than white space that may stand between the data and EI.
    static constexpr size_t kStrayAllowance = 8;

    CPdfOperatorExecutor& m_executor;
    TState m_state = TState::Key;

    CPdfDictionaryPtr m_dictionary;
    std::string_view m_key;  ///< In full; empty for an unknown key, whose value is dropped.
    std::unique_ptr<CPdfObjectLoader> m_childLoader;

    CPdfAutoReleasePtr<CPdfXObjectImage> m_image;
    CPdfAutoReleasePtr<const CPdfXObjectImage> m_reused;
    size_t m_dataLength = 0;
    CPdfFilterChain m_chain;
    CPdfFilterPtr m_firstFilter;
    bool m_isJpeg = false;     ///< The first filter is DCTDecode.
    bool m_isText = false;     ///< The first filter reads ASCIIHex or ASCII85 text, which white space and EI end.
    size_t m_decodedSize = 0;  ///< Of the samples that the filters have given.
    struct TJpegEnd {
        enum class TStage { Marker, MarkerCode, LengthHigh, LengthLow, Segment, Entropy, EntropyMarker, Ended, Lost };
        TStage stage = TStage::Marker;
        bool isScan = false;
        size_t remaining = 0;
        /// How many bytes of `data` belong to the JPEG data, up to its end.
        size_t Take(TPdfBytes data);
    } m_jpegEnd;
    bool m_isFailed = false;
    bool m_isCutOff = false;

    size_t m_remaining = 0;
    size_t m_strayCount = 0;
    CPdfByteVector m_held;         ///< While scanning or held: the start of what may be the end marker.
    bool m_isStreamEnded = false;  ///< Held at the end of a stream of the content.
    bool m_keepsEncodedData = false;
    CPdfByteVector m_encodedData;
};
