#include "annotations/attachment_removal.h"

#include "annotations/annotation.h"
#include "core/objects/resolver.h"
#include "core/streams/buffered_stream.h"
#include "document/document.h"
#include "document/page.h"
#include "navigation/catalog.h"
#include "navigation/name_dictionary.h"
#include "navigation/outline/outline.h"
#include "navigation/outline/outline_item.h"
#include "save/page_modifications.h"

namespace {

constexpr std::string_view kEmbeddedFiles = "EmbeddedFiles";

using TIds = CPdfSet<CPdfObjectIdentifier>;

/// What names the removed file: its specification's object, when it is one, and its embedded streams that no
/// attachment that stays carries.
struct TRemovedFile {
    CPdfObjectIdentifier specification;
    TIds streams;
};

/// Adds the embedded streams that a specification, a reference to one or its dictionary, names under "EF".
TPdfError AddStreams(CPdfDocument& document, const CPdfObject& specification, TIds& streams)
{
    CPdfResolver resolver(document);
    const CPdfObject* value = &specification;
    PDF_TRY(OnlyFatal(resolver.ResolveFully(value)));
    const CPdfDictionary* embedded = nullptr;
    if (!value || !value->Dictionary() || Failed(value->Dictionary()->GetValueEx("EF", embedded, resolver)))
        return TPdfError::None;
    for (const auto& [key, entry] : *embedded)
        if (CPdfObjectIdentifier id; Succeeded(entry->GetValueEx(id)))
            PDF_TRY(streams.Insert(id));
    return TPdfError::None;
}

TPdfError NamesFile(CPdfDocument& document, const TRemovedFile& file, const CPdfObject& value, bool& result)
{
    CPdfObjectIdentifier id;
    result = !file.specification.IsNull() && Succeeded(value.GetValueEx(id)) && id == file.specification;
    if (result || file.streams.IsEmpty())
        return TPdfError::None;
    TIds streams;
    PDF_TRY(AddStreams(document, value, streams));
    result = std::ranges::any_of(streams, [&](CPdfObjectIdentifier stream) { return file.streams.Contains(stream); });
    return TPdfError::None;
}

/// Takes the elements that name the file out of the array under the key, direct or not, which goes once empty.
TPdfError DropFromList(CPdfDocument& document, const TRemovedFile& file, CPdfDictionary& dictionary,
                       std::string_view key, bool& changed)
{
    CPdfResolver resolver(document);
    const CPdfArray* list = nullptr;
    if (const TPdfError error = dictionary.GetValueEx(key, list, resolver); Failed(error))
        return OnlyFatal(error);
    CPdfArrayPtr kept;
    PDF_TRY(list->Clone(kept));
    for (size_t index = kept->Size(); index-- > 0;) {
        bool isNamed = false;
        if (const CPdfObject* const element = kept->Find(index))
            PDF_TRY(NamesFile(document, file, *element, isNamed));
        if (isNamed)
            PDF_TRY(kept->Remove(index));
    }
    if (kept->Size() == list->Size())
        return TPdfError::None;
    changed = true;
    return kept->Size() == 0 ? dictionary.Remove(key) : dictionary.SetValueEx(key, kept);
}

/// Deeper than any chain of actions that a document means.
constexpr int kMaxActionDepth = 32;

/// The file of a remote go-to or a launch action, and of those that follow it ("Next"), is a file to open: the action
/// keeps its name, in a specification of its own, and lets go of the data. `changed` tells that the action, or one
/// of its objects, changed; those are written.
TPdfError DropFromAction(CPdfDocument& document, const TRemovedFile& file, CPdfObject& value, bool& changed,
                         int depth = 0)
{
    CPdfObjectIdentifier id;
    CPdfDictionaryPtr stored;
    CPdfDictionary* action = value.Dictionary();
    if (!action && Succeeded(value.GetValueEx(id))) {
        const TPdfError error = document.LoadDictionary(id, stored);
        PDF_TRY(OnlyFatal(error));
        action = stored.Ptr();
    }
    if (!action || depth > kMaxActionDepth)
        return TPdfError::None;
    bool isChanged = false;
    bool isNamed = false;
    if (const CPdfObject* const target = action->Find("F"))
        PDF_TRY(NamesFile(document, file, *target, isNamed));
    if (isNamed) {
        // A specification that cannot be read names nothing to keep.
        CPdfResolver resolver(document);
        const CPdfDictionary* specification = nullptr;
        CPdfDictionaryPtr name;
        if (Succeeded(action->GetValueEx("F", specification, resolver))) {
            PDF_TRY(specification->Clone(name));
            PdfIgnore(name->Remove("EF"));
            PdfIgnore(name->Remove("RF"));
        }
        PDF_TRY(name ? action->SetValueEx("F", name) : action->Remove("F"));
        isChanged = true;
    }
    if (CPdfObject* const next = action->Find("Next")) {
        CPdfArray* const list = next->Array();
        for (size_t index = 0; index < (list ? list->Size() : 1); ++index)
            if (CPdfObject* const element = list ? list->Find(index) : next)
                PDF_TRY(DropFromAction(document, file, *element, isChanged, depth + 1));
    }
    if (!isChanged)
        return TPdfError::None;
    changed = true;
    return stored ? document.SetObject(id, *stored) : TPdfError::None;
}

/// The action ("A") and the actions of triggers ("AA", direct or not) of an annotation, a page or the catalog, whose
/// opening action is "OpenAction".
TPdfError DropFromActions(CPdfDocument& document, const TRemovedFile& file, CPdfDictionary& holder, bool& changed)
{
    for (const std::string_view key : {"A", "OpenAction"})
        if (CPdfObject* const action = holder.Find(key))
            PDF_TRY(DropFromAction(document, file, *action, changed));
    CPdfObject* const triggers = holder.Find("AA");
    CPdfObjectIdentifier id;
    CPdfDictionaryPtr stored;
    CPdfDictionary* actions = triggers ? triggers->Dictionary() : nullptr;
    if (!actions && triggers && Succeeded(triggers->GetValueEx(id))) {
        PDF_TRY(OnlyFatal(document.LoadDictionary(id, stored)));
        actions = stored.Ptr();
    }
    if (!actions)
        return TPdfError::None;
    bool isChanged = false;
    for (const auto& [trigger, action] : *actions)
        if (action)
            PDF_TRY(DropFromAction(document, file, *action, isChanged));
    changed |= isChanged;
    return isChanged && stored ? document.SetObject(id, *stored) : TPdfError::None;
}

/// Bookmarks whose actions open the file are given actions that name it alone, through the outline, which writes its
/// items from what it holds.
TPdfError DropFromOutline(CPdfDocument& document, const TRemovedFile& file)
{
    const CPdfOutline* const outline = document.Outline();
    if (!outline)
        return TPdfError::None;
    // Level by level: a bookmark's children join the list after it.
    CPdfVector<CPdfOutlineItemPtr> items;
    for (size_t next = 0;; ++next) {
        const CPdfOutlineContainer& node = next == 0 ? outline->Root() : *items[next - 1];
        for (size_t index = 0; index < node.ChildCount(); ++index) {
            CPdfOutlineItemPtr item;
            PDF_TRY(node.GetChild(index, item));
            CPdfDictionaryPtr action;
            bool isChanged = false;
            if (item->Action() && Succeeded(item->Action()->GetDictionary(action)))
                PDF_TRY(DropFromAction(document, file, *action, isChanged));
            if (isChanged) {
                CPdfActionPtr named;
                PDF_TRY(document.LoadAction(*action, TPdfKeepCopy::Yes, named));
                PDF_TRY(item->SetAction(named));
            }
            PDF_TRY(items.Add(std::move(item)));
        }
        if (next == items.Size())
            return TPdfError::None;
    }
}

/// An annotation's associated files and actions, and the file of a file attachment, which is left as a note.
TPdfError DropFromAnnotation(CPdfDocument& document, const TRemovedFile& file, CPdfDictionary& annotation,
                             bool& changed)
{
    PDF_TRY(DropFromList(document, file, annotation, "AF", changed));
    PDF_TRY(DropFromActions(document, file, annotation, changed));
    const CPdfObject* attached = annotation.Find("FS");
    bool isNamed = false;
    if (attached)
        PDF_TRY(NamesFile(document, file, *attached, isNamed));
    if (!isNamed)
        return TPdfError::None;
    changed = true;
    return annotation.Remove("FS");
}

/// Tells the other objects of the page, and the record of this step, that the annotations changed.
TPdfError AnnounceAnnotations(CPdfDocument& document, CPdfObjectIdentifier pageId, const TIds& changed)
{
    CPdfAutoReleasePtr<CPdfPage> page;
    PDF_TRY(CPdfPage::Create(document, pageId, document.Part<CPdfPageModificationsDispatcher>(), page));
    CPdfPage::TAnnotations annotations;
    PDF_TRY(page->GetAnnotations(annotations));
    for (const CPdfAutoReleasePtr<CPdfAnnotation>& annotation : annotations)
        if (changed.Contains(annotation->Id()))
            PDF_TRY(annotation->AnnounceChange(CPdfPageModificationsDispatcher::TDelivery::Immediate));
    return TPdfError::None;
}

/// Adds the objects that the value refers to, itself or as the elements of an array, direct or not.
TPdfError AddReferences(CPdfDocument& document, const CPdfObject* value, CPdfVector<CPdfObjectIdentifier>& pending)
{
    CPdfResolver resolver(document);
    const CPdfObject* resolved = value;
    if (value && value->IsReference())
        PDF_TRY(OnlyFatal(resolver.ResolveFully(resolved)));
    const CPdfArray* const list = resolved ? resolved->Array() : nullptr;
    if (list)
        value = resolved;
    for (size_t index = 0; value && index < (list ? list->Size() : 1); ++index)
        if (CPdfObjectIdentifier id; Succeeded((list ? *list->Find(index) : *value).GetValueEx(id)))
            PDF_TRY(pending.Add(id));
    return TPdfError::None;
}

/// Adds the XObjects of the resources under the key of the dictionary, direct or not.
TPdfError AddXObjects(CPdfDocument& document, const CPdfDictionary& holder, std::string_view key,
                      CPdfVector<CPdfObjectIdentifier>& pending)
{
    CPdfResolver resolver(document);
    const CPdfDictionary* resources = nullptr;
    const CPdfDictionary* objects = nullptr;
    if (Failed(holder.GetValueEx(key, resources, resolver)) ||
        Failed(resources->GetValueEx("XObject", objects, resolver)))
        return TPdfError::None;
    for (const auto& [name, value] : *objects)
        PDF_TRY(AddReferences(document, value.Ptr(), pending));
    return TPdfError::None;
}

/// Deeper than any page tree, or nesting of direct structure elements, that a document means.
constexpr int kMaxInheritanceDepth = 64;

/// Adds the XObjects of the page's resources, its own or inherited, to those whose associated files are looked at.
TPdfError DropFromPage(CPdfDocument& document, const TRemovedFile& file, CPdfObjectIdentifier pageId,
                       CPdfVector<CPdfObjectIdentifier>& xobjects)
{
    CPdfDictionaryPtr page;
    if (const TPdfError error = document.LoadDictionary(pageId, page); Failed(error))
        return OnlyFatal(error);
    {
        CPdfResolver resolver(document);
        const CPdfDictionary* node = page.Ptr();
        for (int depth = 0; node && !node->Find("Resources") && depth < kMaxInheritanceDepth; ++depth)
            if (Failed(node->GetValueEx("Parent", node, resolver)))
                node = nullptr;
        if (node)
            PDF_TRY(AddXObjects(document, *node, "Resources", xobjects));
    }
    bool isPageChanged = false;
    PDF_TRY(DropFromList(document, file, *page, "AF", isPageChanged));
    PDF_TRY(DropFromActions(document, file, *page, isPageChanged));

    CPdfResolver resolver(document);
    const CPdfArray* stored = nullptr;
    CPdfArrayPtr list;
    bool isListChanged = false;
    TIds changed;
    if (Succeeded(page->GetValueEx("Annots", stored, resolver)))
        PDF_TRY(stored->Clone(list));
    for (size_t index = 0; list && index < list->Size(); ++index) {
        CPdfObject* const entry = list->Find(index);
        CPdfObjectIdentifier id;
        if (CPdfDictionary* const direct = entry ? entry->Dictionary() : nullptr) {
            PDF_TRY(DropFromAnnotation(document, file, *direct, isListChanged));
            continue;
        }
        CPdfDictionaryPtr annotation;
        if (!entry || Failed(entry->GetValueEx(id)))
            continue;
        const TPdfError error = document.LoadDictionary(id, annotation);
        PDF_TRY(OnlyFatal(error));
        if (Failed(error) || !annotation)
            continue;
        bool isChanged = false;
        PDF_TRY(DropFromAnnotation(document, file, *annotation, isChanged));
        if (isChanged) {
            PDF_TRY(document.SetObject(id, *annotation));
            PDF_TRY(changed.Insert(id));
        }
    }
    if (isListChanged) {
        CPdfObjectIdentifier listId;
        if (Succeeded(page->GetValueEx("Annots", listId))) {
            PDF_TRY(document.SetObject(listId, *list));
        } else {
            PDF_TRY(page->SetValueEx("Annots", list));
            isPageChanged = true;
        }
    }
    if (isPageChanged)
        PDF_TRY(document.SetObject(pageId, *page));
    auto* const dispatcher = document.Part<CPdfPageModificationsDispatcher>();
    if (isListChanged && dispatcher)
        PDF_TRY(dispatcher->RecordAnnotationListRewritten(pageId));
    return changed.IsEmpty() ? TPdfError::None : AnnounceAnnotations(document, pageId, changed);
}

/// More objects of one kind than a document means; a walk stops there.
constexpr size_t kMaxWalkedObjects = 1 << 20;

/// Walks a graph of indirect objects from the roots, each object once, on a stack of its own: `visit` is given the
/// dictionary of each, may change it and adds the objects that it names to visit next.
template <typename TVisit>
TPdfError Walk(CPdfDocument& document, CPdfVector<CPdfObjectIdentifier> pending, TVisit&& visit)
{
    TIds seen;
    for (size_t walked = 0; !pending.IsEmpty() && walked < kMaxWalkedObjects; ++walked) {
        const CPdfObjectIdentifier id = pending.Last();
        pending.RemoveLast();
        if (seen.Contains(id))
            continue;
        PDF_TRY(seen.Insert(id));
        CPdfDictionaryPtr dictionary;
        const TPdfError error = document.LoadDictionary(id, dictionary);
        PDF_TRY(OnlyFatal(error));
        if (Succeeded(error) && dictionary)
            PDF_TRY(visit(id, *dictionary, pending));
    }
    return TPdfError::None;
}

/// A structure element and the elements held in it directly ("K"); those held by reference join the walk.
TPdfError DropFromStructureElement(CPdfDocument& document, const TRemovedFile& file, CPdfDictionary& element,
                                   CPdfVector<CPdfObjectIdentifier>& pending, bool& changed, int depth = 0)
{
    if (depth > kMaxInheritanceDepth)
        return TPdfError::None;
    PDF_TRY(DropFromList(document, file, element, "AF", changed));
    CPdfObject* const kids = element.Find("K");
    CPdfArray* const list = kids ? kids->Array() : nullptr;
    if (!list)
        return kids && kids->Dictionary()
                   ? DropFromStructureElement(document, file, *kids->Dictionary(), pending, changed, depth + 1)
                   : AddReferences(document, kids, pending);
    for (size_t index = 0; index < list->Size(); ++index) {
        CPdfObject* const kid = list->Find(index);
        CPdfObjectIdentifier id;
        if (CPdfDictionary* const direct = kid ? kid->Dictionary() : nullptr)
            PDF_TRY(DropFromStructureElement(document, file, *direct, pending, changed, depth + 1));
        else if (kid && Succeeded(kid->GetValueEx(id)))
            PDF_TRY(pending.Add(id));
    }
    return TPdfError::None;
}

/// The associated files of the structure tree's elements.
TPdfError DropFromStructure(CPdfDocument& document, const TRemovedFile& file, CPdfDictionary& catalog, bool& changed)
{
    CPdfObject* const root = catalog.Find("StructTreeRoot");
    CPdfVector<CPdfObjectIdentifier> pending;
    if (CPdfDictionary* const direct = root ? root->Dictionary() : nullptr)
        PDF_TRY(DropFromStructureElement(document, file, *direct, pending, changed));
    else
        PDF_TRY(AddReferences(document, root, pending));
    return Walk(document, std::move(pending),
                [&](CPdfObjectIdentifier id, CPdfDictionary& element, CPdfVector<CPdfObjectIdentifier>& next) {
                    bool isChanged = false;
                    PDF_TRY(DropFromStructureElement(document, file, element, next, isChanged));
                    return isChanged ? document.SetObject(id, element) : TPdfError::None;
                });
}

/// The associated files of the XObjects that the pages' resources, and those of their forms, name. A stream keeps
/// its data as it is stored.
TPdfError DropFromXObjects(CPdfDocument& document, const TRemovedFile& file, CPdfVector<CPdfObjectIdentifier> pending)
{
    return Walk(document, std::move(pending),
                [&](CPdfObjectIdentifier id, CPdfDictionary& object, CPdfVector<CPdfObjectIdentifier>& next) {
                    PDF_TRY(AddXObjects(document, object, "Resources", next));
                    bool isChanged = false;
                    PDF_TRY(DropFromList(document, file, object, "AF", isChanged));
                    if (!isChanged)
                        return TPdfError::None;
                    CPdfBufferedStream stream(&document, CPdfIndirectObject::TEncryption::Decrypted,
                                              CPdfOutputStream::TData::Encoded);
                    const TPdfError error = document.LoadObject(id, stream);
                    PDF_TRY(OnlyFatal(error));
                    if (Failed(error) || !stream.Dictionary())
                        return TPdfError::None;
                    PDF_TRY(object.Remove("Length"));
                    return document.SetObject(id, object, stream.Data());
                });
}

/// The triggers of the form's fields that are no widgets, which the pages' annotations do not reach.
TPdfError DropFromFields(CPdfDocument& document, const TRemovedFile& file, const CPdfDictionary& catalog)
{
    CPdfResolver resolver(document);
    const CPdfDictionary* form = nullptr;
    CPdfVector<CPdfObjectIdentifier> pending;
    if (Succeeded(catalog.GetValueEx("AcroForm", form, resolver)))
        PDF_TRY(AddReferences(document, form->Find("Fields"), pending));
    return Walk(document, std::move(pending),
                [&](CPdfObjectIdentifier id, CPdfDictionary& field, CPdfVector<CPdfObjectIdentifier>& next) {
                    PDF_TRY(AddReferences(document, field.Find("Kids"), next));
                    CPdfName subtype;
                    if (Succeeded(field.GetValueEx("Subtype", subtype, resolver)) && subtype == "Widget")
                        return TPdfError::None;
                    bool isChanged = false;
                    PDF_TRY(DropFromActions(document, file, field, isChanged));
                    return isChanged ? document.SetObject(id, field) : TPdfError::None;
                });
}

}  // namespace

TPdfError PdfRemoveAttachment(CPdfDocument& document, std::u16string_view key)
{
    CPdfAutoReleasePtr<CPdfNameDictionary> names;
    PDF_TRY(document.GetNameDictionary(names));
    CPdfObjectPtr removed;
    PDF_TRY(names->LoadItem(kEmbeddedFiles, key, removed));
    TRemovedFile file;
    PdfIgnore(removed->GetValueEx(file.specification));
    PDF_TRY(AddStreams(document, *removed, file.streams));
    PDF_TRY(names->RemoveItem(kEmbeddedFiles, key));
    // What the attachments that stay carry stays, whether another name holds the same specification or another
    // specification the same embedded file.
    CPdfNameDictionary::TItems items;
    PDF_TRY(AllowMissing(names->LoadItems(kEmbeddedFiles, items, true)));
    TIds kept;
    for (const auto& [name, value] : items) {
        if (CPdfObjectIdentifier id;
            !file.specification.IsNull() && Succeeded(value->GetValueEx(id)) && id == file.specification)
            return TPdfError::None;
        PDF_TRY(AddStreams(document, *value, kept));
    }
    for (const CPdfObjectIdentifier& stream : kept)
        file.streams.Remove(stream);
    if (file.specification.IsNull() && file.streams.IsEmpty())
        return TPdfError::None;

    CPdfAutoReleasePtr<CPdfCatalog> catalog;
    PDF_TRY(document.GetCatalogObject(catalog));
    PDF_TRY(catalog->Edit([&](CPdfDictionary& dictionary, bool& changed) {
        PDF_TRY(DropFromList(document, file, dictionary, "AF", changed));
        PDF_TRY(DropFromStructure(document, file, dictionary, changed));
        PDF_TRY(DropFromFields(document, file, dictionary));
        return DropFromActions(document, file, dictionary, changed);
    }));
    CPdfVector<CPdfObjectIdentifier> xobjects;
    for (size_t index = 0; index < document.PageCount(); ++index) {
        CPdfObjectIdentifier pageId;
        PDF_TRY(document.GetPageId(index, pageId));
        PDF_TRY(DropFromPage(document, file, pageId, xobjects));
    }
    PDF_TRY(DropFromXObjects(document, file, std::move(xobjects)));
    return DropFromOutline(document, file);
}
