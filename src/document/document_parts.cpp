// The kinds of part that every document has, and the order in which it makes them.

#include "content/optional/optional_content.h"
#include "document/document.h"
#include "document/page_map.h"
#include "fonts/editing/editable_font_set.h"
#include "navigation/catalog.h"
#include "navigation/metadata/document_info.h"
#include "navigation/name_dictionary.h"
#include "navigation/outline/outline.h"
#include "navigation/page_labels.h"
#include "save/page_modifications.h"

class CPdfForm;
class CPdfLogicalStructureV2;
class CPdfPermissionHandlers;
class CPdfSignatureCache;

/// The signature cache is made above this folder too; the form and the permission handlers fill it.
TPdfError PdfCreateSignatureCache(CPdfDocument& document, CPdfAutoReleasePtr<CPdfSerializable>& part);

/// The permission handlers are made above this folder, which knows them by their creation function alone.
TPdfError PdfCreatePermissionHandlers(CPdfDocument& document, CPdfAutoReleasePtr<CPdfSerializable>& part);

/// The form is made above this folder too.
TPdfError PdfCreateForm(CPdfDocument& document, CPdfAutoReleasePtr<CPdfSerializable>& part);

/// The structure reader is made above this folder, which knows it by its creation function alone.
TPdfError PdfCreateLogicalStructure(CPdfDocument& document, CPdfAutoReleasePtr<CPdfSerializable>& part);

namespace {

/// Unexpected when the kind of part that another needs has not been made before it.
template <typename Part>
TPdfError FindEarlier(const CPdfDocument& document, Part*& part)
{
    part = document.Part<Part>();
    return part ? TPdfError::None : TPdfError::Unexpected;
}

/// A part made with the document and its catalog.
template <typename Part>
TPdfError CreateWithCatalog(CPdfDocument& document, CPdfAutoReleasePtr<Part>& part)
{
    CPdfCatalog* catalog = nullptr;
    PDF_TRY(FindEarlier(document, catalog));
    return PdfCreate(part, document, *catalog);
}

TPdfError CreateEditableFontSet(CPdfDocument& document, CPdfAutoReleasePtr<CPdfEditableFontSet>& part)
{
    return PdfCreate(part, document.ObjectLock());
}

TPdfError CreatePageModifications(CPdfDocument& document, CPdfAutoReleasePtr<CPdfPageModificationsDispatcher>& part)
{
    return PdfCreate(part, document, document.ObjectLock());
}

TPdfError CreatePageMap(CPdfDocument& document, CPdfAutoReleasePtr<CPdfPageMap>& part)
{
    CPdfPageLabels* labels = nullptr;
    PDF_TRY(FindEarlier(document, labels));
    return PdfCreate(part, document, *labels);
}

TPdfError CreateOptionalContent(CPdfDocument& document, CPdfAutoReleasePtr<CPdfOptionalContent>& part)
{
    CPdfCatalog* catalog = nullptr;
    CPdfPageModificationsDispatcher* dispatcher = nullptr;
    PDF_TRY(FindEarlier(document, catalog));
    PDF_TRY(FindEarlier(document, dispatcher));
    return PdfCreate(part, *catalog, *dispatcher, document.ObjectLock());
}

TPdfError CreateNameDictionary(CPdfDocument& document, CPdfAutoReleasePtr<CPdfNameDictionary>& part)
{
    CPdfCatalog* catalog = nullptr;
    PDF_TRY(FindEarlier(document, catalog));
    return PdfCreate(part, document.ObjectLock(), *catalog);
}

/// The form, and the permission handlers, come after the page-modification records, which the form is made with, and
/// before the page labels. The logical structure comes last: it reads the others' objects and writes nothing.
constexpr TPdfPartKind kParts[] = {
    PdfPartKind<CPdfEditableFontSet, CreateEditableFontSet>(),
    PdfPartKind<CPdfPageModificationsDispatcher, CreatePageModifications>(),
    {&kPdfPartKey<CPdfSignatureCache>, PdfCreateSignatureCache},
    {&kPdfPartKey<CPdfForm>, PdfCreateForm},
    {&kPdfPartKey<CPdfPermissionHandlers>, PdfCreatePermissionHandlers},
    PdfPartKind<CPdfPageLabels, CreateWithCatalog<CPdfPageLabels>>(),
    PdfPartKind<CPdfOutline, CreateWithCatalog<CPdfOutline>>(),
    PdfPartKind<CPdfPageMap, CreatePageMap>(),
    PdfPartKind<CPdfDocumentInfo, CreateWithCatalog<CPdfDocumentInfo>>(),
    PdfPartKind<CPdfOptionalContent, CreateOptionalContent>(),
    PdfPartKind<CPdfNameDictionary, CreateNameDictionary>(),
    {&kPdfPartKey<CPdfLogicalStructureV2>, PdfCreateLogicalStructure},
};

}  // namespace

TPdfError PdfRetainOwner(const CPdfSerializable& part, CPdfDocument& owner, CPdfDocumentPtr& result)
{
    CPdfAutoReleasePtr<CPdfDocumentBase> attached;
    PDF_TRY(part.GetDocument(attached));
    result = PdfRetain(&owner);
    return TPdfError::None;
}

std::span<const TPdfPartKind> PdfDocumentParts()
{
    return kParts;
}
