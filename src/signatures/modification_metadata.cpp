// The metadata packet after signing. Every save refreshes its dates and instance, and may name another producer, as
// the document information may; two packets that agree but for those compare equal, and any other change of the
// packet is not judged.

#include "signatures/modification_detector.h"

#include "core/parsing/xml_parser.h"
#include "document/document_base.h"
#include "filters/security/security_handler.h"
#include "navigation/metadata/xmp.h"
#include "richtext/dom_factory.h"

namespace {

/// What each save may set anew.
constexpr TPdfXmpName kRefreshed[] = {{kPdfXmpBasicNamespace, "ModifyDate"},
                                      {kPdfXmpBasicNamespace, "MetadataDate"},
                                      {kPdfXmpBasicNamespace, "CreatorTool"},
                                      {kPdfXmpPdfNamespace, "Producer"},
                                      {"http://ns.adobe.com/xap/1.0/mm/", "InstanceID"}};

/// The packet of a stream written out again without what saves refresh; empty when it is no packet.
TPdfError ReadPacket(CPdfDocumentBase& document, CPdfObjectIdentifier id, CPdfAsciiStringBuffer& packet)
{
    CPdfAutoReleasePtr<CPdfSecurityHandler> handler;
    const bool encrypted = Failed(document.GetSecurityHandler(handler)) || handler->EncryptMetaData();
    using TEncryption = CPdfIndirectObject::TEncryption;
    CPdfDOMFactory<CPdfDummyDOMElementExtension> factory;
    const TPdfError parsed =
        CPdfXmlParser::Parse(document, id, encrypted ? TEncryption::Decrypted : TEncryption::AsStored, factory);
    PDF_TRY(OnlyFatal(parsed));
    CPdfXmpElementPtr root = factory.GetRoot();
    CPdfXmpElement* rdf = Succeeded(parsed) && root ? PdfXmpFindRdf(*root) : nullptr;
    if (!rdf)
        return TPdfError::None;
    for (const TPdfXmpName& name : kRefreshed)
        PDF_TRY(OnlyFatal(PdfXmpRemoveProperty(*rdf, name)));
    return PdfXmpSerializeElement(*root, 0, packet);
}

}  // namespace

TPdfError CPdfModificationDetector::CompareMetadata(const CPdfObject* older, const CPdfObject* newer)
{
    PDF_TRY(CompareValues(older, newer, TMode::Plain));
    const CPdfObjectIdentifier olderId = ReferenceOf(older);
    const CPdfObjectIdentifier newerId = ReferenceOf(newer);
    if (!HasPendingChange() || olderId.number == 0 || newerId.number == 0)
        return TPdfError::None;
    CPdfAsciiStringBuffer before;
    CPdfAsciiStringBuffer after;
    PDF_TRY(ReadPacket(Older(), olderId, before));
    PDF_TRY(ReadPacket(Newer(), newerId, after));
    if (!before.IsEmpty() && before == after.View())
        m_results.RemoveLast();
    return TPdfError::None;
}
