#pragma once

#include "content/operator_executor.h"
#include "content/optional/visibility.h"
#include "fonts/type3_font.h"
#include "xps/graphics.h"

#include <optional>

/// Runs one content stream (a page, a form, an appearance, a glyph procedure) into XPS markup on the shared graphics.
/// It draws nothing itself: paths and clips go to the graphics, text to the text encoder, XObjects and inline images
/// to the XObject encoder. An unknown operator outside BX and EX ends the stream with NotImplemented; the markup
/// written before it stays. A Q never pops the states that were there when the executor began.
class CXpsOperatorExecutor : public CPdfOperatorExecutor {
public:
    CXpsOperatorExecutor(CPdfDocument& document, CXpsGraphics& graphics);
    ~CXpsOperatorExecutor() override;

    CXpsGraphics& Graphics() const { return m_graphics; }

    TPdfError BeginSection(std::string_view tag, const CPdfOperand* properties);
    void EndSection();
    bool IsContentVisible() const { return m_visibility.IsContentVisible(); }

    /// The depth of the state stack at the start.
    size_t FloorDepth() const { return m_floorDepth; }

    /// W and W* clip by the path as it stands when it is next painted, which may come after they do.
    void SetPendingClip(TXpsFillMode mode) { m_pendingClip = mode; }
    TPdfError ApplyPendingClip();

    /// A clip that this content left pending outlasts it: it moves to `next`, whose next paint clips with its path.
    void PassPendingClipTo(CXpsOperatorExecutor& next)
    {
        if (m_pendingClip)
            next.m_pendingClip = std::exchange(m_pendingClip, std::nullopt);
    }

protected:
    TPdfError ExecOperator(std::string_view name, TPdfOperands operands) override;
    TPdfError OnEndImage(const CPdfInlineImageLoader& imageLoader) override;

    /// Writes the inline image that was just read; one that a Type 3 font keeps (`isKept`) is handed over once.
    TPdfError ExportInlineImage(const CPdfInlineImageLoader& imageLoader, bool isKept);

private:
    CXpsGraphics& m_graphics;
    CPdfOptionalContentVisibility m_visibility{*this};
    size_t m_compatibilityDepth = 0;
    std::optional<TXpsFillMode> m_pendingClip;
    const size_t m_floorDepth;
    const bool m_wasHidden;
};

/// Runs a Type 3 glyph procedure. After d1 the glyph has no colours of its own: colour operators are ignored, so it
/// paints in the colour of the text; so they are before any d0. Its inline images are decoded once for the font, as on
/// screen, and each is handed to the application once for the page.
class CXpsCharProcOperatorExecutor final : public CXpsOperatorExecutor {
public:
    CXpsCharProcOperatorExecutor(CPdfDocument& document, CXpsGraphics& graphics, CPdfType3Font& font, uint16_t code,
                                 TPdfBytes procedure)
        : CXpsOperatorExecutor(document, graphics), m_images(font, code, procedure)
    {}

protected:
    TPdfError ExecOperator(std::string_view name, TPdfOperands operands) override;
    void OnBeginImage(const uint8_t* at, CPdfInlineImageLoader& imageLoader) override;
    TPdfError OnEndImage(const CPdfInlineImageLoader& imageLoader) override;

private:
    CPdfType3Font::CImageKeeper m_images;
    bool m_isUncoloured = true;
};
