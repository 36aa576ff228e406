/*
 * Draws random glyphs at random sizes, skews and positions, and requires CPdfScaledGlyph to give
 * the same box and coverage bytes as FreeType. The glyph is initialised from an outline loaded at
 * the origin, while FreeType renders the same outline already moved to the position. The cases
 * outlive their round and their font, so earlier ones can be drawn again at random and compared a
 * second time.
 */
#include "fonts/freetype/coverage_cache.h"
#include "fonts/freetype/scaled_glyph.h"
#include "support/check.h"
#include "test_fonts.h"

#include <freetype/freetype.h>
#include <freetype/ftglyph.h>
#include <freetype/ftoutln.h>
#include <random>

namespace {

class ScaledGlyph : public testing::Test {
protected:
    ScaledGlyph() { FT_Init_FreeType(&m_library); }
    // This also releases the faces, including the first one when a second Open has overwritten
    // m_face.
    ~ScaledGlyph() override { FT_Done_FreeType(m_library); }

    void Open(const std::string& file)
    {
        ASSERT_EQ(FT_New_Face(m_library, file.c_str(), 0, &m_face), 0);
        // One font unit becomes one pixel, so the matrix given to Load alone sets the final size.
        FT_Set_Pixel_Sizes(m_face, m_face->units_per_EM, m_face->units_per_EM);
    }

    FT_Outline& Load(int index, FT_Matrix matrix, FT_Vector origin)
    {
        // The transform takes effect in the load that follows. The returned outline belongs to the
        // face's slot, and the next Load overwrites it.
        FT_Set_Transform(m_face, &matrix, &origin);
        FT_Load_Glyph(m_face, index, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING);
        return m_face->glyph->outline;
    }

    /// Renders the loaded glyph, and answers its rows from the smallest y.
    std::vector<uint8_t> RenderWithFreeType(TPdfPixelBox& box)
    {
        FT_Render_Glyph(m_face->glyph, FT_RENDER_MODE_NORMAL);
        const FT_GlyphSlotRec& slot = *m_face->glyph;
        box = {slot.bitmap_left, slot.bitmap_top - int(slot.bitmap.rows), slot.bitmap_left + int(slot.bitmap.width),
               slot.bitmap_top};
        std::vector<uint8_t> coverage;
        // FreeType's first row is the top one, so counting down starts at the bottom. Copying
        // Width() bytes leaves out the padding of the pitch.
        for (int row = box.Height(); row-- > 0;)
            std::copy_n(slot.bitmap.buffer + row * slot.bitmap.pitch, box.Width(), std::back_inserter(coverage));
        return coverage;
    }

    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

// Enough glyphs to go round the coverage cache several times, each asked for again while it may still be there.
TEST_F(ScaledGlyph, HasFreeTypesCoverageAtEveryPosition)
{
    struct TCase {
        CPdfScaledGlyph glyph;
        int32_t x, y;
        std::vector<uint8_t> expected;
    };
    std::vector<TCase> cases;
    std::mt19937 random(1);
    const auto between = [&](int low, int high) { return low + int(random() % (high - low)); };
    const auto matches = [](const TCase& c) {
        const uint8_t* coverage = nullptr;
        REQUIRE_OK(PdfGetGlyphCoverage(c.glyph, c.x, c.y, coverage));
        return std::equal(c.expected.begin(), c.expected.end(), coverage);
    };

    for (const std::string& file : {kTrueTypeFile, kOpenTypeFile}) {
        Open(file);
        for (int round = 0; round < 6000; ++round) {
            const int index = between(36, 94);
            // The em becomes 3 to 69 pixels high: 12 with 2048 units gives 12 * 65536 / 2048 =
            // 384.
            const FT_Fixed scale = between(3, 70) * 65536 / m_face->units_per_EM;
            const FT_Fixed skew = round % 3 == 0 ? scale * between(-100, 100) / 200 : 0;
            const FT_Matrix matrix = {scale, skew, skew, round % 2 ? scale : -scale};
            TCase& c = cases.emplace_back(TCase{{}, between(-5000, 5000), between(-5000, 5000), {}});

            ASSERT_OK(c.glyph.Init(Load(index, matrix, {})));
            TPdfPixelBox box;
            Load(index, matrix, {c.x, c.y});
            c.expected = RenderWithFreeType(box);
            // The boxes must agree first, because matches reads as many bytes as FreeType's box
            // holds.
            ASSERT_EQ(c.glyph.Box(c.x, c.y), box) << file << ", round " << round;
            ASSERT_TRUE(matches(c)) << file << ", round " << round;
            ASSERT_TRUE(matches(cases[random() % cases.size()])) << file << ", again after round " << round;
        }
    }
}

}  // namespace
