/*
 * Feeds an embedded CMap stream to a parser as its data arrives, and loads predefined CMaps by
 * name from the environment.
 */
#include "fonts/cmap/cmap_stream.h"

#include "core/environment/document_environment.h"
#include "document/document_base.h"

TPdfError CPdfCMapStream::Load(CPdfDocumentBase& document, CPdfObjectIdentifier id, CPdfGenericCMap& map)
{
    // The stream object lasts only for this call; what it has read stays in the map.
    CPdfCMapStream stream(document, map);
    return document.LoadObject(id, stream);
}

void CPdfCMapStream::OnStreamBegin(CPdfParser& parser)
{
    // A new parser for each stream, made before any data comes, as OnStreamData uses it unchecked.
    m_parser.emplace(m_map, Document()->Environment());
    CPdfIndirectObjectWithData::OnStreamBegin(parser);
}

TPdfError CPdfCMapStream::OnStreamData(TPdfBytes data, bool final)
{
    PDF_TRY(m_parser->AddData(data));
    return final ? m_parser->Flush() : TPdfError::None;
}

TPdfError PdfLoadPredefinedCMap(CPdfDocumentBase& document, std::string_view name, CPdfGenericCMap::TKind kind,
                                CPdfAutoReleasePtr<CPdfGenericCMap>& result)
{
    if (!document.Environment())
        return TPdfError::Unsupported;
    // Filled apart from the result, which therefore keeps its old value after an error.
    CPdfAutoReleasePtr<CPdfGenericCMap> cmap;
    PDF_TRY(PdfCreate(cmap, kind));
    PDF_TRY(document.Environment()->LoadSystemCMap(name, *cmap));
    result = std::move(cmap);
    return TPdfError::None;
}

TPdfError PdfLoadCollectionUnicodeCMap(CPdfDocumentBase& document, std::string_view collection,
                                       CPdfAutoReleasePtr<CPdfGenericCMap>& result)
{
    CPdfAsciiStringBuffer name;
    PDF_TRY(name.Append(collection));
    // A collection named X-Y has its Unicode map under the name X-Y-UCS2.
    PDF_TRY(name.Append("-UCS2"));
    return PdfLoadPredefinedCMap(document, name, CPdfGenericCMap::TKind::Unicode, result);
}
