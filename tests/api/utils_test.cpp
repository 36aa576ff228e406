#include "api/application.h"

#include <filesystem>

namespace {

struct Utils : CApplication {};

}  // namespace

TEST_F(Utils, FindsTheSoftMaskOfAnImageAndRefusesWhatIsNoImage)
{
    CPdfBuilder pdf;
    const std::string gray = "/Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray";
    const int mask = pdf.AddStream("/Type /XObject /Subtype /Image " + gray, "\x80");
    const int masked = pdf.AddStream("/Type /XObject /Subtype /Image /SMask " + Ref(mask) + " " + gray, "\x10");
    const int form = pdf.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "");
    pdf.AddPage("");
    const auto document = Open(files.Write("images.pdf", pdf.Build()));
    EXPECT_EQ(PDF::Utils::GetMaskId(document, {uint32_t(masked), 0}), PDF::ObjectId(uint32_t(mask), 0));
    EXPECT_EQ(PDF::Utils::GetMaskId(document, {uint32_t(mask), 0}), PDF::ObjectId::InvalidObjectId());
    try {
        PDF::Utils::GetMaskId(document, {uint32_t(form), 0});
        ADD_FAILURE() << "a form has no mask";
    } catch (const PDF::Error& error) {
        EXPECT_EQ(error.Code(), std::int32_t(PDF::ErrorCode::InvalidArgument));
    }
    EXPECT_THROW(PDF::Utils::GetMaskId(nullptr, {1, 0}), PDF::Error);
}

TEST_F(Utils, ReadsFragmentsDatesAndEncodings)
{
    const struct {
        std::string uri;
        std::int32_t index;
    } uris[] = {{"file:///fonts/a.ttc#2", 2},
                {"file:///fonts/a.ttc#x", 0},
                {"file:///fonts/a.ttc#", 0},
                {"file:///fonts/a.ttf", 0}};
    for (const auto& [uri, index] : uris)
        EXPECT_EQ(PDF::Utils::ParseIntFromUriFragment(PDF::Uri(uri)), index) << uri;

    EXPECT_EQ(PDF::Utils::ParseTime(u"D:19700102000000Z").time_since_epoch(), std::chrono::hours(24));
    EXPECT_THROW(PDF::Utils::ParseTime(u"yesterday"), PDF::Error);
    EXPECT_FALSE(PDF::Utils::TryParseTime(u"yesterday"));
    EXPECT_EQ(PDF::Utils::EncodeStringWithDefaultEncoding(u"\u00E9t\u00E9"), std::string("\xC3\xA9t\xC3\xA9\0", 6));

    EXPECT_TRUE(PDF::Utils::CanOverrideFile(files / "new.pdf"));
    EXPECT_TRUE(std::filesystem::exists(files / "new.pdf"));
    EXPECT_FALSE(PDF::Utils::CanOverrideFile(files / "missing/new.pdf"));
}
