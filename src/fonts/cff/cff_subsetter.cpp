#include "fonts/cff/cff_subsetter.h"

#include "core/containers/map.h"
#include "fonts/cff/cff_charstring.h"

using namespace sfntly;
using namespace std::literals;

namespace {

constexpr uint8_t kLongInteger = 29;
constexpr size_t kLongIntegerSize = 5;
constexpr int32_t kLastPredefinedCharset = 2;
constexpr size_t kMaxFontDicts = 256;
constexpr int32_t kFirstCustomString = 391;
constexpr uint8_t kEscape = 12;
constexpr uint16_t kCidCount = 0x0C22;

// The Top DICT operators whose operand names a string.
constexpr uint16_t kStringOperators[] = {0, 1, 2, 3, 4, 0x0C00, 0x0C15, 0x0C16, 0x0C26};

// The operators that hold a position, in each kind of DICT.
constexpr TCffOperator kTopDictLinks[] = {TCffOperator::Charset, TCffOperator::CharStrings, TCffOperator::Private,
                                          TCffOperator::FDArray, TCffOperator::FDSelect};
constexpr TCffOperator kFontDictLinks[] = {TCffOperator::Private};
constexpr TCffOperator kPrivateDictLinks[] = {TCffOperator::Subrs};

template <typename T>
T Required(std::optional<T> value)
{
    Require(value.has_value());
    return *value;
}

/// An integer of any value, in five bytes.
void AppendInteger(WritableFontData& dict, int32_t value)
{
    dict.AppendU8(kLongInteger);
    dict.AppendU32(uint32_t(value));
}

void AppendOperator(WritableFontData& dict, uint16_t op)
{
    if (op > UINT8_MAX)
        dict.AppendU8(kEscape);
    dict.AppendU8(op & UINT8_MAX);
}

/// A position that a DICT holds, and the place in the rewritten DICT that waits for the new one.
struct TLink {
    TCffOperator op;
    size_t slot;  ///< Of the first operand. Each takes five bytes whatever its value.
    int32_t target = 0;
    int32_t size = 0;  ///< Of a Private DICT; its operand comes first.
};

/// Writes a DICT again, leaving room for new positions.
class CDictRewriter {
public:
    explicit CDictRewriter(std::span<const TCffOperator> linkOperators) : m_linkOperators(linkOperators) {}

    void Add(const TCffDictEntry& entry)
    {
        if (std::ranges::count(m_linkOperators, entry.op) == 0)
            return Keep(entry);
        const bool hasSize = entry.op == TCffOperator::Private;
        TLink* link = std::ranges::find(m_links, entry.op, &TLink::op);
        if (link == m_links.end()) {
            Allocate(m_links.Add({entry.op, m_dict.Length()}));
            link = &m_links.Last();
            for (int operand = hasSize ? 2 : 1; operand > 0; --operand)
                AppendInteger(m_dict, 0);
            m_dict.Append(entry.bytes.subspan(entry.operands.size()));
        }
        link->size = hasSize ? Required(entry.Integer(0)) : 0;
        link->target = Required(entry.Integer(hasSize ? 1 : 0));
    }

    /// Leaves room for a position of one operand that the source does not have.
    void AddLink(TCffOperator op)
    {
        Allocate(m_links.Add({op, m_dict.Length()}));
        AppendInteger(m_dict, 0);
        AppendOperator(m_dict, uint16_t(op));
    }

    void Keep(const TCffDictEntry& entry) { m_dict.Append(entry.bytes); }
    void Keep(std::initializer_list<int32_t> operands, uint16_t op)
    {
        for (const int32_t operand : operands)
            AppendInteger(m_dict, operand);
        AppendOperator(m_dict, op);
    }
    ReadableFontData Data() const { return m_dict.Data(); }

    /// The link as the source has it.
    std::optional<TLink> Find(TCffOperator op) const
    {
        const TLink* link = std::ranges::find(m_links, op, &TLink::op);
        return link == m_links.end() ? std::nullopt : std::optional(*link);
    }

    /// Adds the DICT's links to `links`, for a copy of the DICT that starts at `position`.
    void CollectLinks(size_t position, CPdfVector<TLink>& links) const
    {
        for (TLink link : m_links) {
            link.slot += position;
            Allocate(links.Add(link));
        }
    }

private:
    std::span<const TCffOperator> m_linkOperators;
    WritableFontData m_dict;
    CPdfVector<TLink> m_links;
};

template <typename Visit>
void ForEachEntry(TPdfBytes dict, Visit visit)
{
    CCffDictReader reader(dict);
    while (const std::optional<TCffDictEntry> entry = reader.Next())
        visit(*entry);
    Require(reader.AtEnd());
}

CDictRewriter RewriteDict(TPdfBytes dict, std::span<const TCffOperator> linkOperators)
{
    CDictRewriter rewriter(linkOperators);
    ForEachEntry(dict, [&](const TCffDictEntry& entry) { rewriter.Add(entry); });
    return rewriter;
}

class CIndexWriter {
public:
    /// Answers where the object starts among the objects.
    size_t Add(ReadableFontData object)
    {
        m_objects.Append(object);
        Allocate(m_ends.Add(m_objects.Length()));
        return m_objects.Length() - object.Length();
    }

    size_t Count() const { return m_ends.Size(); }

    /// Keeps the source's offSize unless the offsets have outgrown it. Answers where the objects start in `output`.
    size_t AppendTo(WritableFontData& output, const CCffIndex& source) const
    {
        output.AppendU16(m_ends.Size());
        if (m_ends.IsEmpty())
            return output.Length();
        size_t offSize = std::max<size_t>(source.OffSize(), 1);
        while ((m_ends.Last() + 1) >> (8 * offSize) != 0)
            ++offSize;
        output.AppendU8(offSize);
        output.Append(1, offSize);
        for (const size_t end : m_ends)
            output.Append(end + 1, offSize);
        output.Append(m_objects.Data());
        return output.Length() - m_objects.Length();
    }

private:
    WritableFontData m_objects;
    CPdfVector<size_t> m_ends;
};

/// The number of the glyph's Font DICT, from an FDSelect in format 0 or 3.
uint8_t SelectFontDict(ReadableFontData select, size_t glyph)
{
    if (select.ReadU8(0) == 0)
        return select.ReadU8(1 + glyph);

    const auto range = [&](size_t index) { return select.Slice(3 + 3 * index); };
    size_t low = 0;
    size_t high = select.ReadU16(1);
    Require(select.ReadU8(0) == 3 && range(low).ReadU16(0) == 0 && glyph < range(high).ReadU16(0));
    while (high - low > 1) {
        const size_t middle = (low + high) / 2;
        (range(middle).ReadU16(0) <= glyph ? low : high) = middle;
    }
    return range(low).ReadU8(2);
}

size_t CharsetLength(ReadableFontData charset, size_t glyphCount)
{
    // The format number is also the size of the field that counts the further glyphs of a range.
    const uint8_t format = charset.ReadU8(0);
    Require(format <= 2);
    size_t length = 1;
    for (size_t glyph = 1; glyph < glyphCount; length += 2 + format)
        glyph += charset.Read(length + 2, format) + 1;
    return length;
}

/// Writes the structures one after another, filling in the link to each as it starts.
class CCffSubsetter {
public:
    CCffSubsetter(std::span<const uint32_t> glyphs, std::span<const uint32_t> cids, TPdfBytes source)
        : m_glyphs(glyphs), m_cids(cids), m_source(source)
    {}

    /// After the run.
    bool IsCidKeyed() const { return m_isCidKeyed || m_becomesCidKeyed; }

    WritableFontData Run() &&
    {
        const TCffFontHead head = Required(TCffFontHead::Read(m_source.Bytes()));
        const CDictRewriter source = ReadTopDict(head.topDict);
        const CCffIndex strings = IndexAt(head.topDicts.End());

        // Kept whole, the subroutines would outweigh the few glyphs of most subsets many times over; a glyph that
        // cannot do without them keeps them all.
        const CCffIndex globalSubrs = IndexAt(strings.End());
        const std::optional<TLink> charStrings = source.Find(TCffOperator::CharStrings);
        m_isFlat = charStrings && InlineSubroutines(source, *charStrings, globalSubrs);

        // Without a charset a glyph's number is its CID, and must stay. A font that names its glyphs keeps their
        // numbers unless it becomes CID-keyed, its old numbers for CIDs, which it can where its glyphs are flat, in
        // one Private DICT, and compose no accents by codes that only glyph names resolve.
        m_becomesCidKeyed = m_isFlat && !m_isCidKeyed && !m_cids.empty() && !m_composesAccent && !m_lacksGlyph &&
                            source.Find(TCffOperator::Private) && !source.Find(TCffOperator::FDArray);
        m_renumbers = m_becomesCidKeyed || (m_isCidKeyed && source.Find(TCffOperator::Charset));
        Require(!m_renumbers || (!m_glyphs.empty() && !m_lacksGlyph));

        m_output.Append(head.header);
        CIndexWriter names;
        names.Add(Required(head.names.Object(0)));
        names.AppendTo(m_output, head.names);
        CIndexWriter newStrings;
        WriteTopDict(head, strings, newStrings);
        if (m_becomesCidKeyed)
            newStrings.AppendTo(m_output, strings);
        else
            m_output.Append(strings.Bytes());

        if (m_isFlat)
            m_output.AppendU16(0);
        else
            m_output.Append(globalSubrs.Bytes());

        if (const std::optional<TLink> link = FindLink(TCffOperator::CharStrings))
            WriteCharStrings(*link);
        if (const std::optional<TLink> link = FindLink(TCffOperator::FDArray))
            WriteFontDicts(*link, head.topDicts);
        WriteLocalSubrs(WritePrivateDicts());
        if (const std::optional<TLink> link = FindLink(TCffOperator::Charset))
            WriteCharset(*link);
        return std::move(m_output);
    }

private:
    /// A link to local subroutines counts from its Private DICT.
    struct TSubrsLink {
        size_t slot;
        size_t sourcePosition;
        size_t dictPosition;
    };

    CCffIndex IndexAt(size_t position) const { return Required(CCffIndex::Read(m_source.Bytes(), position)); }
    void Fill(size_t slot, size_t value) { m_output.WriteU32(slot + 1, value); }

    std::optional<TLink> FindLink(TCffOperator op) const
    {
        const TLink* link = std::ranges::find(m_links, op, &TLink::op);
        return link == m_links.end() ? std::nullopt : std::optional(*link);
    }

    size_t NewGlyphCount() const { return m_renumbers ? m_glyphs.size() : m_sourceGlyphCount; }
    size_t SourceGlyph(size_t newGlyph) const { return m_renumbers ? m_glyphs[newGlyph] : newGlyph; }

    /// The source's links, in a DICT that is not written.
    CDictRewriter ReadTopDict(TPdfBytes topDict)
    {
        CDictRewriter dict(kTopDictLinks);
        ForEachEntry(topDict, [&](const TCffDictEntry& entry) {
            Require(entry.op != TCffOperator::SyntheticBase);
            Require(entry.op != TCffOperator::CharstringType || entry.Integer() == 2);
            m_isCidKeyed |= entry.op == TCffOperator::ROS;
            const bool isPredefined =
                entry.op == TCffOperator::Charset && uint32_t(Required(entry.Integer())) <= kLastPredefinedCharset;
            if (!isPredefined)
                dict.Add(entry);
        });
        return dict;
    }

    /// A font that becomes CID-keyed keeps the strings that its Top DICT names, after the registry and ordering.
    void WriteTopDict(const TCffFontHead& head, const CCffIndex& strings, CIndexWriter& newStrings)
    {
        const auto addString = [&](TPdfBytes string) {
            newStrings.Add(ReadableFontData(string));
            return kFirstCustomString + int32_t(newStrings.Count()) - 1;
        };
        CDictRewriter dict(kTopDictLinks);
        if (m_becomesCidKeyed) {
            const int32_t registry = addString(AsBytes("Adobe"sv));
            dict.Keep({registry, addString(AsBytes("Identity"sv)), 0}, uint16_t(TCffOperator::ROS));
            dict.Keep({int32_t(*std::ranges::max_element(m_cids)) + 1}, kCidCount);
        }
        ForEachEntry(head.topDict, [&](const TCffDictEntry& entry) {
            const bool isPredefined =
                entry.op == TCffOperator::Charset && uint32_t(Required(entry.Integer())) <= kLastPredefinedCharset;
            if (entry.op == TCffOperator::Encoding)
                return;
            if (!m_becomesCidKeyed)
                return isPredefined ? dict.Keep(entry) : dict.Add(entry);
            if (entry.op == TCffOperator::Private)
                return m_fontDict.Add(entry);
            constexpr uint16_t kReplaced[] = {uint16_t(TCffOperator::Charset), uint16_t(TCffOperator::FDArray),
                                              uint16_t(TCffOperator::FDSelect), kCidCount};
            if (std::ranges::count(kReplaced, uint16_t(entry.op)) != 0)
                return;
            const int32_t string = entry.Integer().value_or(0);
            if (std::ranges::count(kStringOperators, uint16_t(entry.op)) == 0 || string < kFirstCustomString)
                return dict.Add(entry);
            dict.Keep({addString(Required(strings.Object(size_t(string - kFirstCustomString))))}, uint16_t(entry.op));
        });
        if (m_becomesCidKeyed) {
            for (const TCffOperator op : {TCffOperator::Charset, TCffOperator::FDArray, TCffOperator::FDSelect})
                dict.AddLink(op);
        }
        CIndexWriter index;
        index.Add(dict.Data());
        dict.CollectLinks(index.AppendTo(m_output, head.topDicts), m_links);
    }

    /// The local subroutines of a Private DICT; none when it has none.
    std::optional<CCffIndex> PrivateSubrs(size_t position, size_t size) const
    {
        std::optional<CCffIndex> subrs;
        ForEachEntry(m_source.Slice(position, size).Bytes(), [&](const TCffDictEntry& entry) {
            if (entry.op == TCffOperator::Subrs)
                subrs = IndexAt(position + Required(entry.Integer()));
        });
        return subrs;
    }

    std::optional<CCffIndex> FontDictSubrs(TPdfBytes dict) const
    {
        std::optional<CCffIndex> subrs;
        ForEachEntry(dict, [&](const TCffDictEntry& entry) {
            if (entry.op == TCffOperator::Private)
                subrs = PrivateSubrs(Required(entry.Integer(1)), Required(entry.Integer(0)));
        });
        return subrs;
    }

    /// Rewrites each kept glyph without calls; false when one of them needs its subroutines.
    bool InlineSubroutines(const CDictRewriter& topDict, const TLink& link, const CCffIndex& globalSubrs)
    {
        const CCffIndex source = IndexAt(link.target);
        const std::optional<TLink> privateDict = topDict.Find(TCffOperator::Private);
        const std::optional<TLink> fontDicts = topDict.Find(TCffOperator::FDArray);
        const std::optional<TLink> select = topDict.Find(TCffOperator::FDSelect);
        const std::optional<CCffIndex> topSubrs =
            privateDict ? PrivateSubrs(privateDict->target, privateDict->size) : std::nullopt;
        const std::optional<CCffIndex> fontDictIndex =
            fontDicts ? IndexAt(fontDicts->target) : std::optional<CCffIndex>();
        CPdfMap<uint8_t, std::optional<CCffIndex>> fontDictSubrs;

        for (const uint32_t glyph : m_glyphs) {
            const std::optional<TPdfBytes> charString = source.Object(glyph);
            if (!charString) {
                m_lacksGlyph = true;
                Allocate(m_inlined.Add({}));
                continue;
            }
            const std::optional<CCffIndex>* localSubrs = &topSubrs;
            if (fontDictIndex && select) {
                const uint8_t number = SelectFontDict(m_source.Slice(select->target), glyph);
                if (!fontDictSubrs.Contains(number))
                    Allocate(fontDictSubrs.SetEx(number, FontDictSubrs(Required(fontDictIndex->Object(number)))));
                localSubrs = fontDictSubrs.Find(number);
            }
            CPdfByteVector inlined;
            const TCffSubroutines subroutines = {&globalSubrs, *localSubrs ? &**localSubrs : nullptr};
            bool composesAccent = false;
            if (!PdfInlineSubroutines(*charString, subroutines, inlined, composesAccent))
                return false;
            m_composesAccent |= composesAccent;
            Allocate(m_inlined.Add(std::move(inlined)));
        }
        return true;
    }

    void WriteCharStrings(const TLink& link)
    {
        constexpr uint8_t kDropped[] = {14};  // endchar
        const CCffIndex source = IndexAt(link.target);
        m_sourceGlyphCount = source.Count();

        CIndexWriter index;
        size_t next = 0;
        for (size_t glyph = 0; glyph < NewGlyphCount(); ++glyph) {
            const bool isKept = next < m_glyphs.size() && m_glyphs[next] == SourceGlyph(glyph);
            if (!isKept)
                index.Add(TPdfBytes(kDropped));
            else if (m_isFlat)
                index.Add(TPdfBytes(m_inlined[next++]));
            else
                index.Add(Required(source.Object(m_glyphs[next++])));
        }
        Fill(link.slot, m_output.Length());
        index.AppendTo(m_output, source);
    }

    /// Answers the source's numbers of the Font DICTs in use, in their new order.
    CPdfByteVector WriteFdSelect(const TLink& link, size_t fontDictCount)
    {
        const ReadableFontData select = m_source.Slice(link.target);
        CPdfByteVector used;
        std::optional<uint8_t> newNumbers[kMaxFontDicts];
        WritableFontData ranges;
        size_t previous = kMaxFontDicts;
        for (size_t glyph = 0; glyph < NewGlyphCount(); ++glyph) {
            const uint8_t number = m_becomesCidKeyed ? 0 : SelectFontDict(select, SourceGlyph(glyph));
            Require(number < fontDictCount);
            if (std::exchange(previous, number) == number)
                continue;
            if (!newNumbers[number]) {
                newNumbers[number] = uint8_t(used.Size());
                Allocate(used.Add(number));
            }
            ranges.AppendU16(glyph);
            ranges.AppendU8(*newNumbers[number]);
        }
        Fill(link.slot, m_output.Length());
        m_output.AppendU8(3);
        m_output.AppendU16(ranges.Length() / 3);
        m_output.Append(ranges.Data());
        m_output.AppendU16(NewGlyphCount());
        return used;
    }

    /// A font that becomes CID-keyed has one Font DICT, with the Private DICT of its Top DICT.
    void WriteFontDicts(const TLink& link, const CCffIndex& topDicts)
    {
        const CCffIndex source = m_becomesCidKeyed ? topDicts : IndexAt(link.target);
        const std::optional<TLink> select = FindLink(TCffOperator::FDSelect);
        const CPdfByteVector used = select ? WriteFdSelect(*select, source.Count()) : CPdfByteVector();

        CIndexWriter index;
        const size_t firstLink = m_links.Size();
        for (const uint8_t number : used) {
            if (m_becomesCidKeyed) {
                m_fontDict.CollectLinks(index.Add(m_fontDict.Data()), m_links);
                continue;
            }
            const CDictRewriter dict = RewriteDict(Required(source.Object(number)), kFontDictLinks);
            dict.CollectLinks(index.Add(dict.Data()), m_links);
        }
        Fill(link.slot, m_output.Length());
        const size_t objectsPosition = index.AppendTo(m_output, source);
        for (TLink& added : std::span(m_links).subspan(firstLink))
            added.slot += objectsPosition;
    }

    CPdfVector<TSubrsLink> WritePrivateDicts()
    {
        // By position and size: an empty DICT starts where the next one does.
        using TExtent = std::pair<size_t, size_t>;
        CPdfMap<TExtent, TExtent> written;
        CPdfVector<TSubrsLink> subrsLinks;
        for (const TLink& link : m_links) {
            if (link.op != TCffOperator::Private)
                continue;
            const TExtent source(link.target, link.size);
            if (!written.Contains(source)) {
                const size_t position = m_output.Length();
                WritePrivateDict(link, subrsLinks);
                Allocate(written.SetEx(source, {position, m_output.Length() - position}));
            }
            const auto [position, size] = *written.Find(source);
            Fill(link.slot, size);
            Fill(link.slot + kLongIntegerSize, position);
        }
        return subrsLinks;
    }

    void WritePrivateDict(const TLink& link, CPdfVector<TSubrsLink>& subrsLinks)
    {
        CDictRewriter dict(m_isFlat ? std::span<const TCffOperator>() : kPrivateDictLinks);
        ForEachEntry(m_source.Slice(link.target, link.size).Bytes(), [&](const TCffDictEntry& entry) {
            if (!m_isFlat || entry.op != TCffOperator::Subrs)
                dict.Add(entry);
        });
        CPdfVector<TLink> links;
        dict.CollectLinks(m_output.Length(), links);
        for (const TLink& subrs : links)
            Allocate(subrsLinks.Add({subrs.slot, size_t(link.target) + subrs.target, m_output.Length()}));
        m_output.Append(dict.Data());
    }

    void WriteLocalSubrs(const CPdfVector<TSubrsLink>& links)
    {
        CPdfMap<size_t, size_t> written;
        for (const TSubrsLink& link : links) {
            if (!written.Contains(link.sourcePosition)) {
                Allocate(written.SetEx(link.sourcePosition, m_output.Length()));
                m_output.Append(IndexAt(link.sourcePosition).Bytes());
            }
            Fill(link.slot, *written.Find(link.sourcePosition) - link.dictPosition);
        }
    }

    void WriteCharset(const TLink& link)
    {
        Fill(link.slot, m_output.Length());
        if (!m_renumbers) {
            const ReadableFontData charset = m_source.Slice(link.target);
            m_output.Append(charset.Slice(0, CharsetLength(charset, m_sourceGlyphCount)));
        } else if (m_cids.empty() && m_glyphs.size() > 1) {
            m_output.AppendU8(2);  // One range, from CID 1.
            m_output.AppendU16(1);
            m_output.AppendU16(m_glyphs.size() - 2);
        } else {
            m_output.AppendU8(0);
            for (size_t glyph = 1; glyph < m_cids.size(); ++glyph)
                m_output.AppendU16(m_cids[glyph]);
        }
    }

    std::span<const uint32_t> m_glyphs;
    std::span<const uint32_t> m_cids;
    ReadableFontData m_source;
    WritableFontData m_output;
    CPdfVector<TLink> m_links;  ///< Of the Top DICT, then of the Font DICTs.
    size_t m_sourceGlyphCount = 0;
    bool m_isCidKeyed = false;
    bool m_becomesCidKeyed = false;
    CDictRewriter m_fontDict{kFontDictLinks};  ///< Of a font that becomes CID-keyed.
    bool m_composesAccent = false;             ///< A kept glyph composes an accent by standard codes.
    bool m_lacksGlyph = false;                 ///< A kept glyph is beyond the font's.
    bool m_renumbers = false;
    bool m_isFlat = false;                 ///< The glyphs call no subroutine, and the subset has none.
    CPdfVector<CPdfByteVector> m_inlined;  ///< The charstrings of the kept glyphs, when they are flat.
};

}  // namespace

bool SubsetCff(std::span<const uint32_t> glyphs, std::span<const uint32_t> cids, TPdfBytes source,
               WritableFontData& output, bool* isCidKeyed)
{
    return Guarded([&] {
        Require(cids.empty() || cids.size() == glyphs.size());
        CCffSubsetter subsetter(glyphs, cids, source);
        output = std::move(subsetter).Run();
        if (isCidKeyed)
            *isCidKeyed = subsetter.IsCidKeyed();
        return true;
    });
}
