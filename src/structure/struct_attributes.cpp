/*
 * Reads attribute dictionaries into typed objects and combines them so that a value already
 * present wins over one merged in later. Create picks a class by the dictionary's owner and lets
 * its Load fill the object; Add then files it in the set's slot for that owner or merges it there.
 * Sets merge slot by slot, through Merge where both hold an object and through Copy where only the
 * source does. Merging relies on the marks of an unset value: an empty string or optional,
 * Unknown, or a negative level.
 */
#include "structure/struct_attributes.h"

#include <string_view>

namespace {

/// The names of ListNumbering, in the order of the numbering codes from None on.
constexpr std::string_view kNumberings[] = {"None",       "Disc",       "Circle",     "Square",    "Decimal",
                                            "UpperRoman", "LowerRoman", "UpperAlpha", "LowerAlpha"};

/// A name entry of an attribute object, left empty when absent.
TPdfError ReadName(const CPdfDictionary& dictionary, std::string_view key, CPdfResolver& resolver,
                   CPdfAsciiStringBuffer& text)
{
    CPdfName name;
    const TPdfError error = dictionary.GetValueEx(key, name, resolver);
    if (error == TPdfError::NotFound)
        return TPdfError::None;
    PDF_TRY(error);
    return text.Set(name);
}

// Leaves the optional without a value when the key is absent, so that a written 0 stays distinct
// from no entry at all.
TPdfError ReadNumber(const CPdfDictionary& dictionary, std::string_view key, CPdfResolver& resolver,
                     std::optional<double>& number)
{
    double value = 0;
    const TPdfError error = dictionary.GetValueEx(key, value, resolver);
    if (error == TPdfError::NotFound)
        return TPdfError::None;
    PDF_TRY(error);
    number = value;
    return TPdfError::None;
}

// For an optional this tests presence, not value: a held 0 is kept even when the other holds 12.
template <typename T>
void TakeMissing(T& mine, const T& other)
{
    if (!mine)
        mine = other;
}

// Overload resolution prefers this to the template for string buffers, where being empty is what
// counts as missing.
void TakeMissing(CPdfAsciiStringBuffer& mine, const CPdfAsciiStringBuffer& other)
{
    if (mine.Length() == 0)
        PdfIgnore(mine.Set(other));  // Lack of memory leaves the value out, as if it had not been given.
}

}  // namespace

TPdfError CPdfBaseStructAttrs::Create(const CPdfDictionary& dictionary, CPdfResolver& resolver, TPtr& result)
{
    CPdfName owner;
    PDF_TRY(dictionary.GetValueEx("O", owner, resolver));
    TPtr made;
    if (owner == "Layout")
        PDF_TRY(PdfCreate<CPdfLayoutAttrs>(made));
    else if (owner == "List")
        PDF_TRY(PdfCreate<CPdfListAttrs>(made));
    else
        PDF_TRY(PdfCreate(made, TPdfAttributeOwner::Unknown));
    // Virtual, so the chosen class reads its own keys; the base version, used for an unknown
    // owner, reads none. The result is set only after this succeeds.
    PDF_TRY(made->Load(dictionary, resolver));
    result = std::move(made);
    return TPdfError::None;
}

void CPdfBaseStructAttrs::Merge(const CPdfBaseStructAttrs&, TPdfAttributeMerge) {}

TPdfError CPdfBaseStructAttrs::CreateEmpty(TPtr& result) const
{
    return PdfCreate(result, m_owner);
}

// Merges into an empty object, which lacks everything and so takes all that the mode lets through.
// A layout copied as Inherited therefore has indents and alignment but no placement or spacing.
TPdfError CPdfBaseStructAttrs::Copy(TPdfAttributeMerge merge, TPtr& result) const
{
    TPtr made;
    PDF_TRY(CreateEmpty(made));
    made->Merge(*this, merge);
    result = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfLayoutAttrs::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    PDF_TRY(ReadName(dictionary, "Placement", resolver, placement));
    PDF_TRY(ReadNumber(dictionary, "SpaceBefore", resolver, spaceBefore));
    PDF_TRY(ReadNumber(dictionary, "SpaceAfter", resolver, spaceAfter));
    PDF_TRY(ReadNumber(dictionary, "StartIndent", resolver, startIndent));
    PDF_TRY(ReadNumber(dictionary, "EndIndent", resolver, endIndent));
    PDF_TRY(ReadNumber(dictionary, "TextIndent", resolver, textIndent));
    return ReadName(dictionary, "TextAlign", resolver, textAlign);
}

void CPdfLayoutAttrs::Merge(const CPdfBaseStructAttrs& other, TPdfAttributeMerge merge)
{
    // The downcast below is valid only because the owners match.
    if (other.Owner() != Owner())
        return;
    const auto& layout = static_cast<const CPdfLayoutAttrs&>(other);
    // With Inherited, a kid with a start indent of 10 under a parent with start indent 20, end
    // indent 5 and space before 12 keeps 10, gains 5 and gets no space before.
    if (merge == TPdfAttributeMerge::All) {
        TakeMissing(placement, layout.placement);
        TakeMissing(spaceBefore, layout.spaceBefore);
        TakeMissing(spaceAfter, layout.spaceAfter);
    }
    TakeMissing(startIndent, layout.startIndent);
    TakeMissing(endIndent, layout.endIndent);
    TakeMissing(textIndent, layout.textIndent);
    TakeMissing(textAlign, layout.textAlign);
}

TPdfError CPdfListAttrs::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    CPdfName name;
    const TPdfError error = dictionary.GetValueEx("ListNumbering", name, resolver);
    if (error == TPdfError::NotFound)
        return TPdfError::None;
    PDF_TRY(error);
    // The table starts at None, which is 1 in the enumeration, hence the 1 added: "Decimal" at
    // index 4 becomes 5. A name not in the table leaves Unknown, which a later merge can still
    // fill.
    if (const auto found = std::ranges::find(kNumberings, name); found != std::end(kNumberings))
        numbering = TNumbering(found - std::begin(kNumberings) + 1);
    return TPdfError::None;
}

// Both modes act alike here. A numbering of None counts as given and is kept, and a label mark,
// once set, is never cleared.
void CPdfListAttrs::Merge(const CPdfBaseStructAttrs& other, TPdfAttributeMerge)
{
    if (other.Owner() != Owner())
        return;
    const auto& list = static_cast<const CPdfListAttrs&>(other);
    if (numbering == TNumbering::Unknown)
        numbering = list.numbering;
    if (level < 0)
        level = list.level;
    isLabel = isLabel || list.isLabel;
}

void CPdfOstrelvaAttrs::Merge(const CPdfBaseStructAttrs& other, TPdfAttributeMerge)
{
    if (other.Owner() == Owner())
        TakeMissing(uri, static_cast<const CPdfOstrelvaAttrs&>(other).uri);
}

void CPdfStructAttrsSet::Add(CPdfBaseStructAttrs::TPtr attributes)
{
    // The owner's number is the index, so the array must have as many slots as the enumeration has
    // values.
    auto& slot = m_slots[size_t(attributes->Owner())];
    // Slot 0 thus stays null, and the merging of sets passes over it.
    if (attributes->Owner() == TPdfAttributeOwner::Unknown)
        return;
    if (slot)
        slot->Merge(*attributes, TPdfAttributeMerge::All);
    else
        slot = std::move(attributes);
}

// On failure, the slots handled before the failing one stay merged.
TPdfError CPdfStructAttrsSet::Merge(const CPdfStructAttrsSet& source, TPdfAttributeMerge merge)
{
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (!source.m_slots[i])
            continue;
        if (m_slots[i])
            m_slots[i]->Merge(*source.m_slots[i], merge);
        else
            PDF_TRY(source.m_slots[i]->Copy(merge, m_slots[i]));
    }
    return TPdfError::None;
}

// The cast relies on the object in this slot having been made as the class for its owner, as
// Create does.
const CPdfLayoutAttrs* CPdfStructAttrsSet::Layout() const
{
    return static_cast<const CPdfLayoutAttrs*>(m_slots[size_t(TPdfAttributeOwner::Layout)].Ptr());
}

const CPdfListAttrs* CPdfStructAttrsSet::List() const
{
    return static_cast<const CPdfListAttrs*>(m_slots[size_t(TPdfAttributeOwner::List)].Ptr());
}

const CPdfOstrelvaAttrs* CPdfStructAttrsSet::Link() const
{
    return static_cast<const CPdfOstrelvaAttrs*>(m_slots[size_t(TPdfAttributeOwner::Link)].Ptr());
}
