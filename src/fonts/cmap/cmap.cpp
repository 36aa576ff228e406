/*
 * Decodes codes through codespace ranges and a stack of mapping layers, and builds those layers.
 * Decoding finds the length of the code first, then searches the layers from the newest to the
 * oldest, and turns to the notdef ranges only when no layer maps the code. A range keeps the units
 * of one code, and the other codes add their distance from it to the last unit. Layers taken from
 * another CMap are shared, so new mappings go into a layer of the map's own.
 */
#include "fonts/cmap/cmap.h"

#include "core/strings/string_buffer.h"

namespace {

constexpr uint32_t kMaxCID = 0xFFFF;

/// Every layer costs each decoded code a search. The predefined CMaps need three.
constexpr size_t kMaxLayers = 32;

}  // namespace

bool CPdfCMap::DecodeTwoBytes(uint16_t code, std::span<char16_t> units, size_t& count) const
{
    // The high byte goes first: 0x1234 becomes the bytes 12 34.
    const char bytes[] = {char(code >> 8), char(code)};
    return Decode({bytes, sizeof bytes}, units, count) != 0;
}

size_t CPdfCMapIdentity::Decode(std::string_view data, std::span<char16_t> units, size_t& count) const
{
    if (data.size() < 2)
        return 0;
    count = 1;
    if (!units.empty())
        units[0] = char16_t(uint8_t(data[0]) << 8 | uint8_t(data[1]));
    return 2;
}

size_t CPdfGenericCMap::Decode(std::string_view data, std::span<char16_t> units, size_t& count) const
{
    uint32_t code = 0;
    const size_t length = ReadCode(data, code);
    if (length == 0)
        return 0;

    uint32_t increment = 0;
    const std::u16string_view found = Lookup(code, CodeForm(length), increment);
    count = found.size();
    // The empty text must leave here, before back() is called on it. Its code still counts as
    // read, with a count of 0.
    if (units.empty() || found.empty())
        return length;
    if (units.size() < count)
        return 0;
    std::ranges::copy(found, units.begin());
    // Where <20> to <22> map to "A", the code <22> has the increment 2 and gives "C". The sum
    // wraps at 16 bits, and nothing carries into the unit before.
    units[count - 1] = char16_t(found.back() + increment);
    return length;
}

size_t CPdfGenericCMap::ReadCode(std::string_view data, uint32_t& code) const
{
    for (size_t i = 0; i < std::min(data.size(), kMaxCodeLength); ++i) {
        // The bytes 81 40 are tried as 0x81 among the one-byte ranges, then as 0x8140 among the
        // two-byte ones.
        code = code << 8 | uint8_t(data[i]);
        if (m_codespaces[i].Find(code))
            return i + 1;
    }
    return 0;
}

const CPdfGenericCMap::TReplacement* CPdfGenericCMap::TMappings::Find(uint32_t code, TCodeForm form) const
{
    const bool isOneByte = form == TCodeForm::OneByte;
    const TReplacement* exact = (isOneByte ? oneByteRanges : longerRanges).Find(code);
    return exact ? exact : (isOneByte ? longerRanges : oneByteRanges).Find(code);
}

std::u16string_view CPdfGenericCMap::Lookup(uint32_t code, TCodeForm form, uint32_t& increment) const
{
    // Find tries both code forms in a layer, so a newer mapping in the other form beats an older
    // one in the same form.
    for (size_t i = m_layers.Size(); i-- > 0;) {
        if (const TReplacement* replacement = m_layers[i]->Find(code, form)) {
            // Counted from the origin and not from the start of the range: if 10 to 20 loses 10 to
            // 14 to a newer range, the code 15 still gives 5.
            increment = code - replacement->origin;
            return {m_layers[i]->units.Data() + replacement->firstUnit, replacement->unitCount};
        }
    }
    // A mapping in the oldest layer beats a notdef range in the newest. The increment stays 0
    // here, so all codes of the range share the CID.
    for (size_t i = m_layers.Size(); i-- > 0;) {
        if (const char16_t* cid = m_layers[i]->notdefRanges.Find(code))
            return {cid, 1};
    }
    // The length is given because the view must hold one unit 0. An empty view would mean a code
    // that stands for no text.
    return {u"\0", 1};
}

TPdfError CPdfGenericCMap::AddCodespaceRange(uint32_t low, uint32_t high, size_t byteCount)
{
    // The shift is done in 64 bits, since four bytes shift by 32, which is undefined for a 32-bit
    // number.
    if (high < low || byteCount == 0 || byteCount > kMaxCodeLength || uint64_t(high) >> 8 * byteCount != 0)
        return TPdfError::InvalidArgument;
    return m_codespaces[byteCount - 1].Set(low, high, true);
}

TPdfError CPdfGenericCMap::CheckCIDRange(uint32_t low, uint32_t high, uint32_t cid) const
{
    if (IsUnicode())
        return TPdfError::Unexpected;
    // The last CID must not pass 0xFFFF: from CID 0xFFF0 a range may span 16 codes at most. The
    // mask keeps the subtraction from wrapping.
    return high < low || high - low > kMaxCID - (cid & kMaxCID) ? TPdfError::InvalidArgument : TPdfError::None;
}

TPdfError CPdfGenericCMap::AddCIDRange(uint32_t low, uint32_t high, uint32_t cid, TCodeForm form)
{
    PDF_TRY(CheckCIDRange(low, high, cid));
    const char16_t unit = char16_t(cid);
    return InsertRange(low, high, {&unit, 1}, form);
}

TPdfError CPdfGenericCMap::AddNotdefRange(uint32_t low, uint32_t high, uint32_t cid)
{
    PDF_TRY(CheckCIDRange(low, high, cid));
    TMappings* layer = nullptr;
    PDF_TRY(OwnLayer(layer));
    return layer->notdefRanges.Set(low, high, char16_t(cid));
}

TPdfError CPdfGenericCMap::AddBfRange(uint32_t low, uint32_t high, std::string_view utf16BE, TCodeForm form)
{
    if (!IsUnicode())
        return TPdfError::Unexpected;
    if (utf16BE.size() % 2 != 0)
        return TPdfError::InvalidArgument;
    if (high < low)
        return TPdfError::None;
    CPdfStringBuffer text;
    PDF_TRY(text.SetUtf16BEString(utf16BE));
    return InsertRange(low, high, text, form);
}

TPdfError CPdfGenericCMap::AddBfChar(uint32_t code, std::u16string_view text)
{
    return IsUnicode() ? InsertRange(code, code, text, TCodeForm::OneByte) : TPdfError::Unexpected;
}

TPdfError CPdfGenericCMap::InsertRange(uint32_t low, uint32_t high, std::u16string_view units, TCodeForm form)
{
    TMappings* layer = nullptr;
    PDF_TRY(OwnLayer(layer));
    // An index and not a pointer, as the buffer may move when it grows.
    const size_t firstUnit = layer->units.Size();
    if (firstUnit + units.size() > UINT32_MAX)
        return TPdfError::NoMemory;
    PDF_TRY(layer->units.Append(units));
    auto& ranges = form == TCodeForm::OneByte ? layer->oneByteRanges : layer->longerRanges;
    return ranges.Set(low, high, {low, uint32_t(firstUnit), uint32_t(units.size())});
}

TPdfError CPdfGenericCMap::OwnLayer(TMappings*& result)
{
    if (!m_ownsLastLayer) {
        TLayer layer;
        PDF_TRY(PdfCreate(layer));
        PDF_TRY(m_layers.Add(std::move(layer)));
        // Set only once the layer is added, so that Last() is sure to be this map's own.
        m_ownsLastLayer = true;
    }
    result = m_layers.Last();
    return TPdfError::None;
}

TPdfError CPdfGenericCMap::Include(const CPdfGenericCMap& other)
{
    if (other.m_kind != m_kind || m_layers.Size() + other.m_layers.Size() > kMaxLayers)
        return TPdfError::Unexpected;
    for (size_t i = 0; i < kMaxCodeLength; ++i)
        PDF_TRY(m_codespaces[i].SetAll(other.m_codespaces[i]));
    m_writingMode = other.m_writingMode;
    // Shared layers on top must not be written to, so the next mapping then starts a new layer,
    // which wins over them. If the other map has no layers, an own layer stays last and in use.
    m_ownsLastLayer = m_ownsLastLayer && other.m_layers.IsEmpty();
    return m_layers.Append(other.m_layers);
}
