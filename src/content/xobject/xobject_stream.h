#pragma once

#include "content/xobject/data_handler.h"
#include "content/xobject/soft_mask_source.h"
#include "core/streams/stream.h"
#include "raster/graphics.h"

#include <optional>

class CPdfXObjectCache;
class CPdfXObjectForm;

/// Draws one XObject, out of the document's XObject cache or while it is read from the file. It is used once.
class CPdfXObjectStream : public CPdfStream {
public:
    using CDataHandler = CPdfXObjectDataHandler;

    /// `executor` runs the content that asks for the XObject.
    CPdfXObjectStream(CPdfOperatorExecutor& executor, CPdfGraphics& graphics, TPdfXObjectUse use);
    ~CPdfXObjectStream() override;

    /// Passes over, without error, an object that is hidden by optional content, is being drawn already or is nested
    /// too deeply. An image outside the clip is not decoded. A form that fails stays drawn as far as it came.
    TPdfError Draw(CPdfObjectIdentifier id);

protected:
    enum class TKind { Hidden, Image, Form };

    /// InvalidArgument for a visible stream whose Subtype is missing, or neither Image nor Form.
    virtual TPdfError Classify(const CPdfDictionary& dictionary, TKind& kind) const;
    virtual TPdfError CreateForm(const CPdfDictionary& dictionary, CPdfAutoReleasePtr<CPdfXObjectForm>& form) const;
    virtual TPdfError DrawCachedImage(const CPdfXObjectImage& image);

    CPdfOperatorExecutor& m_executor;
    CPdfGraphics& m_graphics;

private:
    TPdfError DrawOpenObject(CPdfObjectIdentifier id, CPdfXObjectCache& cache);
    TPdfError Replay(const CPdfRecordedForm& recording);
    TPdfError Load(CPdfObjectIdentifier id, CPdfXObjectCache& cache);

    /// Leaves no handler when the data is not needed.
    TPdfError Begin(const CPdfDictionary& dictionary);
    TPdfError BeginImage(const CPdfDictionary& dictionary);
    static bool IsLarge(const CPdfXObjectImage& image);
    bool MayReadDownward(const CPdfXObjectImage& image) const;
    struct TBands {
        int32_t rows = 0;       ///< 0 where the image is drawn whole.
        int32_t rowsAbove = 0;  ///< How many rows above its own a band reads.
    };
    TBands Bands(const CPdfXObjectImage& image) const;
    TPdfError ChooseBands();
    TPdfError PaintBands(TPdfBytes data, bool final);
    TPdfError BeginForm(const CPdfDictionary& dictionary);
    TPdfError End(TPdfError result);
    TPdfError PaintImage();

    void OnStreamBegin(CPdfParser& parser) override;
    TPdfError OnStreamData(TPdfBytes data, bool final) override;
    TPdfError OnImageData(IPdfImageData& data) override;
    bool IsSatisfied() const override;
    TPdfError BeginRecording();
    TPdfError Record(TPdfBytes data, bool final);

    TPdfXObjectUse m_use;
    CPdfXObjectDataHandlerPtr m_handler;
    CPdfAutoReleasePtr<CPdfXObjectForm> m_form;  ///< Loaded, and to be finished.
    CPdfAutoReleasePtr<CPdfRecordedForm> m_recording;
    std::optional<CPdfGraphics::CNestedFloor> m_maskedState;  ///< Entered when the image's mask came first.
    bool m_mayReadDownward = false;
    CPdfXObjectImage* m_image = nullptr;  ///< m_handler, when it is an image.
    TBands m_bands;                       ///< Until the first data, the bands that the image may be drawn in.
};

/// Draws the group of a soft-mask dictionary, and makes it the soft mask of the current state. The stream must say that
/// it is a form. Optional content is not consulted.
class CPdfXObjectTGSMaskStream final : public CPdfXObjectStream {
public:
    CPdfXObjectTGSMaskStream(CPdfOperatorExecutor& executor, CPdfGraphics& graphics, const TPdfSoftMaskSource& source)
        : CPdfXObjectStream(executor, graphics, TPdfXObjectUse::Mask), m_source(source)
    {}

private:
    TPdfError Classify(const CPdfDictionary& dictionary, TKind& kind) const override;
    TPdfError CreateForm(const CPdfDictionary& dictionary, CPdfAutoReleasePtr<CPdfXObjectForm>& form) const override;
    TPdfError DrawCachedImage(const CPdfXObjectImage&) override { return TPdfError::InvalidArgument; }

    TPdfSoftMaskSource m_source;
};
