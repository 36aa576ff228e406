/*
 * Holds one bookmark's own data: title, style flags, colour and the target that a click leads to.
 * Loading fills these fields from the item's dictionary and Serialize writes them back, leaving
 * out flags and colour that are zero. Each setter first prepares its new value, then hands it to
 * Change, which asks the outline for leave before it touches the field. A click doesn't run the
 * action here but posts an event to the document's queue.
 */
#include "navigation/outline/outline_item.h"

#include "document/event.h"

namespace {

// Bit positions of red, green and blue in 0xRRGGBB, in the order the components have in the "C"
// array.
constexpr int kComponentShifts[] = {16, 8, 0};

/// Reals are written with six decimals, which leaves half of all byte values just below themselves.
constexpr double kWrittenPrecisionAllowance = 0.001;

// Holds a reference to the item, so the item outlives its removal from the tree until the queued
// click has run.
class CPdfOutlineItemClickEvent final : public CPdfEvent {
public:
    CPdfOutlineItemClickEvent(CPdfDocument& document, CPdfOutlineItem& item)
        : CPdfEvent(&document), m_item(PdfRetain(&item))
    {}

    TPdfError OnExecute(IPdfEventHandler& eventHandler, IPdfEventResultHandler& resultHandler) override
    {
        return eventHandler.OnMouseUp(*m_item, resultHandler);
    }

private:
    const CPdfOutlineItemPtr m_item;
};

// Anything unusable counts as black: without an array the result is 0, and a component that is
// missing or outside 0 to 1 adds nothing.
uint32_t ReadColor(const CPdfDictionary& item, CPdfResolver& resolver)
{
    const auto* components = item.GetValueOr<const CPdfArray*>("C", nullptr, resolver);
    uint32_t rgb = 0;
    for (size_t i = 0; components && i < std::size(kComponentShifts); ++i) {
        const double value = components->GetValueOr(i, 0.0, resolver);
        // 2/255 is written as 0.007843, which times 255 gives 1.999965. The allowance lifts it to
        // 2.000965 before the cast cuts it to 2; without it the colour would darken by one step on
        // reading back. A full 1 gives 255.001 and still fits the byte.
        if (value >= 0 && value <= 1)
            rgb |= uint32_t(value * 255 + kWrittenPrecisionAllowance) << kComponentShifts[i];
    }
    return rgb;
}

TPdfError WriteColor(uint32_t rgb, CPdfDictionary& item)
{
    CPdfArrayPtr components;
    PDF_TRY(PdfCreate(components));
    for (const int shift : kComponentShifts)
        PDF_TRY(components->AddValueEx(double(float(rgb >> shift & 0xFF) / 255)));
    return item.SetValueEx("C", components);
}

}  // namespace

/// Asks for the dictionary at once: an action without one would otherwise fail every later push.
TPdfError CPdfOutlineItem::TTarget::Set(CPdfAction* newAction)
{
    CPdfDictionaryPtr dictionary;
    if (newAction)
        PDF_TRY(newAction->GetDictionary(dictionary));
    *this = {PdfRetain(newAction), {std::move(dictionary)}};
    return TPdfError::None;
}

TPdfError CPdfOutlineItem::TTarget::Load(CPdfDocument& document, const CPdfDictionary& item)
{
    // A reload reuses this object. An old action left here would also keep "Dest" from being
    // looked at below.
    action = nullptr;
    // The entries are kept as they were found, so a target that can't be read as an action is
    // still written back by Serialize.
    for (size_t i = 0; i < std::size(kKeys); ++i)
        entries[i] = PdfRetain(item.Find(kKeys[i]));
    if (const CPdfObject* dictionary = item.Find("A"))
        PDF_TRY(OnlyFatal(document.LoadAction(*dictionary, TPdfKeepCopy::Yes, action)));
    // "Dest" counts only where "A" gave no action.
    if (const CPdfObject* destination = item.Find("Dest"); destination && !action)
        PDF_TRY(OnlyFatal(document.CreateGoToAction(*destination, action)));
    return TPdfError::None;
}

TPdfError CPdfOutlineItem::Create(std::u16string_view title, CPdfAction* action, uint32_t flags, uint32_t rgb,
                                  CPdfOutlineItemPtr& result)
{
    CPdfOutlineItemPtr item;
    PDF_TRY(PdfCreate(item));
    PDF_TRY(item->m_title.Set(title));
    PDF_TRY(item->m_target.Set(action));
    item->m_flags = flags & (kBold | kItalic);
    item->m_rgb = rgb;
    item->MarkModified();
    result = std::move(item);
    return TPdfError::None;
}

TPdfError CPdfOutlineItem::Open(CPdfDocument& document, CPdfObjectIdentifier id, TIdSet& seen,
                                CPdfOutlineItemPtr& result, CPdfDictionaryPtr& dictionary)
{
    // The set is shared by the whole load, so an item that is linked twice or leads back to itself
    // ends in an error instead of endless recursion.
    PDF_TRY(seen.Insert(id));
    PDF_TRY(document.LoadDictionary(id, dictionary));
    CPdfOutlineItemPtr item;
    PDF_TRY(PdfCreate(item));
    item->m_id = id;
    PDF_TRY(item->LoadProperties(document, *dictionary));
    CPdfResolver resolver(document);
    item->m_storedCount = dictionary->GetValueOr("Count", 0, resolver);
    result = std::move(item);
    return TPdfError::None;
}

TPdfError CPdfOutlineItem::Load(CPdfDocument& document, CPdfObjectIdentifier id, TIdSet& seen,
                                CPdfOutlineItemPtr& result)
{
    CPdfOutlineItemPtr item;
    CPdfDictionaryPtr dictionary;
    PDF_TRY(Open(document, id, seen, item, dictionary));
    PDF_TRY(item->LoadChildren(document, *dictionary, seen));
    // The sign of the stored count carries the expansion: 3 means expanded, -3 or 0 collapsed.
    item->SetExpanded(item->m_storedCount > 0);
    result = std::move(item);
    return TPdfError::None;
}

// For an item that gains its first child during undo or redo, whose count must then be read
// afresh.
void CPdfOutlineItem::LoadCount(CPdfDocument& document, const CPdfDictionary& dictionary)
{
    CPdfResolver resolver(document);
    m_storedCount = dictionary.GetValueOr("Count", 0, resolver);
    SetExpanded(m_storedCount > 0);
}

TPdfError CPdfOutlineItem::LoadProperties(CPdfDocument& document, const CPdfDictionary& dictionary)
{
    CPdfResolver resolver(document);
    PDF_TRY(dictionary.GetValueEx("Title", m_title, resolver));
    m_flags = dictionary.GetValueOr("F", 0) & (kBold | kItalic);
    m_rgb = ReadColor(dictionary, resolver);
    return m_target.Load(document, dictionary);
}

// Takes back the item's own entries from its object after an undone or redone change. Children and
// stored count stay as they are, and the item no longer counts as modified.
TPdfError CPdfOutlineItem::ReloadProperties(CPdfDocument& document)
{
    m_isModified = false;
    CPdfDictionaryPtr dictionary;
    PDF_TRY(document.LoadDictionary(m_id, dictionary));
    return LoadProperties(document, *dictionary);
}

TPdfError CPdfOutlineItem::Serialize(CPdfDictionary& dictionary) const
{
    PDF_TRY(dictionary.SetValueEx("Title", Title()));
    for (size_t i = 0; i < std::size(TTarget::kKeys); ++i) {
        if (m_target.entries[i])
            PDF_TRY(dictionary.SetCopy(TTarget::kKeys[i], m_target.entries[i]));
    }
    // Black is what ReadColor answers for a missing "C", so it needs no entry.
    if (m_rgb != 0)
        PDF_TRY(WriteColor(m_rgb, dictionary));
    return m_flags != 0 ? dictionary.SetValueEx("F", int32_t(m_flags)) : TPdfError::None;
}

template <typename T>
TPdfError CPdfOutlineItem::Change(T& field, T value)
{
    // This call can refuse the edit, so it comes before the assignment; a refused setter must
    // leave the field as it was.
    PDF_TRY(NotifyChanged(*this));
    field = std::move(value);
    MarkModified();
    return TPdfError::None;
}

TPdfError CPdfOutlineItem::SetTitle(std::u16string_view title)
{
    // An equal title returns before Change, so it leaves no trace in the history.
    if (title == Title())
        return TPdfError::None;
    CPdfStringBuffer copy;
    // The copy can run out of memory, so it is made while the item is still untouched.
    PDF_TRY(copy.Set(title));
    return Change(m_title, std::move(copy));
}

TPdfError CPdfOutlineItem::SetFlag(uint32_t flag, bool isSet)
{
    const uint32_t flags = isSet ? m_flags | flag : m_flags & ~flag;
    return flags == m_flags ? TPdfError::None : Change(m_flags, flags);
}

TPdfError CPdfOutlineItem::SetRGB(uint32_t rgb)
{
    return rgb == m_rgb ? TPdfError::None : Change(m_rgb, rgb);
}

TPdfError CPdfOutlineItem::SetAction(CPdfAction* action)
{
    // Compares the objects, not their contents: another action with the same effect counts as a
    // change.
    if (action == Action())
        return TPdfError::None;
    // An item outside a document has nothing to check against; Change refuses it afterwards.
    if (CPdfDocumentPtr document; action && Succeeded(GetDocument(document)))
        PDF_TRY(action->CheckDocument(*document));
    TTarget target;
    PDF_TRY(target.Set(action));
    return Change(m_target, std::move(target));
}

TPdfError CPdfOutlineItem::Click(TPdfEventCompletion completion)
{
    CPdfDocumentPtr document;
    PDF_TRY(GetDocument(document));
    const auto event = PdfMake<CPdfOutlineItemClickEvent>(*document, *this);
    if (!event)
        return TPdfError::NoMemory;
    event->SetCompletion(std::move(completion));
    return document->Post(*event);
}
