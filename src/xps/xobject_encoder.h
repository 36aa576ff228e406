#pragma once

#include "core/streams/stream.h"
#include "xps/operator_executor.h"

#include <optional>

class CPdfXObjectImage;

/// Writes the XObject that a Do names. An image is drawn by the engine's rasterizer into a bitmap of its own size, or
/// of the size that it covers at the export's resolution where that is smaller (at least 512 pixels wide for a
/// stencil), and handed to the application, or taken from the application when it stored that image before; either way
/// it is placed with an ImageBrush. A form runs its content through a nested executor inside a Canvas clipped to its
/// bounding box, and ends in the state it began in, however its content ended; a clip that it left pending goes on to
/// the next paint, as in the rasterizer. A transparency group, and an image that cannot be drawn, leave the clip box to
/// the page's raster fragments; the group's content runs hidden, for its pending clip. Made on the stack for one Do, on
/// the thread of Encode.
class CXpsXObjectEncoder final : public CPdfStream {
public:
    explicit CXpsXObjectEncoder(CXpsOperatorExecutor& executor);
    ~CXpsXObjectEncoder() override;

    /// Passes over an XObject that optional content hides, or that is being drawn already or nested too deeply.
    /// Unexpected for a subtype other than Image and Form.
    TPdfError Encode(std::string_view resourceName);

    /// Draws an annotation's appearance stream as a form, also one without a Subtype.
    TPdfError EncodeAppearance(CPdfObjectIdentifier id);

    /// Rasterises a decoded inline image; a stencil paints in the current fill colour. One that its Type 3 font keeps
    /// (`isKept`) is handed over once for the page, however often its glyph is shown. An image too large for a bitmap
    /// leaves the clip box to the rasterizer.
    static TPdfError ExportImage(CXpsOperatorExecutor& executor, const CPdfXObjectImage& image, bool isKept);

private:
    enum class TKind { None, Image, Form };

    void OnStreamBegin(CPdfParser& parser) override;
    TPdfError OnStreamData(TPdfBytes data, bool final) override;

    TPdfError EncodeObject(CPdfObjectIdentifier id);
    TPdfError Begin(const CPdfDictionary& dictionary, bool& needsData);
    TPdfError BeginImage(const CPdfDictionary& dictionary, bool& needsData);
    TPdfError BeginForm(const CPdfDictionary& dictionary, bool& needsData);
    TPdfError ExportImage(CPdfObjectIdentifier id);

    CXpsOperatorExecutor& m_executor;
    CXpsGraphics& m_graphics;
    const size_t m_depth;  ///< Of the state stack before the form.
    TKind m_kind = TKind::None;
    bool m_isAppearance = false;
    std::optional<bool> m_hiddenBeforeGroup;  ///< Whether drawing was suppressed before a group's content.
    std::optional<CXpsOperatorExecutor> m_form;
};
