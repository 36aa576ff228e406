/*
 * Loads a font file, answers questions about its names, metrics and glyphs, and writes a subset of
 * it for embedding. Load comes first: it keeps the bytes, opens the font over them and reads names
 * and metrics, while character maps, glyph names and widths are looked up on request. For a
 * subset, the glyph list is first completed with the parts of composite glyphs, and then the
 * tables are rebuilt in one of two ways, for 'glyf' or for 'CFF ' outlines. The position of a
 * glyph in that list matters throughout, since it becomes the new glyph number wherever the subset
 * is renumbered.
 */
#include "fonts/subset/font_wrapper.h"

#include "core/ref.h"
#include "fonts/cff/cff_subsetter.h"
#include "fonts/sfnt/cmap_table.h"
#include "fonts/sfnt/glyph_table.h"
#include "fonts/sfnt/metrics_table.h"
#include "fonts/sfnt/name_table.h"
#include "fonts/subset/hint_stripper.h"
#include "fonts/subset/renumbering_subsetter.h"

#include <bitset>

using namespace sfntly;

namespace {

/// What a PDF reader does not use, or what would be wrong for the new glyph numbers. 'CFF ' is written anew.
constexpr Tag kDroppedTables[] = {"cmap", "GDEF", "GPOS", "GSUB", "kern", "hdmx", "vhea", "vmtx",
                                  "VDMX", "LTSH", "DSIG", "mort", "morx", "VORG", "Zapf", "cidg",
                                  "gcid", "meta", "name", "feat", "fvar", "CFF "};
// The instruction programs of TrueType glyphs and their values. They go only in the pass that runs
// HintStripper.
constexpr Tag kHintTables[] = {"fpgm", "prep", "cvt "};

// The Flags of a font descriptor.
constexpr int32_t kFixedPitch = 1;
constexpr int32_t kSerif = 2;
constexpr int32_t kScript = 8;
constexpr int32_t kItalic = 64;

void ReadHead(ReadableFontData head, TFontProgramMetrics& metrics)
{
    metrics.unitsPerEm = head.ReadU16(18);
    metrics.xMin = head.ReadS16(36);
    metrics.yMin = head.ReadS16(38);
    metrics.xMax = head.ReadS16(40);
    metrics.yMax = head.ReadS16(42);
}

void ReadPost(ReadableFontData post, TFontProgramMetrics& metrics)
{
    constexpr size_t kIsFixedPitch = 12;
    // The angle stays a signed 16.16 fixed-point number: -12 degrees is stored as 0xFFF40000 and
    // becomes -786432.
    metrics.italicAngle = int32_t(post.ReadU32(4));
    if (post.ReadU32(kIsFixedPitch) != 0)
        metrics.flags |= kFixedPitch;
}

/// Ascent and descent from an ascender, a descender and a line gap in a row. They share the gap.
std::pair<int32_t, int32_t> ReadLineExtent(ReadableFontData fields)
{
    // A negative gap counts as none.
    const int32_t gap = std::max<int32_t>(fields.ReadS16(4), 0);
    // The descent comes out negative or 0 whichever sign the file gives the descender. An odd unit
    // of the gap goes to the ascent: 800, -200 and a gap of 91 give 846 and -245.
    return {fields.ReadS16(0) + gap - gap / 2, -std::abs(fields.ReadS16(2)) - gap / 2};
}

int32_t FlagsOfFamilyClass(uint8_t familyClass)
{
    constexpr uint8_t kSerifClasses[] = {1, 2, 3, 4, 5, 7};
    constexpr uint8_t kScriptClass = 10;
    return std::ranges::count(kSerifClasses, familyClass) ? kSerif : familyClass == kScriptClass ? kScript : 0;
}

void ReadOs2(ReadableFontData os2, TFontProgramMetrics& metrics)
{
    // The family class has two bytes, and only the first, the class without its subclass, is read.
    constexpr size_t kFamilyClass = 30;
    constexpr size_t kSelection = 62;
    constexpr size_t kTypoAscender = 68;
    constexpr size_t kWinAscent = 74;
    constexpr size_t kWinDescent = 76;
    constexpr size_t kCapHeight = 88;

    // The extent only grows here, so the one from 'hhea' must be in place already. The Windows
    // descent counts downwards as a positive number and is negated: -250 from 'hhea', -200 from
    // the typographic fields and 300 from Windows give -300.
    if (os2.Contains(kWinDescent, 2)) {
        const auto [typoAscent, typoDescent] = ReadLineExtent(os2.Slice(kTypoAscender));
        metrics.ascent = std::max<int32_t>({metrics.ascent, typoAscent, os2.ReadU16(kWinAscent)});
        metrics.descent = std::min({metrics.descent, typoDescent, -os2.ReadU16(kWinDescent)});
    }
    metrics.averageWidth = os2.ReadS16(2);
    metrics.weightClass = os2.ReadU16(4);
    metrics.widthClass = os2.ReadU16(6);
    // The flags are added to those set before, such as the fixed pitch from 'post'.
    metrics.flags |= FlagsOfFamilyClass(os2.ReadU8(kFamilyClass)) | (os2.ReadU16(kSelection) & 1 ? kItalic : 0);

    // No table states the width of stems; this estimate gives 87 for a regular weight and 165 for bold.
    const double weight = float(metrics.weightClass) / 65;
    metrics.stemV = int32_t(weight * weight + 50);

    // The cap height came with version 2 of the table. The ascent stands in for it, which is why
    // this follows the widening above.
    const bool hasCapHeight = os2.ReadU16(0) >= 2 && os2.Contains(kCapHeight, 2);
    metrics.capHeight = hasCapHeight ? os2.ReadS16(kCapHeight) : metrics.ascent;
}

bool AllowsEmbedding(const Font& font)
{
    constexpr size_t kFsType = 8;
    const ReadableFontData* os2 = font.FindTable("OS/2");
    // A font without 'OS/2' states no restriction and passes. A type of 8 passes too, while 0x0108
    // does not.
    const uint16_t type = os2 ? os2->ReadU16(kFsType) : 0;
    // 2 and 3 are restricted licences; the higher bits forbid subsets, or everything but bitmaps.
    return type != 2 && type != 3 && type <= 15;
}

/// Appends the glyphs that the listed composite glyphs are made of, and theirs in turn.
void AppendComponents(const GlyphTable& table, CPdfVector<uint32_t>& glyphs)
{
    // Indexed by glyph number, this keeps a component from being appended twice, so composites
    // that refer to each other in a circle still come to an end.
    std::bitset<UINT16_MAX + 1> seen;
    size_t totalLength = 0;
    // The list grows while it is walked, so the size is read again each time and appended
    // composites get their turn. If glyph 10 is made of 5 and 6, the list 0, 10 becomes 0, 10, 5,
    // 6. Appending leaves the caller's glyphs at their positions, on which the new numbers and the
    // characters depend.
    for (size_t position = 0; position < glyphs.Size(); ++position) {
        const uint32_t number = glyphs[position];
        const Glyph glyph = table.GlyphAt(number);
        // Repeated glyphs count each time, so this bounds the data of the whole list rather than
        // of the distinct glyphs.
        totalLength += glyph.Data().Length();
        Require(totalLength <= kMaxDataLength);
        if (!glyph.IsComposite() && number < seen.size())
            seen[number] = true;
        glyph.ForEachComponent([&](const GlyphComponent& component) {
            if (!seen[component.glyph])
                Allocate(glyphs.Add(component.glyph));
            seen[component.glyph] = true;
        });
    }
}

// Gives back the builder rather than the font, so that the caller can put in tables of its own
// before building.
Font::Builder SubsetTables(Subsetter&& subsetter, std::span<const uint32_t> glyphs, std::span<const Tag> dropped)
{
    subsetter.AssignKeptGlyphs(glyphs);
    subsetter.AssignDroppedTables(dropped);
    return subsetter.MakeSubset();
}

}  // namespace

CSfntlyFontWrapper::CSfntlyFontWrapper() = default;
CSfntlyFontWrapper::~CSfntlyFontWrapper() = default;

bool CSfntlyFontWrapper::Load(CPdfByteVector file, int32_t collectionIndex)
{
    // The font is opened over the bytes in m_file, so they must be in place first and stay as long
    // as m_font is used.
    m_file = std::move(file);
    // The cached glyph names view the file that was loaded before.
    m_glyphNames.reset();
    const bool isLoaded = Guarded([&] {
        Allocate(PdfCreate(m_font, Font::Load(TPdfBytes(m_file), collectionIndex)));
        ReadNames();
        return ReadMetrics();
    });
    // The other methods take a null m_font to mean that nothing is loaded, so a font that fails
    // halfway must not remain.
    if (!isLoaded)
        m_font.reset();
    return isLoaded;
}

void CSfntlyFontWrapper::ReadNames()
{
    const ReadableFontData* table = m_font->FindTable("name");
    // Without a table the names are emptied, so that none remain from a font loaded earlier.
    m_postScriptName = table ? ReadName(*table, NameId::PostScript) : CPdfVector<char16_t>();
    m_familyName = table ? ReadName(*table, NameId::Family) : CPdfVector<char16_t>();
}

bool CSfntlyFontWrapper::ReadMetrics()
{
    const ReadableFontData* cff = m_font->FindTable("CFF ");
    m_hasGlyfOutlines = !cff;
    // Cleared for fonts without 'CFF ' as well: whether this map is empty later decides how the
    // subset is numbered.
    m_glyphToCid = {};
    if (cff && Failed(m_glyphToCid.Load(cff->Bytes())))
        return false;

    m_metrics = {};
    if (const ReadableFontData* head = m_font->FindTable("head"))
        ReadHead(*head, m_metrics);
    if (const ReadableFontData* post = m_font->FindTable("post"))
        ReadPost(*post, m_metrics);
    // 'hhea' has to come before 'OS/2', which widens this extent and may take the ascent as cap
    // height.
    if (const ReadableFontData* hhea = m_font->FindTable("hhea"))
        std::tie(m_metrics.ascent, m_metrics.descent) = ReadLineExtent(hhea->Slice(4));
    if (const ReadableFontData* os2 = m_font->FindTable("OS/2"))
        ReadOs2(*os2, m_metrics);
    return m_metrics.unitsPerEm != 0;
}

uint16_t CSfntlyFontWrapper::GlyphForCharacter(uint32_t character) const
{
    uint16_t glyph = 0;
    const bool isFound = m_font && Guarded([&] {
                             const std::optional<CMap> cmap = CMap::SelectCMap(m_font->Table("cmap"));
                             if (cmap)
                                 glyph = cmap->GlyphOf(character);
                             return cmap.has_value();
                         });
    // Glyph 0, the missing glyph, also answers for a font that is not loaded or has no usable
    // character map.
    return isFound ? glyph : 0;
}

std::optional<std::string_view> CSfntlyFontWrapper::GlyphName(uint32_t glyph) const
{
    std::optional<std::string_view> name;
    if (!m_font)
        return name;
    // A font with 'CFF ' outlines takes its names from there, and 'post' is not consulted.
    if (const ReadableFontData* cff = m_font->FindTable("CFF "))
        return PdfCffGlyphName(cff->Bytes(), glyph);
    Guarded([&] {
        // The table is parsed at the first request and kept until the next Load.
        if (!m_glyphNames)
            m_glyphNames.emplace(m_font->Table("post"));
        name = m_glyphNames->NameOfGlyph(glyph);
        return true;
    });
    return name;
}

bool CSfntlyFontWrapper::AdvanceWidth(uint32_t glyph, int32_t& width) const
{
    return m_font && Guarded([&] {
               width = HorizontalMetricsTable(*m_font).MetricOf(glyph).advance;
               return true;
           });
}

TPdfError CSfntlyFontWrapper::SubsetFont(CPdfVector<uint32_t>& glyphs, CPdfByteVector& output, TForm form,
                                         TForm* written, std::span<const char32_t> characters) const
{
    if (!m_font)
        return TPdfError::Unsupported;
    return GuardedError([&] {
        if (!AllowsEmbedding(*m_font))
            return false;
        // The caller's list itself is extended, so afterwards it holds the glyphs that were added
        // as well.
        if (m_hasGlyfOutlines)
            AppendComponents(GlyphTable(*m_font), glyphs);
        // This may change the form, so it must run before the form is used below to choose the
        // output and reported to the caller.
        const Font subset = BuildSubsetFont(glyphs, characters, form);
        output = (form == TForm::BareCff ? WritableFontData(subset.Table("CFF ")) : subset.Serialize()).TakeBytes();
        if (written)
            *written = form;
        return true;
    });
}

Font CSfntlyFontWrapper::BuildSubsetFont(std::span<const uint32_t> glyphs, std::span<const char32_t> characters,
                                         TForm& form) const
{
    // Readers go by the CIDs and the font's dictionary, but a font file without a character map and names is no
    // sound one.
    const auto addMapAndNames = [&](Font::Builder& builder, bool isRenumbered) {
        CPdfVector<TCMapEntry> entries;
        // The list may be longer than the characters, as appended components have none. Position 0
        // gets no entry. With glyphs 0, 36 and the character 'A' at position 1, 'A' maps to 1 in a
        // renumbered font and to 36 in one that keeps its numbers.
        for (size_t position = 1; position < std::min(glyphs.size(), characters.size()); ++position) {
            if (characters[position] != 0)
                Allocate(entries.Add({characters[position], uint16_t(isRenumbered ? position : glyphs[position])}));
        }
        builder.PutTable("cmap", WriteCMapTable(entries));
        const TNameRecord names[] = {{NameId::Family, FamilyName()}, {NameId::PostScript, PostScriptName()}};
        builder.PutTable("name", WriteNameTable(names));
    };
    if (m_hasGlyfOutlines) {
        form = TForm::OpenType;
        // The glyphs are chosen and renumbered first. The second pass works on that smaller font
        // and needs no list.
        const Font hinted = SubsetTables(RenumberingSubsetter(*m_font), glyphs, kDroppedTables).Build();
        Font::Builder builder = SubsetTables(HintStripper(hinted), {}, kHintTables);
        addMapAndNames(builder, true);
        return std::move(builder).Build();
    }

    // The CIDs are the font's own where it has them, with 0 for a glyph without one. Otherwise a
    // bare CFF takes the old glyph numbers as CIDs, and for an OpenType file the list stays empty.
    CPdfVector<uint32_t> cids;
    if (!m_glyphToCid.IsEmpty()) {
        for (const uint32_t glyph : glyphs)
            Allocate(cids.Add(m_glyphToCid.CidOf(glyph).value_or(0)));
    } else if (form == TForm::BareCff) {
        Allocate(cids.Set(glyphs));
    }
    WritableFontData outlines;
    bool isCidKeyed = false;
    Require(SubsetCff(glyphs, cids, m_font->Table("CFF ").Bytes(), outlines, &isCidKeyed));
    // Bare CFF is kept only for outlines that came out keyed by CID. Others go into a whole font
    // file, whatever was asked for.
    if (!isCidKeyed)
        form = TForm::OpenType;

    // The other tables must number glyphs as the outlines do. Only a font with CIDs of its own is
    // renumbered by position here.
    Font::Builder builder = m_glyphToCid.IsEmpty()
                                ? SubsetTables(Subsetter(*m_font, {}), {}, kDroppedTables)
                                : SubsetTables(RenumberingSubsetter(*m_font), glyphs, kDroppedTables);
    builder.PutTable("CFF ", std::move(outlines));
    // The condition must match the choice of subsetter above, or the character map would point at
    // the wrong glyphs.
    addMapAndNames(builder, !m_glyphToCid.IsEmpty());
    return std::move(builder).Build();
}
