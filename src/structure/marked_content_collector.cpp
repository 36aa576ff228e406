#include "structure/marked_content_collector.h"

#include "core/strings/text.h"
#include "document/document.h"
#include "richtext/bidi.h"
#include "structure/logical_structure.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

using TKind = CPdfMarkedContent::TKind;

constexpr std::string_view kArtifacts[] = {"Pagination", "Layout", "Page", "Background"};
constexpr std::string_view kSubtypes[] = {"Header", "Footer", "Watermark", "Background"};

/// Where a run's start may lie, in heights of the run before it, to share that run's line: a little below its bottom
/// edge, and not much above it.
constexpr double kLowestOnLine = -0.5;
constexpr double kHighestOnLine = double(0.7f);

/// A gap below this part of the line's height is kerning, not a space.
constexpr double kSpaceGap = 0.1;

/// The position in `names`, counted from 1, of the name that the entry holds; 0 for any other value.
template <typename Code>
Code ReadCode(const CPdfDictionary& properties, std::string_view key, std::span<const std::string_view> names,
              CPdfResolver& resolver)
{
    CPdfName name;
    PdfIgnore(properties.GetValueEx(key, name, resolver));
    const auto found = std::ranges::find(names, name);
    return found == names.end() ? Code() : Code(found - names.begin() + 1);
}

bool IsOffLine(const CPdfMatrix& frame, CPdfPoint point)
{
    const CPdfPoint image = frame.Transform(point);
    return image.x < 0 || image.y < kLowestOnLine || image.y > kHighestOnLine;
}

/// The start and end of the bottom edge of a run's units, then the end and start of the top edge.
std::array<CPdfPoint, 4> Corners(const CPdfTextCharSequence& run)
{
    const auto& quad = run.Quad().corners;
    return {quad[0], quad[3], quad[2], quad[1]};
}

double Distance(CPdfPoint a, CPdfPoint b)
{
    return std::sqrt((a - b).LenSq());
}

/// Whether the run of corners `q` stands on the line of the run of corners `s`, after it or before it.
bool IsOnLineOf(const std::array<CPdfPoint, 4>& s, const std::array<CPdfPoint, 4>& q)
{
    CPdfMatrix frame;
    if (Succeeded(PdfInverseFrame(s[0], s[1], s[3], frame)) && !IsOffLine(frame, q[0]))
        return true;
    return Succeeded(PdfInverseFrame(s[1], s[0], s[2], frame)) && !IsOffLine(frame, q[1]);
}

/// How far the run of corners `q` stands from the run of corners `s` before it: along the line where it stands on it,
/// whichever way it was moved there, and below 0 where the two overlap; else from the end where it goes on, on its
/// right where it is read from its left.
double GapAfter(const std::array<CPdfPoint, 4>& s, const std::array<CPdfPoint, 4>& q, bool isLeftOfPrevious)
{
    const double length = Distance(s[0], s[1]);
    CPdfMatrix frame;
    if (!IsOnLineOf(s, q) || Failed(PdfInverseFrame(s[0], s[1], s[3], frame)))
        return isLeftOfPrevious ? Distance(q[1], s[0]) : Distance(s[1], q[0]);
    return PdfGapAlongLine(length, frame.Transform(q[0]).x * length, frame.Transform(q[1]).x * length);
}

}  // namespace

bool CPdfMarkedContent::IsBackgroundArtifact() const
{
    return kind == TKind::Artifact &&
           (artifact == TArtifact::Background || subtype == TSubtype::Background || subtype == TSubtype::Watermark);
}

TPdfError CPdfMarkedContentCollector::BeginMarkedContent(std::string_view tag, const CPdfDictionary* properties,
                                                         CPdfDocument& document)
{
    auto sequence = PdfMakeUnique<CPdfMarkedContent>();
    if (!sequence)
        return TPdfError::NoMemory;
    CPdfResolver resolver(document);
    if (properties)
        PDF_TRY(AllowMissing(properties->GetValueEx("MCID", sequence->mcid, resolver)));
    // The enclosing sequence holds the MCID of its own enclosing ones already.
    const CPdfMarkedContent* enclosing = CurrentMarkedContent();
    if (sequence->mcid < 0)
        sequence->mcid = enclosing ? enclosing->mcid : -1;

    PDF_TRY(sequence->tag.Set(tag));
    if (tag == "Artifact") {
        sequence->kind = TKind::Artifact;
        if (properties) {
            sequence->artifact = ReadCode<CPdfMarkedContent::TArtifact>(*properties, "Type", kArtifacts, resolver);
            if (sequence->artifact == CPdfMarkedContent::TArtifact::Pagination)
                sequence->subtype = ReadCode<CPdfMarkedContent::TSubtype>(*properties, "Subtype", kSubtypes, resolver);
        }
    }
    sequence->structParents = CurrentStructParents();
    sequence->isInBackground = sequence->IsBackgroundArtifact() || (enclosing && enclosing->isInBackground);

    PDF_TRY(m_parents.Reserve(m_parents.Size() + 1));
    PDF_TRY(m_sequences.Add(std::move(sequence)));
    PDF_TRY(m_parents.Add(m_current));
    m_current = int32_t(m_sequences.Size() - 1);
    return TPdfError::None;
}

TPdfError CPdfMarkedContentCollector::EndMarkedContent()
{
    if (m_current < 0)
        return TPdfError::Unexpected;
    m_current = m_parents[size_t(m_current)];
    return TPdfError::None;
}

TPdfError CPdfMarkedContentCollector::PushStructParents(int32_t key)
{
    return m_keys.Add(key);
}

bool CPdfMarkedContentCollector::PopStructParents()
{
    if (m_keys.IsEmpty())
        return false;
    m_keys.RemoveLast();
    return true;
}

CPdfMarkedContent* CPdfMarkedContentCollector::CurrentMarkedContent() const
{
    return m_current < 0 ? nullptr : m_sequences[size_t(m_current)].get();
}

bool CPdfMarkedContentCollector::IsInBackgroundArtifact() const
{
    const CPdfMarkedContent* current = CurrentMarkedContent();
    return current && current->isInBackground;
}

TPdfError CPdfMarkedContentCollector::ResolveElement(CPdfLogicalStructure& structure, const CPdfMarkedContent& sequence)
{
    if (sequence.mcid < 0)
        return TPdfError::None;
    CPdfObjectIdentifier id;
    PDF_TRY(structure.FindParentTreeEntry(sequence.structParents, sequence.mcid, id));
    CPdfStructElem* child = nullptr;
    PDF_TRY(structure.GetElement(id, child));

    // Joins the kids lists bottom-up, as far as an element that another sequence has joined already.
    for (size_t steps = 0; !child->isLinked; ++steps) {
        if (child->parent.IsNull() || child->parent == structure.RootIdentifier()) {
            child->isLinked = true;
            break;
        }
        if (steps > structure.LoadedElementCount())
            return TPdfError::Unexpected;  // The parents lead round in a loop.
        CPdfStructElem* parent = nullptr;
        PDF_TRY(structure.GetElement(child->parent, parent));
        PDF_TRY(parent->AddKid(child->id));
        child->isLinked = true;
        child = parent;
    }
    return TPdfError::None;
}

TPdfError CPdfMarkedContentCollector::FindElements(CPdfLogicalStructure& structure,
                                                   CPdfVector<const CPdfStructElem*>& elements) const
{
    PDF_TRY(elements.Reserve(m_sequences.Size()));
    for (const auto& sequence : m_sequences) {
        CPdfObjectIdentifier id;
        const TPdfError error = structure.FindParentTreeEntry(sequence->structParents, sequence->mcid, id);
        if (error != TPdfError::NotFound)
            PDF_TRY(error);
        PDF_TRY(elements.Add(Succeeded(error) ? structure.FindLoadedElement(id) : nullptr));
    }
    return TPdfError::None;
}

/// One item of the page (a run, or a painted box after the runs) with the key by which the structure orders it.
struct CPdfMarkedContentCollector::TEntry {
    enum class TClass : int32_t { UpperArtifact, Content, LowerArtifact };

    uint32_t item;
    int32_t readingOrder;
    int32_t contentRank;  ///< The place of the item's sequence among the element's marked content.
    TClass sortClass;
    bool isLeftOfPrevious = false;  ///< Read after the run before it, from its left: the gap lies on its right.

    /// Items of one sequence keep the order in which the page paints them.
    auto operator<=>(const TEntry& other) const
    {
        return std::tie(sortClass, readingOrder, contentRank, item) <=>
               std::tie(other.sortClass, other.readingOrder, other.contentRank, other.item);
    }
    bool operator==(const TEntry& other) const = default;
};

TPdfError CPdfMarkedContentCollector::ApplyStructure(CPdfLogicalStructure& structure,
                                                     std::span<const std::unique_ptr<CPdfTextCharSequence>> runs,
                                                     IPdfPaintedBoxes* boxes, CPdfVector<int32_t>& order)
{
    for (const auto& sequence : m_sequences)
        PDF_TRY(ResolveElement(structure, *sequence));
    PDF_TRY(structure.PrepareElements());
    CPdfVector<const CPdfStructElem*> elements;
    PDF_TRY(FindElements(structure, elements));
    for (size_t i = 0; i < m_sequences.Size(); ++i)
        if (elements[i])
            PdfIgnore(m_sequences[i]->attributes.Merge(elements[i]->attributes, TPdfAttributeMerge::All));

    const size_t runCount = runs.size();
    const size_t itemCount = runCount + (boxes ? boxes->BoxCount() : 0);
    if (itemCount > INT32_MAX)
        return TPdfError::NoMemory;
    const auto sequenceOf = [&](size_t item) -> int32_t {
        const int32_t index = item < runCount ? runs[item]->markedContent : boxes->BoxMarkedContent(item - runCount);
        return index >= 0 && size_t(index) < m_sequences.Size() ? index : -1;
    };
    const auto kindOf = [&](int32_t sequence) { return sequence < 0 ? TKind::Content : m_sequences[sequence]->kind; };
    const auto groupOf = [&](int32_t sequence) {
        return sequence < 0 || !elements[sequence] ? CPdfObjectIdentifier() : elements[sequence]->group;
    };

    // An item outside the tree takes the place of the nearest earlier item of its class that has one.
    const double middle = m_pageBox.bottom + 0.5 * (m_pageBox.top - m_pageBox.bottom);
    CPdfVector<TEntry> entries;
    PDF_TRY(entries.Reserve(itemCount));
    std::pair<int32_t, int32_t> lastPlace[3] = {{-1, 0}, {-1, 0}, {-1, 0}};
    for (uint32_t item = 0; item < itemCount; ++item) {
        const int32_t sequence = sequenceOf(item);
        auto sortClass = TEntry::TClass::Content;
        if (kindOf(sequence) == TKind::Artifact) {
            const CPdfRect box =
                item < runCount ? runs[item]->Quad(0, 1).BoundingRect() : boxes->BoxRect(item - runCount);
            sortClass = box.bottom > middle ? TEntry::TClass::UpperArtifact : TEntry::TClass::LowerArtifact;
        }
        auto& [readingOrder, contentRank] = lastPlace[size_t(sortClass)];
        if (const CPdfStructElem* element = sequence < 0 ? nullptr : elements[sequence];
            element && element->readingOrder >= 0) {
            readingOrder = element->ReadingOrderOf(m_sequences[sequence]->mcid);
            contentRank = element->ContentRank(m_sequences[sequence]->mcid);
        }
        PDF_TRY(entries.Add({item, readingOrder, contentRank, sortClass}));
    }
    std::sort(entries.begin(), entries.end());
    PDF_TRY(ReadLinesInTheirDirection(runs, entries, [&](const TEntry& before, const TEntry& after) {
        const int32_t sequence = sequenceOf(after.item);
        return groupOf(sequence) == groupOf(sequenceOf(before.item)) &&
               kindOf(sequence) == kindOf(sequenceOf(before.item));
    }));

    PDF_TRY(order.Reserve(itemCount));
    CPdfTextCharSequence* previous = nullptr;  // The previous item, when it is a run.
    size_t previousItem = SIZE_MAX;
    CPdfObjectIdentifier previousGroup;
    TKind previousKind = TKind::Content;
    std::array<CPdfPoint, 4> last{};
    int32_t line = 0;
    for (const TEntry& entry : entries) {
        PDF_TRY(order.Add(int32_t(entry.item)));
        const int32_t sequence = sequenceOf(entry.item);
        const CPdfObjectIdentifier group = groupOf(sequence);
        const TKind kind = kindOf(sequence);
        CPdfTextCharSequence* run = entry.item < runCount ? runs[entry.item].get() : nullptr;
        const bool hasUnits = run && run->Length() > 0;
        const std::array<CPdfPoint, 4> corners = hasUnits ? Corners(*run) : std::array<CPdfPoint, 4>{};

        if (previousItem == SIZE_MAX) {
            // The first item has nothing before it to part from.
        } else if (group != previousGroup || kind != previousKind) {
            if (previous) {
                PDF_TRY(previous->AddChar(u'\n', 0, 0));
                previous->block = line++;
            } else {
                boxes->SetBoxEndsParagraph(previousItem - runCount);
            }
        } else if (previous && previous->Length() > 0) {
            const auto& s = last;
            const auto& q = corners;
            if (hasUnits) {
                previous->block = line;
                line += !IsOnLineOf(s, q);
            }
            if (previous->Text().back() != u' ' && (!hasUnits || run->Text()[0] != u' ')) {
                const double width = 0.5 * (previous->Advances().back() + (hasUnits ? run->Advances()[0] : 0));
                const double gap = GapAfter(s, q, entry.isLeftOfPrevious);
                if (!hasUnits) {
                    PDF_TRY(previous->AddChar(u' ', 0, width));
                } else if (gap > kSpaceGap * Distance(s[1], s[2])) {
                    PDF_TRY(previous->AddChar(u' ', 0, std::min(width, gap)));
                }
            }
        }
        previous = run;
        previousItem = entry.item;
        previousGroup = group;
        previousKind = kind;
        last = corners;
    }
    if (previous)
        previous->block = line;
    return TPdfError::None;
}

TPdfError CPdfMarkedContentCollector::ReadLinesInTheirDirection(
    std::span<const std::unique_ptr<CPdfTextCharSequence>> runs, std::span<TEntry> entries,
    const std::function<bool(const TEntry&, const TEntry&)>& isOneParagraph)
{
    // Each right-to-left glyph is a run of its own, and the content may show a line's runs in any order: the runs of
    // one paragraph on one line that hold such a glyph go in the order the line is read, from where they stand.
    const auto hasUnits = [&](const TEntry& entry) { return entry.item < runs.size() && !runs[entry.item]->IsEmpty(); };
    for (size_t begin = 0; begin < entries.size();) {
        size_t end = begin + 1;
        while (end < entries.size() && hasUnits(entries[begin]) && hasUnits(entries[end]) &&
               isOneParagraph(entries[end - 1], entries[end]) &&
               IsOnLineOf(Corners(*runs[entries[end - 1].item]), Corners(*runs[entries[end].item])))
            ++end;
        const std::span<TEntry> line = entries.subspan(begin, end - begin);
        begin = end;
        const auto isRightToLeftRun = [&](const TEntry& entry) {
            return std::ranges::any_of(runs[entry.item]->Text(), [](char16_t c) { return PdfIsRightToLeftChar(c); });
        };
        if (line.size() < 2 || !std::ranges::any_of(line, isRightToLeftRun))
            continue;
        // Along the line of its first run, from the left.
        const std::array<CPdfPoint, 4> first = Corners(*runs[line[0].item]);
        CPdfMatrix frame;
        if (Failed(PdfInverseFrame(first[0], first[1], first[3], frame)))
            continue;
        CPdfVector<double> middles;
        CPdfVector<size_t> drawnOrder;
        for (size_t k = 0; k < line.size(); ++k) {
            const std::array<CPdfPoint, 4> corners = Corners(*runs[line[k].item]);
            PDF_TRY(middles.Add(frame.Transform((corners[0] + corners[1]) * 0.5).x));
            PDF_TRY(drawnOrder.Add(k));
        }
        std::ranges::stable_sort(drawnOrder, {}, [&](size_t k) { return middles[k]; });
        CPdfVector<char16_t> drawn;
        CPdfVector<size_t> runOfUnit;
        for (const size_t k : drawnOrder) {
            PDF_TRY(drawn.Append(runs[line[k].item]->Text()));
            while (runOfUnit.Size() < drawn.Size())
                PDF_TRY(runOfUnit.Add(k));
        }
        const std::u16string_view text{drawn.Data(), drawn.Size()};
        const bool isRightToLeft = PdfDrawnLineReadsRightToLeft(text).value_or(false);
        CPdfVector<size_t> read;
        bool isAsDrawn = false;
        PDF_TRY(PdfReadingOrderOfDrawnLine(text, isRightToLeft, read, isAsDrawn));
        if (isAsDrawn) {
            // Where no order of its characters reads the line, it is read from the side where it begins, each
            // stretch of words of the other direction from its own start.
            CPdfVector<uint8_t> levels;
            PDF_TRY(PdfOrderReadInStretches(text, isRightToLeft, read, levels));
        }
        // The runs in the order of their first units read.
        CPdfVector<size_t> runsRead;
        for (size_t i = 0; i < drawn.Size(); ++i)
            PDF_TRY(runsRead.Add(runOfUnit[read.IsEmpty() ? i : read[i]]));
        CPdfVector<TEntry> ordered;
        CPdfVector<bool> isPlaced;
        PDF_TRY(isPlaced.SetSize(line.size()));
        std::ranges::fill(isPlaced, false);
        std::optional<size_t> previous;
        for (const size_t k : runsRead) {
            if (std::exchange(isPlaced[k], true))
                continue;
            TEntry entry = line[k];
            entry.isLeftOfPrevious = previous && middles[k] < middles[*previous];
            PDF_TRY(ordered.Add(entry));
            previous = k;
        }
        std::ranges::copy(ordered, line.begin());
    }
    return TPdfError::None;
}

TPdfError PdfInverseFrame(CPdfPoint origin, CPdfPoint xEnd, CPdfPoint yEnd, CPdfMatrix& result)
{
    const CPdfPoint x = xEnd - origin;
    const CPdfPoint y = yEnd - origin;
    const CPdfMatrix frame{x.x, x.y, y.x, y.y, origin.x, origin.y};
    return frame.Inverse(result) ? TPdfError::None : TPdfError::InvalidArgument;
}
