/*
 * Builds structure elements from their dictionaries and keeps the order in which `K` lists kids
 * and marked content. Create turns the written type into a kind, makes the class for that kind and
 * runs its Load, which reads page, parent, attributes, classes and kid order in turn. Kid order is
 * taken without resolving any kid; only links read `K` a second time in full, to reach their
 * annotation. Reading orders are set afterwards by position among the listed content, and
 * ReadingOrderOf finds them by MCID through the sorted ranks.
 */
#include "structure/struct_element.h"

#include "document/document.h"
#include "navigation/actions/action_loader.h"
#include "navigation/actions/actions.h"
#include "structure/logical_structure.h"

namespace {

using TKind = CPdfStructElem::TKind;

struct TKindOfType {
    std::string_view type;
    TKind kind;
};

// Matched exactly and with regard to case. Standard types without a row, such as "Table" or
// "Span", become Other.
constexpr TKindOfType kKinds[] = {
    {"H", TKind::Heading},     {"H1", TKind::Heading},         {"H2", TKind::Heading},  {"H3", TKind::Heading},
    {"H4", TKind::Heading},    {"H5", TKind::Heading},         {"H6", TKind::Heading},  {"P", TKind::Paragraph},
    {"L", TKind::List},        {"LI", TKind::ListItem},        {"Lbl", TKind::Label},   {"Link", TKind::Link},
    {"Part", TKind::Section},  {"Sect", TKind::Section},       {"Div", TKind::Section}, {"Art", TKind::Section},
    {"Aside", TKind::Section}, {"BlockQuote", TKind::Section},
};

TKind Classify(std::string_view type)
{
    const auto found = std::ranges::find(kKinds, type, &TKindOfType::type);
    return found == std::end(kKinds) ? TKind::Other : found->kind;
}

// Headings and paragraphs are made here as CPdfParagraphLikeElement and links as CPdfLinkElement,
// so the kind tells which class an element has.
TPdfError MakeElement(TKind kind, std::string_view type, CPdfStructElem::TPtr& result)
{
    if (kind == TKind::Link)
        return PdfCreate<CPdfLinkElement>(result);
    if (kind != TKind::Heading && kind != TKind::Paragraph)
        return PdfCreate(result, kind);
    auto element = PdfMake<CPdfParagraphLikeElement>(kind);
    if (!element)
        return TPdfError::NoMemory;
    // Among the types that get this far, only "H1" to "H6" have two characters: "H3" gives '3' -
    // '0' = 3, while "H" and "P" keep level 0.
    if (type.size() == 2 && type[0] == 'H')
        element->headingLevel = type[1] - '0';
    result = std::move(element);
    return TPdfError::None;
}

/// A reference entry that may be absent; other kinds are the read's error.
TPdfError ReadReference(const CPdfDictionary& dictionary, std::string_view key, CPdfObjectIdentifier& id)
{
    return AllowMissing(dictionary.GetValueEx(key, id));
}

}  // namespace

TPdfError CPdfStructElem::Create(CPdfLogicalStructure& owner, const CPdfDictionary& dictionary, CPdfResolver& resolver,
                                 TPtr& result)
{
    CPdfName type;
    PDF_TRY(dictionary.GetValueEx("S", type, resolver));
    std::string_view mapped = type;
    // A type that the role map does not hold is no error; the mapped name starts out as the
    // written one for that case.
    if (const TPdfError error = owner.MapRole(type, mapped); error != TPdfError::NotFound)
        PDF_TRY(error);

    TPtr element;
    PDF_TRY(MakeElement(Classify(mapped), mapped, element));
    PDF_TRY(element->m_type.Set(type));
    PDF_TRY(element->m_mappedType.Set(mapped));
    // Virtual: a link goes on to read its annotation here. The result is set only once loading has
    // succeeded.
    PDF_TRY(element->Load(owner, dictionary, resolver));
    result = std::move(element);
    return TPdfError::None;
}

bool CPdfStructElem::IsParagraphLike() const
{
    return m_kind == TKind::Heading || m_kind == TKind::Paragraph;
}

// Null and repeated identifiers are passed over without error, so kids A, B, A are kept as A, B.
// The set answers the duplicate check, and the vector keeps the order.
TPdfError CPdfStructElem::AddKid(CPdfObjectIdentifier kid)
{
    if (kid.IsNull() || m_kidSet.Contains(kid))
        return TPdfError::None;
    PDF_TRY(m_kidSet.Insert(kid));
    return m_kids.Add(kid);
}

TPdfError CPdfStructElem::Load(CPdfLogicalStructure& owner, const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    PDF_TRY(ReadReference(dictionary, "Pg", page));
    PDF_TRY(ReadReference(dictionary, "P", parent));

    // Broken attributes cost the element its layout, not its place in the order.
    const CPdfObject* attributes = nullptr;
    PDF_TRY(AllowMissing(dictionary.GetValueEx("A", attributes, resolver)));
    if (attributes)
        PDF_TRY(OnlyFatal(ApplyAttributes(*attributes, resolver)));

    // Must follow the element's own attributes: in the set the earlier value wins, so a class only
    // fills in what `A` left out.
    PDF_TRY(ApplyClasses(owner, dictionary, resolver));
    return ReadKidOrder(dictionary);
}

// Takes one dictionary or an array of them. Each object joins the set as soon as it is read, so
// those before a broken entry stay when an error ends the loop.
TPdfError CPdfStructElem::ApplyAttributes(const CPdfObject& value, CPdfResolver& resolver)
{
    const auto applyOne = [&](const CPdfDictionary& dictionary) {
        CPdfBaseStructAttrs::TPtr made;
        PDF_TRY(CPdfBaseStructAttrs::Create(dictionary, resolver, made));
        attributes.Add(std::move(made));
        return TPdfError::None;
    };
    if (const CPdfDictionary* dictionary = value.Dictionary())
        return applyOne(*dictionary);
    const CPdfArray* array = value.Array();
    if (!array)
        return TPdfError::Unexpected;
    for (const CPdfObject* entry : *array) {
        PDF_TRY(resolver.Resolve(entry));
        if (const CPdfDictionary* dictionary = entry->Dictionary())
            PDF_TRY(applyOne(*dictionary));
        else if (entry->Type() != CPdfObject::TType::Integer)  // A revision number.
            return TPdfError::Unexpected;
    }
    return TPdfError::None;
}

TPdfError CPdfStructElem::ApplyClasses(CPdfLogicalStructure& owner, const CPdfDictionary& dictionary,
                                       CPdfResolver& resolver)
{
    // A class that cannot be found is an error for the element, whereas broken attributes inside a
    // found class are dropped unless the error is fatal.
    const auto applyClass = [&](const CPdfObject& name) {
        CPdfName text;
        PDF_TRY(name.GetValueEx(text));
        const CPdfObject* value = nullptr;
        PDF_TRY(owner.FindClass(text, value));
        return OnlyFatal(ApplyAttributes(*value, resolver));
    };
    const CPdfObject* classes = nullptr;
    PDF_TRY(AllowMissing(dictionary.GetValueEx("C", classes, resolver)));
    if (!classes)
        return TPdfError::None;
    if (classes->Type() == CPdfObject::TType::Name)
        return applyClass(*classes);
    const CPdfArray* array = classes->Array();
    if (!array)
        return TPdfError::Unexpected;
    for (const CPdfObject* entry : *array) {
        PDF_TRY(resolver.Resolve(entry));
        if (entry->Type() == CPdfObject::TType::Name)
            PDF_TRY(applyClass(*entry));
        else if (entry->Type() != CPdfObject::TType::Integer)  // A revision number.
            return TPdfError::Unexpected;
    }
    return TPdfError::None;
}

TPdfError CPdfStructElem::ReadKidOrder(const CPdfDictionary& dictionary)
{
    // Only what the entries say in place: a kid is loaded when the page's content reaches it.
    const auto readOne = [&](const CPdfObject& kid) {
        CPdfObjectIdentifier id;
        // A reference counts as a kid whatever it leads to, since nothing is resolved here.
        if (Succeeded(kid.GetValueEx(id)))
            return AddKid(id);
        int32_t mcid = -1;
        const CPdfDictionary* reference = kid.Dictionary();
        if (kid.Type() == CPdfObject::TType::Integer)
            PdfIgnore(kid.GetValueEx(mcid));
        else if (reference)
            PdfIgnore(reference->GetValueEx("MCID", mcid));
        // Still -1 for a direct dictionary without an MCID, such as an object reference; negative
        // numbers are dropped as well.
        if (mcid < 0)
            return TPdfError::None;
        // Places and ranks grow together, so a rank is also an index into the places. For `K` =
        // [5, A, 3, 5], with A a reference, the places are 0, 1, 1 and the ranks (5, 0), (3, 1),
        // (5, 2).
        PDF_TRY(m_contentPlaces.Add(int32_t(m_kids.Size())));
        return m_contentRanks.Add({mcid, int32_t(m_contentRanks.Size())});
    };
    const CPdfObject* kids = dictionary.Find("K");
    if (const CPdfArray* array = kids ? kids->Array() : nullptr) {
        for (const CPdfObject* kid : *array)
            if (kid)
                PDF_TRY(readOne(*kid));
    } else if (kids) {
        PDF_TRY(readOne(*kids));
    }
    // ContentRank searches by halves and needs this order; the pairs above become (3, 1), (5, 0),
    // (5, 2).
    std::ranges::sort(m_contentRanks);
    return TPdfError::None;
}

int32_t CPdfStructElem::ContentRank(int32_t mcid) const
{
    // Pairing the MCID with the smallest number lands on its first entry, so an MCID listed twice
    // gets its earlier place: 5 in the example has rank 0.
    const auto found = std::ranges::lower_bound(m_contentRanks, std::pair(mcid, INT32_MIN));
    return found != m_contentRanks.end() && found->first == mcid ? found->second : INT32_MAX;
}

// Falls back to the element's order when the MCID is not listed, when no content orders have been
// set yet, or when this one still holds -1.
int32_t CPdfStructElem::ReadingOrderOf(int32_t mcid) const
{
    const int32_t rank = ContentRank(mcid);
    return rank != INT32_MAX && size_t(rank) < m_contentOrders.Size() && m_contentOrders[rank] >= 0
               ? m_contentOrders[rank]
               : readingOrder;
}

TPdfError CPdfStructElem::SetContentReadingOrder(size_t index, int32_t order)
{
    if (index >= m_contentPlaces.Size())
        return TPdfError::InvalidArgument;
    // The first call sizes the orders to match the places and marks them all unset with -1; later
    // calls find equal sizes and keep what was set.
    if (m_contentOrders.Size() != m_contentPlaces.Size()) {
        PDF_TRY(m_contentOrders.SetSize(m_contentPlaces.Size()));
        std::ranges::fill(m_contentOrders, -1);
    }
    m_contentOrders[index] = order;
    return TPdfError::None;
}

// Unlike ReadKidOrder, this resolves every entry, because only the loaded object tells a kid from
// a marked-content or object reference.
TPdfError CPdfStructElem::LoadKids(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    const auto loadOne = [&](const CPdfObject* kid) {
        CPdfObjectIdentifier id;
        if (kid && kid->IsReference()) {
            // The identifier has to be taken before LoadValue puts the loaded object in the
            // reference's place; it stays null for a direct entry.
            PDF_TRY(kid->GetValueEx(id));
            PDF_TRY(resolver.LoadValue(id, kid));
        }
        return kid ? AddKidObject(*kid, id, resolver) : TPdfError::NotFound;
    };
    const CPdfObject* kids = dictionary.Find("K");
    if (!kids)
        return TPdfError::NotFound;
    CPdfObjectIdentifier id;
    if (kids->IsReference()) {
        PDF_TRY(kids->GetValueEx(id));
        PDF_TRY(resolver.LoadValue(id, kids));
    }
    const CPdfArray* array = kids->Array();
    // A single kid keeps the identifier of `K` itself; in an array each entry brings its own.
    if (!array)
        return AddKidObject(*kids, id, resolver);
    for (const CPdfObject* kid : *array)
        PDF_TRY(loadOne(kid));
    return TPdfError::None;
}

TPdfError CPdfStructElem::AddKidObject(const CPdfObject& kid, CPdfObjectIdentifier id, CPdfResolver& resolver)
{
    int32_t mcid = -1;
    // A bare number is an MCID on the element's own page, so `Pg` must have been read by now.
    if (kid.Type() == CPdfObject::TType::Integer && Succeeded(kid.GetValueEx(mcid)))
        return m_markedContent.Add({page, {}, {}, mcid});
    const CPdfDictionary* dictionary = kid.Dictionary();
    if (!dictionary)
        return TPdfError::Unexpected;
    CPdfName type;
    // A dictionary without a readable type is taken for an element. Elements are known by
    // identifier only, so one written in place is refused; one that ReadKidOrder already listed is
    // not added twice.
    if (Failed(dictionary->GetValueEx("Type", type, resolver)) || type == "StructElem")
        return id.IsNull() ? TPdfError::Unexpected : AddKid(id);
    if (type == "MCR") {
        // Starts from the element's page, for a reference that has no `Pg` of its own.
        TMarkedContentReference reference{page};
        PDF_TRY(ReadReference(*dictionary, "Pg", reference.page));
        PDF_TRY(ReadReference(*dictionary, "Stm", reference.stream));
        PDF_TRY(ReadReference(*dictionary, "StmOwn", reference.owner));
        PDF_TRY(dictionary->GetValueEx("MCID", reference.mcid, resolver));
        return m_markedContent.Add(reference);
    }
    if (type == "OBJR") {
        TObjectReference reference;
        PDF_TRY(ReadReference(*dictionary, "Pg", reference.page));
        PDF_TRY(dictionary->GetValueEx("Obj", reference.object));
        return m_objects.Add(reference);
    }
    return TPdfError::Unexpected;
}

TPdfError CPdfLinkElement::Load(CPdfLogicalStructure& owner, const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    // Comes first because LoadKids uses the page that it reads.
    PDF_TRY(CPdfStructElem::Load(owner, dictionary, resolver));
    PDF_TRY(LoadKids(dictionary, resolver));
    if (ObjectReferences().empty())
        return TPdfError::None;

    const CPdfDictionary* annotation = nullptr;
    // Only the first object reference is followed, and it must lead to a link annotation.
    PDF_TRY(resolver.Load(ObjectReferences()[0].object, annotation));
    CPdfName subtype;
    PDF_TRY(annotation->GetValueEx("Subtype", subtype, resolver));
    if (subtype != "Link")
        return TPdfError::Unexpected;
    const CPdfObject* actionValue = nullptr;
    PDF_TRY(AllowMissing(annotation->GetValueEx("A", actionValue)));
    if (!actionValue)
        return TPdfError::None;
    CPdfActionPtr action;
    PDF_TRY(CPdfActionLoader(*resolver.Document(), TPdfKeepCopy::No).Load(*actionValue, action));
    // Any other kind of action leaves the address empty, and the link still loads.
    if (const auto* target = action->As<CPdfActionURI>())
        return uri.Set(target->URI());
    return TPdfError::None;
}
