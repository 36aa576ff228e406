#pragma once

#include "content/graphics_operator_executor.h"
#include "content/xobject/xobject_image.h"
#include "raster/canvas.h"
#include "raster/sample_grid.h"
#include "support/pdf_builder.h"
#include "support/test_document.h"

#include <random>

inline std::string ImageEntries(int width, int height, std::string_view others)
{
    return "/Subtype /Image /Width " + std::to_string(width) + " /Height " + std::to_string(height) + " " +
           std::string(others);
}

inline std::string RandomBytes(size_t size)
{
    std::mt19937 random(size);
    std::string bytes(size, 0);
    std::ranges::generate(bytes, [&] { return char(random()); });
    return bytes;
}

/// An image that can be handed to a CPdfGraphics, without a page around it. With `bandRows` its data arrives, and is
/// drawn, in bands of so many rows, each of which reads `rowsAbove` rows before it, and the rows that a band must not
/// read are spoilt before it is drawn.
class CTestImage {
public:
    CTestImage(int width, int height, std::string_view entries, std::string_view data, int32_t bandRows = 0,
               int32_t rowsAbove = 0)
        : m_data(data)
    {
        CPdfBuilder builder;
        builder.AddPage("");
        const int number = builder.Add("<<" + ImageEntries(width, height, entries) + ">>");
        m_document = OpenDocument(builder.Build());
        CPdfAutoReleasePtr<CPdfDictionary> dictionary;
        REQUIRE_OK(m_document->LoadDictionary({uint32_t(number), 0}, dictionary));
        TCanvas canvas(1, 1);
        CPdfGraphicsOperatorExecutor executor(*m_document, canvas.graphics);
        REQUIRE_OK(CPdfXObjectImage::Create(executor, *dictionary, m_image));
        if (bandRows > 0)
            m_image->ReadInBands(bandRows, rowsAbove);
        else
            REQUIRE_OK(m_image->AppendData(AsBytes(data), true));
    }

    /// A banded image is drawn once.
    TPdfError Draw(CPdfGraphics& graphics, const CPdfMatrix& placement,
                   TPdfXObjectUse use = TPdfXObjectUse::Paint) const
    {
        graphics.State().ctm = placement;
        const auto draw = [&] {
            return use == TPdfXObjectUse::Paint ? graphics.DrawImage(*m_image) : graphics.DrawImageSimple(*m_image);
        };
        if (!m_image->IsReadInBands())
            return draw();

        const int32_t rowsAbove = PdfImageRowsAbove(m_image->Width(), m_image->Height(), placement);
        constexpr size_t kChunk = 1000;
        for (size_t done = 0; done < m_data.size() || done == 0;) {
            TPdfBytes chunk = AsBytes(m_data.substr(done, kChunk));
            done += std::max<size_t>(chunk.size(), 1);
            bool isComplete = true;
            while (isComplete) {
                PDF_TRY(m_image->AppendBand(chunk, done >= m_data.size(), isComplete));
                if (!isComplete)
                    break;
                Spoil(rowsAbove);
                PDF_TRY(draw());
                if (!m_image->NextBand())
                    return TPdfError::None;
            }
        }
        return TPdfError::None;
    }

    const CPdfXObjectImage& operator*() const { return *m_image; }

private:
    /// Fills the rows that are held but not read by the band that is due.
    void Spoil(int32_t rowsAbove) const
    {
        const size_t stride = m_image->RowStride();
        const auto bytes = const_cast<uint8_t*>(m_image->Samples().data());
        std::vector<bool> isRead(m_image->Samples().size() / stride);
        for (int32_t row = std::max(m_image->DrawnRows().first - rowsAbove, 0); row < m_image->DrawnRows().end; ++row)
            isRead[size_t(row) & m_image->RowMask()] = true;
        for (size_t row = 0; row < isRead.size(); ++row) {
            if (!isRead[row])
                std::fill_n(bytes + row * stride, stride, 0x5A);
        }
    }

    std::string_view m_data;
    CPdfDocumentPtr m_document;
    CPdfAutoReleasePtr<CPdfXObjectImage> m_image;
};

/// Puts an image's first row at the top of a box of that size.
inline CPdfMatrix Upright(double width, double height)
{
    return {width, 0, 0, -height, 0, height};
}
