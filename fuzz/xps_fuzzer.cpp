// Opens a document and writes its first pages as XPS markup, which must be well-formed whatever the file holds.

#include "pdf/pdf.h"
#include "support/temp_dir.h"

#include <map>
#include <stdexcept>

namespace {

constexpr int kPagesEncoded = 2;

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

/// Whether the text is UTF-8 of characters that XML can hold.
bool IsXmlText(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const auto lead = uint8_t(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        char32_t character = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            if ((uint8_t(text[i + k]) & 0xC0) != 0x80)
                return false;
            character = character << 6 | (uint8_t(text[i + k]) & 0x3F);
        }
        const bool isShortest = length == 1 || character >= (length == 2 ? 0x80u : length == 3 ? 0x800u : 0x10000u);
        if (!isShortest || (character < 0x20 && character != '\t' && character != '\n' && character != '\r') ||
            (character >= 0xD800 && character <= 0xDFFF) || character == 0xFFFE || character == 0xFFFF ||
            character > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

/// Stops at the first call that would not give well-formed markup.
class CheckingWriter final : public PDF::XmlWriter {
public:
    void WriteStartElement(std::string_view name) override
    {
        Require(!name.empty() && IsXmlText(name));
        m_open.emplace_back();

        m_isStartTagOpen = true;
    }

    void WriteAttributeString(std::string_view name, std::string_view value) override
    {
        Require(m_isStartTagOpen && !name.empty() && IsXmlText(name) && IsXmlText(value));
        Require(m_open.back().emplace(name).second);  // An attribute stands once in an element.
    }

    void WriteEndElement() override
    {
        Require(!m_open.empty());
        m_open.pop_back();
        m_isStartTagOpen = false;
    }

    bool IsComplete() const { return m_open.empty(); }

private:
    std::vector<std::set<std::string, std::less<>>> m_open;  ///< The attributes of each open element.
    bool m_isStartTagOpen = false;
};

/// Single-threaded, so that the library's work is done within each input, with the system's fonts.
struct Host final : PDF::Environment {
    Host() : PDF::Environment(true) {}
    void RunOnUIThread(PDF::IAction& action) override { action.Run(); }
};

/// Reads every pixel that it is given, and answers a font for every font.
class Resources final : public PDF::IXpsResources {
public:
    PDF::Uri AddImage(PDF::ObjectId id, const PDF::Bitmap& bitmap, std::int32_t dpiX, std::int32_t dpiY,
                      PDF::XpsPixelFormat) override
    {
        Require(bitmap.Width() > 0 && bitmap.Height() > 0 && dpiX > 0 && dpiY > 0 && bitmap.Pixels());
        const std::uint32_t* pixels = bitmap.Pixels();
        std::uint32_t sum = 0;
        for (size_t i = 0, count = size_t(bitmap.Width()) * size_t(bitmap.Height()); i < count; ++i)
            sum += pixels[i];
        m_checksum = m_checksum + sum;
        const PDF::Uri uri("/Resources/Images/" + std::to_string(++m_added) + ".png");
        if (id.IsValid())
            m_images.insert_or_assign(id, std::tuple(uri, bitmap.Width(), bitmap.Height()));
        return uri;
    }

    std::optional<PDF::Uri> FindFont(const PDF::FontDescriptor&, std::optional<std::string_view>) override
    {
        return PDF::Uri("/Resources/Fonts/1.ttf");
    }

    std::optional<PDF::Uri> FindImage(PDF::ObjectId id, std::int32_t& width, std::int32_t& height) override
    {
        const auto found = m_images.find(id);
        if (found == m_images.end())
            return std::nullopt;
        width = std::get<1>(found->second);
        height = std::get<2>(found->second);
        return std::get<0>(found->second);
    }

private:
    std::map<PDF::ObjectId, std::tuple<PDF::Uri, std::int32_t, std::int32_t>> m_images;
    int m_added = 0;
    volatile std::uint32_t m_checksum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const CTempDir files, cache;
    const std::string path = files.Write("input.pdf", {reinterpret_cast<const char*>(data), size});
    std::shared_ptr<PDF::Document> document;
    try {
        static const auto host = std::make_shared<Host>();
        document = PDF::Document::Open(path, PDF::DocumentEnvironment::CreateEnvironment(host, cache.Path()));
    } catch (const PDF::Error& e) {
        return 0;
    }
    PDF::XpfPageEncoder encoder;
    encoder.SetResources(std::make_shared<Resources>());
    for (int index = 0; index < std::min(document->PageCount(), kPagesEncoded); ++index) {
        CheckingWriter writer;
        try {
            encoder.Encode(*PDF::Page::Open(document, document->GetPageId(index)), std::nullopt, writer);
        } catch (const PDF::Error&) {
            continue;  // A page that cannot be read may leave its markup cut short.
        } catch (const std::out_of_range&) {
            continue;  // So may one whose raster would have pixels beyond a bitmap's coordinates.
        }
        Require(writer.IsComplete());
    }
    return 0;
}
