#pragma once

#include "content/graphics_operator_executor.h"
#include "support/check.h"
#include "support/pdf_builder.h"
#include "support/render.h"
#include "support/test_document.h"

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;

/// A drawing executor over a white picture of 100 by 100, for tests that look at results and at the graphics state.
/// User space is that of a page, so the point (x, y) lies in the pixel (x, 99 - y).
class CContentRunner {
public:
    explicit CContentRunner(std::string_view resources = "", CPdfBuilder builder = {}, IPdfTextLoader* loader = nullptr)
    {
        builder.AddPage("", resources);
        m_document = OpenDocument(builder.Build());
        CPdfDictionaryPtr dictionary;
        REQUIRE_OK(LoadPage(*m_document)->GetResources(dictionary));
        const TPdfBitmap bitmap = picture.Bitmap();
        REQUIRE_OK(graphics.Init({1, 0, 0, -1, 0, 100}, &bitmap, loader));
        m_executor.emplace(*m_document, graphics).SetResources(dictionary);
    }

    TPdfError Run(std::string_view content) { return m_executor->Exec(AsBytes(content), true); }

    TPdfError RunByteByByte(std::string_view content)
    {
        for (size_t i = 0; i < content.size(); ++i)
            PDF_TRY(m_executor->Exec(AsBytes(content.substr(i, 1)), false));
        return Run({});
    }

    CPdfGraphicsState& State() { return graphics.State(); }

private:
    CPdfDocumentPtr m_document;

public:
    CPicture picture{100, 100};
    CPdfGraphics graphics;

private:
    std::optional<CPdfGraphicsOperatorExecutor> m_executor;
};

/// The colour just above and to the right of a point of a page of 100 by 100.
inline uint32_t ColorAt(const CPicture& picture, int x, int y)
{
    return picture.At(x, 99 - y);
}

/// Adds a form over the whole page, unless `entries` has a BBox, and answers a reference to it.
inline std::string AddForm(CPdfBuilder& builder, std::string_view content, const std::string& entries = "")
{
    return Ref(builder.AddStream("/Subtype /Form /BBox [0 0 100 100] " + entries, content));
}
