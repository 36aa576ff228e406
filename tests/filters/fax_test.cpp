/*
 * Checks the CCITT fax filter in two ways. A large generated bitmap is coded under several
 * schemes, then decoded by the filter and, wrapped in a PDF, by pdfimages; both must give back the
 * source pixels. Short hand-written bit strings then pin down how the parameters change the rows
 * and which rows survive damage.
 */
#include "support/check.h"
#include "support/command.h"
#include "support/filter_harness.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"

#include <random>

namespace {

// A multiple of 8, so that rows fill whole bytes (663) and no padding enters the comparison. Half
// of it, 2652, is above 2560, the longest run that one make-up code can hold.
constexpr int kWidth = 5304;

/// Rows with 1 for black: every run length in both colours, then edges that wander as those of letters do.
std::string TestPixels()
{
    std::string pixels;
    // Positions pair up as start and end of a black run, the end excluded, so they must ascend and
    // stay within 0 to kWidth. {3, 6} sets pixels 3 to 5, the byte 0x1C; an equal pair draws
    // nothing.
    const auto addRow = [&](const std::vector<int>& changes) {
        std::string row(kWidth / 8, '\0');
        for (size_t i = 0; i + 1 < changes.size(); i += 2) {
            for (int x = changes[i]; x < changes[i + 1]; ++x)
                row[x / 8] |= char(0x80 >> x % 8);
        }
        pixels += row;
    };
    for (int run = 0; run <= kWidth / 2; ++run)
        addRow({run, 2 * run});
    addRow({0, kWidth});

    std::mt19937 random;
    std::vector<int> changes(400);
    std::ranges::generate(changes, [&] { return random() % kWidth; });
    for (int row = 0; row < 200; ++row) {
        // An edge moves by -4 to 4 pixels a row, at times beyond the 3 that a vertical code can
        // express. Edges may cross, hence the sorting before addRow pairs them.
        for (int& change : changes)
            change = std::clamp(change + int(random() % 9) - 4, 0, kWidth);
        std::ranges::sort(changes);
        addRow(changes);
    }
    return pixels;
}

}  // namespace

TEST(Fax, DecodesWhatLibtiffCodesAsPdfimagesDoes)
{
    const std::string pixels = TestPixels();
    const std::string height = std::to_string(pixels.size() / (kWidth / 8));
    const std::string pbm = "P4\n" + std::to_string(kWidth) + " " + height + "\n" + pixels;
    const std::pair<std::string, int> schemes[] = {
        {"g3:1d", 0}, {"g3:1d:fill", 0}, {"g3:2d", 4}, {"g3:2d:fill", 4}, {"g4", -1}};
    for (const auto& [scheme, k] : schemes) {
        const std::string coded = FaxCoded(pbm, scheme);
        // BlackIs1 matches the bitmap's 1 for black. The PDF below can do without it, as 0 is
        // black in DeviceGray and pdfimages writes PBM.
        const CPdfFilterPtr filter = MakeFilter("CCITTFaxDecode", {{"K", k}, {"Columns", kWidth}, {"BlackIs1", true}});
        EXPECT_EQ(RunFilter(*filter, coded, 1000), TFilterResult{pixels}) << scheme;

        CPdfBuilder pdf;
        const std::string width = std::to_string(kWidth);
        const int image = pdf.AddStream("/Subtype/Image/Width " + width + "/Height " + height +
                                            "/BitsPerComponent 1/ColorSpace/DeviceGray/Filter/CCITTFaxDecode"
                                            "/DecodeParms<</K " +
                                            std::to_string(k) + "/Columns " + width + ">>",
                                        coded);
        pdf.AddPage("/I Do", "/XObject<</I " + Ref(image) + ">>");
        const CTempDir dir;
        CommandOutput({"pdfimages", dir.Write("fax.pdf", pdf.Build()), dir / "image"});
        EXPECT_TRUE(ReadFile(dir / "image-000.pbm").ends_with(pixels)) << scheme;
    }
}

TEST(Fax, FollowsItsParametersAndEndsAtDamage)
{
    // Of 8 columns: 10011 is 8 white pixels, 1011 011 is 4 white and 4 black, 1011 000101 is too long.
    const TDecodeParms::value_type aligned{"EncodedByteAlign", true}, mixed{"K", 1}, group4{"K", -1};
    const TDecodeParms::value_type endOfLine{"EndOfLine", true};
    const struct {
        std::string_view what;
        TDecodeParms parameters;
        // E is an end-of-line code and | pads to a whole byte. In the rows a white pixel is 1:
        // 0111 11 is 2 white and 2 black, and the rest of the row becomes white, which gives CF.
        // Damaged rows count in total, so a good row between two of them does not spare the
        // second.
        std::string_view bits, rows;
    } cases[] = {
        {"Rows without EndOfBlock", {{"Rows", 2}, {"EndOfBlock", false}}, "10011 1011 011 10011", "FFF0"},
        {"Rows with EndOfBlock", {{"Rows", 2}}, "10011 1011 011 10011", "FFF0FF"},
        {"short row before an EOL", {}, "0111 11 E 1011 011", "CFF0"},
        {"short row without one", {}, "10011 0111 11", "FF"},
        {"return to control", {}, "10011 EEEEEE 10011", "FF"},
        {"tagged return to control", {mixed}, "E1 1011 011 E0 1 1 E1E1E1E1E1E1", "F0F0"},
        {"mixed rows without EOLs", {mixed}, "1 1011 011 0 011 1", "F0F8"},
        {"one damaged row skipped",
         {endOfLine, {"DamagedRowsBeforeError", 1}},
         "E 1011 000101 E 1011 011 E 1011 000101 E 10011",
         "F0"},
        {"no EOL to recover at", {endOfLine, {"DamagedRowsBeforeError", INT32_MAX}}, "10011 E 1011 000101", "FF"},
        {"aligned rows", {aligned}, "10011| 1011 011| 10011", "FFF0FF"},
        {"alignment that is only claimed", {aligned}, "10011 1011 011 10011", "FFF0FF"},
        {"padding that looks like an EOL",
         {aligned, {"Columns", 32}},
         "00000010 10| 1011 011 0101000| 00000011 11",
         "FFFFFFF8F0FFFFFFFFFFFFFC"},
        {"padding bits", {{"Columns", 6}}, "1011 11 1110", "F0FF"},
        {"end of block", {group4, aligned}, "001 1011 011| 1 1 EE| 1 1", "F0F0"},
        {"uncompressed mode", {group4}, "1 0000001111 1", "FF"},
        {"change beyond the row", {group4}, "1 011 1", "FF"},
    };
    for (auto [what, parameters, bits, rows] : cases) {
        // Columns goes first so that a case with its own value, which comes later, overrides it.
        parameters.insert(parameters.begin(), {"Columns", 8});
        EXPECT_EQ(RunFilter(*MakeFilter("CCF", parameters), Bits(bits)), TFilterResult{FromHex(rows)}) << what;
    }
    // A negative width falls back to 1728 columns, and the first bit alone codes a white row.
    EXPECT_EQ(RunFilter(*MakeFilter("CCF", {group4, {"Columns", -5}}), "\x80").bytes, std::string(1728 / 8, '\xFF'));
}
