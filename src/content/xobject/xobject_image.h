#pragma once

#include "content/color/color_space.h"
#include "content/xobject/data_handler.h"
#include "core/objects/object.h"
#include "filters/image_data.h"
#include "raster/graphics.h"
#include "raster/sample_grid.h"

class CPdfImageData;

/// An image XObject or an inline image: what its dictionary says, and its samples. It fills the unit square, first row
/// at the top. Nothing in it changes once its data has arrived, so any number of threads may then paint it; only an
/// image whose data is read downward decodes its rows as they are painted, and is painted once.
class CPdfXObjectImage final : public CPdfXObjectDataHandler {
public:
    /// The values of the smallest and of the largest sample, on the colour space's integer scale.
    struct TDecode {
        int32_t low = 0;
        int32_t high = 255;
    };

    /// A colour space that is given by name is looked up in the executor's resources.
    static TPdfError Create(CPdfOperatorExecutor& executor, const CPdfDictionary& dictionary,
                            CPdfAutoReleasePtr<CPdfXObjectImage>& result);

    /// Unexpected unless both are whole numbers of at least 1.
    static TPdfError ReadSize(CPdfDocument& document, const CPdfDictionary& dictionary, int32_t& width,
                              int32_t& height);

    /// The most bytes of samples that an image may decode to: a few kilobytes of stream can decode to any number of
    /// samples. Drawing leaves a larger image out, and an optimised save keeps it as it is stored.
    static constexpr uint64_t kMaxSampleBytes = IPdfImageData::kMaxDecodingBytes;

    CPdfXObjectImage();

    /// Those of the samples held, which are fewer than the dictionary says when a JPEG was decoded at a lower scale.
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }

    /// 0 when the dictionary has none.
    uint32_t BitsPerComponent() const { return m_bitsPerComponent; }

    /// The space that the samples are in, also when a reader chose it, to be cloned by whoever converts them.
    /// Null, and no components, when there is none.
    const CPdfColorSpace* ColorSpace() const { return m_colorSpace.get(); }
    uint32_t ComponentCount() const { return m_components; }

    /// A stencil has one 1-bit component that decodes to 255 where it paints and to 0 elsewhere.
    bool IsImageMask() const { return m_isImageMask; }

    /// The soft mask or stencil mask; null when there is none.
    CPdfObjectIdentifier MaskId() const { return m_maskId; }

    /// The value of the OC entry, or null.
    const CPdfObject* OptionalContent() const { return m_optionalContent; }

    /// The packed rows, RowStride bytes apart. A decoder may have delivered fewer than Height; empty with a reader.
    /// An image read downward or in bands holds only its latest rows, in turns: row y lies at row y & RowMask.
    TPdfBytes Samples() const { return m_samples; }
    size_t RowStride() const { return m_rowStride; }
    size_t RowMask() const { return m_rowMask; }

    /// Whether the rows must be asked for with ReadRows, from the top down, before they are read at Samples.
    bool IsReadDownward() const { return m_data && m_data->IsReadDownward(); }
    TPdfError ReadRows(int32_t first, int32_t end) const { return m_data->ReadRows(size_t(first), size_t(end)); }

    /// Before any data arrives: the samples are to arrive and be drawn `bandRows` rows at a time, and each band reads
    /// no more than `rowsAbove` rows of those before it. The image is then painted once, and not kept.
    void ReadInBands(int32_t bandRows, int32_t rowsAbove);
    bool IsReadInBands() const { return m_bandRows > 0; }

    /// Whether every row has arrived as bytes, so that whatever data follows can be passed over.
    bool HasAllSamples() const;

    /// The rows whose pixels a paint draws: all of them, unless the image is read in bands.
    TPdfImageRows DrawnRows() const { return IsReadInBands() ? m_band : TPdfImageRows{0, m_height}; }

    /// Read in bands: takes off `data` what it has of the band that is due. `isComplete` tells whether that band can be
    /// drawn; the last one can once `last` data has come, whatever is missing.
    TPdfError AppendBand(TPdfBytes& data, bool last, bool& isComplete);

    /// After a complete band has been drawn: false when it was the last.
    bool NextBand();

    /// Null unless the decoder delivers the pixels itself, decoded and tested against the colour key.
    const IPdfSampleReader* SampleReader() const { return m_reader; }

    /// Entry (component << BitsPerComponent) + sample is the decoded value. Empty beyond 8 bits.
    std::span<const int32_t> LookupTable() const { return m_lookupTable; }
    std::span<const TDecode> DecodeRanges() const { return m_decodeRanges; }

    /// The least and the greatest raw sample that is masked, for each component. Empty without a colour key.
    std::span<const int32_t> ColorKey() const { return m_colorKey; }

    TPdfError SetData(IPdfImageData& data, const CPdfMatrix& ctm) override;

    /// Bytes beyond the last row are dropped, and missing ones are 0.
    TPdfError AppendData(TPdfBytes data, bool last) override;

    bool IsCachable() const override { return !IsReadDownward() && !IsReadInBands(); }
    size_t CachedDataLen() const override;
    TPdfError DoCached(CPdfOperatorExecutor& executor, CPdfGraphics& graphics, TPdfXObjectUse use) const override;

    /// The two halves of painting the image. The mask, when it has one, goes into a state of `floor`; it needs no
    /// samples unless they hold the mask themselves, so that the mask can be drawn, and dropped, before they arrive.
    TPdfError BeginMask(CPdfOperatorExecutor& executor, CPdfGraphics& graphics,
                        CPdfGraphics::CNestedFloor& floor) const;
    TPdfError PaintUnderMask(CPdfGraphics& graphics) const;

    bool NeedReload(const CPdfMatrix& ctm) const override;
    const CPdfXObjectImage* ToImage() const override { return this; }

private:
    ~CPdfXObjectImage() override;

    TPdfError Load(CPdfOperatorExecutor& executor, const CPdfDictionary& dictionary);
    TPdfError LoadColorSpace(CPdfOperatorExecutor& executor, const CPdfObject& entry);
    TPdfError LoadDecodeRanges(const CPdfDictionary& dictionary);
    TPdfError BuildLookupTable();
    TPdfError LoadMask(const CPdfDictionary& dictionary, CPdfResolver& resolver);
    TPdfError SetSize(size_t width, size_t height);
    TPdfError AdoptReader();
    TPdfError AllocatePlainData();

    int32_t m_width = 0;
    int32_t m_height = 0;
    uint32_t m_bitsPerComponent = 0;
    uint32_t m_components = 0;
    size_t m_rowStride = 0;
    size_t m_rowMask = SIZE_MAX;
    bool m_isImageMask = false;
    bool m_hasMaskInData = false;
    CPdfObjectIdentifier m_maskId;
    CPdfAutoReleasePtr<const CPdfObject> m_optionalContent;

    CPdfDocument* m_document = nullptr;
    CPdfColorSpacePtr m_colorSpace;
    CPdfVector<TDecode> m_decodeRanges;
    CPdfVector<int32_t> m_lookupTable;
    CPdfVector<int32_t> m_colorKey;

    CPdfAutoReleasePtr<IPdfImageData> m_data;
    CPdfImageData* m_plainData = nullptr;  ///< m_data, when the samples arrive as bytes.
    CPdfAutoReleasePtr<IPdfSampleReader> m_reader;
    TPdfBytes m_samples;

    int32_t m_bandRows = 0;
    size_t m_heldRows = 0;
    TPdfImageRows m_band{0, 0};
};
