// Questions about the document as a whole.

#include "content/optional/optional_content.h"
#include "content/xobject/xobject_cache.h"
#include "core/environment/document_environment.h"
#include "core/objects/indirect_object.h"
#include "document/document.h"
#include "filters/security/security_handler.h"
#include "navigation/catalog.h"
#include "navigation/outline/outline.h"
#include "save/page_modifications.h"

namespace {

// In the order of the enumerations.
constexpr std::string_view kPageLayouts[] = {"SinglePage",     "OneColumn",   "TwoColumnLeft",
                                             "TwoColumnRight", "TwoPageLeft", "TwoPageRight"};
constexpr std::string_view kPageModes[] = {"UseNone",    "UseOutlines", "UseThumbs",
                                           "FullScreen", "UseOC",       "UseAttachments"};

// Looks the catalog's name up in a table and turns its position into the enumerator: TwoColumnLeft
// stands at position 2 of kPageLayouts, so the layout becomes the enumerator with value 2. A name
// that is not in the table gives Unexpected and leaves choice as it was.
template <typename Enumeration>
TPdfError GetCatalogChoice(CPdfDocument& document, std::string_view key, std::span<const std::string_view> names,
                           Enumeration& choice)
{
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    PDF_TRY(document.GetCatalog(catalog));
    CPdfResolver resolver(document);
    CPdfName name;
    PDF_TRY(catalog->GetValueEx(key, name, resolver));
    const auto found = std::ranges::find(names, std::string_view(name));
    if (found == names.end())
        return TPdfError::Unexpected;
    // Nothing checks this conversion, so the enumerators must count up from 0 without gaps, in
    // step with the table.
    choice = Enumeration(found - names.begin());
    return TPdfError::None;
}

/// The value that the entry refers to, or null when it cannot be loaded.
TPdfError LoadTarget(CPdfDocument& document, const CPdfObject& reference, CPdfObjectPtr& target)
{
    CPdfObjectIdentifier id;
    PDF_TRY(reference.GetValueEx(id));
    CPdfIndirectObject holder(&document);
    const TPdfError error = document.LoadObject(id, holder);
    // The target is assigned only here, after the last use of the reference, so a caller may pass
    // one pointer as both, as LoadResource does.
    target = Succeeded(error) ? holder.DetachObject() : nullptr;
    return OnlyFatal(error);
}

}  // namespace

// When no security handler can be had, the answer is no permissions at all, not full ones.
TPdfPermissionMask CPdfDocument::Permissions() const
{
    const CPdfAutoSyncLock lock(ObjectLock());
    CPdfSecurityHandlerPtr handler;
    return Succeeded(GetSecurityHandler(handler)) ? RestrictPermissions(handler->Permissions())
                                                  : TPdfPermissionMask::None;
}

TPdfPermissionMask CPdfDocument::FullAccessPermissions() const
{
    CPdfSecurityHandlerPtr handler;
    return Succeeded(GetSecurityHandler(handler)) ? RestrictPermissions(handler->FullAccessPermissions())
                                                  : TPdfPermissionMask::None;
}

// Adds no reference, unlike GetCatalogObject, and is null while the document has no such part.
CPdfOutline* CPdfDocument::Outline() const
{
    return Part<CPdfOutline>();
}

CPdfPageModificationsDispatcher* CPdfDocument::PageModifications() const
{
    return Part<CPdfPageModificationsDispatcher>();
}

TPdfError CPdfDocument::GetCatalogObject(CPdfAutoReleasePtr<CPdfCatalog>& catalog) const
{
    const CPdfAutoSyncLock lock(ObjectLock());
    // The reference is added under the lock, so the caller can go on using the catalog after the
    // lock is released.
    catalog = PdfRetain(Part<CPdfCatalog>());
    return catalog ? TPdfError::None : TPdfError::AccessDenied;
}

TPdfError CPdfDocument::GetCatalog(CPdfDictionaryPtr& catalog) const
{
    const CPdfAutoSyncLock lock(ObjectLock());
    auto* const part = Part<CPdfCatalog>();
    return part ? part->GetDictionary(catalog) : TPdfError::AccessDenied;
}

TPdfError CPdfDocument::GetCatalog(CPdfAutoReleasePtr<const CPdfDictionary>& catalog) const
{
    const CPdfAutoSyncLock lock(ObjectLock());
    auto* const part = Part<CPdfCatalog>();
    return part ? part->GetDictionary(catalog) : TPdfError::AccessDenied;
}

TPdfError CPdfDocument::GetOptionalContent(CPdfAutoReleasePtr<CPdfOptionalContent>& content) const
{
    const CPdfAutoSyncLock lock(ObjectLock());
    content = PdfRetain(Part<CPdfOptionalContent>());
    return content ? TPdfError::None : TPdfError::Unexpected;
}

// A document without the optional content part counts as having no hidden groups: the call
// succeeds and leaves ids as it was, where GetOptionalContent answers Unexpected.
TPdfError CPdfDocument::GetHiddenOCGroupIds(CPdfSet<CPdfObjectIdentifier>& ids) const
{
    const CPdfAutoSyncLock lock(ObjectLock());
    auto* const content = Part<CPdfOptionalContent>();
    return content ? content->GetHiddenGroups(ids) : TPdfError::None;
}

TPdfError CPdfDocument::GetXObjectCache(CPdfAutoReleasePtr<CPdfXObjectCache>& cache) const
{
    cache = m_xobjectCache;
    return cache ? TPdfError::None : TPdfError::Unexpected;
}

TPdfError CPdfDocument::GetPageLayout(TPageLayout& layout)
{
    return GetCatalogChoice(*this, "PageLayout", kPageLayouts, layout);
}

TPdfError CPdfDocument::GetPageMode(TPageMode& mode)
{
    return GetCatalogChoice(*this, "PageMode", kPageModes, mode);
}

// A failure on the way, such as a catalog that cannot be had or a MarkInfo that cannot be read,
// counts as untagged.
bool CPdfDocument::IsTagged()
{
    CPdfAutoReleasePtr<const CPdfDictionary> catalog;
    CPdfResolver resolver(this);
    const CPdfDictionary* markInfo = nullptr;
    // The order of the tests matters: catalog and markInfo are null until the call before has
    // filled them.
    return Succeeded(GetCatalog(catalog)) && Succeeded(catalog->GetValueEx("MarkInfo", markInfo, resolver)) &&
           markInfo->GetValueOr("Marked", false, resolver);
}

// Finds a resource in two steps, first the category's dictionary, then the name in it, and writes
// what it loads back into the dictionaries, so the next lookup meets the value and not the
// reference. A missing category or name gives NotFound, a category reference that leads to no
// dictionary Unexpected, and a direct value that is no dictionary InvalidArgument.
TPdfError CPdfDocument::LoadResource(CPdfDictionary& resources, std::string_view category, std::string_view name,
                                     CPdfObjectPtr& object)
{
    CPdfObject* stored = resources.Find(category);
    if (!stored)
        return TPdfError::NotFound;
    if (stored->IsReference()) {
        CPdfObjectPtr loaded;
        PDF_TRY(LoadTarget(*this, *stored, loaded));
        if (!loaded || !loaded->Dictionary())
            return TPdfError::Unexpected;
        PDF_TRY(resources.SetValueEx(category, loaded));
        // The loaded value has just taken the old reference's place in resources, so stored must
        // not point to that reference any longer.
        stored = loaded;
    }
    CPdfDictionary* const entries = stored->Dictionary();
    if (!entries)
        return TPdfError::InvalidArgument;

    object = PdfRetain(entries->Find(name));
    // Entries of other categories are handed out as they stand: for an XObject stored as a
    // reference the caller gets the reference itself, while a Font is loaded first.
    const bool isLoadedInPlace = category == "ExtGState" || category == "Font" || category == "ColorSpace";
    if (object && object->IsReference() && isLoadedInPlace) {
        PDF_TRY(LoadTarget(*this, *object, object));
        PDF_TRY(entries->SetValueEx(name, object));
    }
    return object ? TPdfError::None : TPdfError::NotFound;
}
