#pragma once

#include "core/streams/stream.h"
#include "fonts/cmap/cmap_parser.h"

/// Runs the program of a CMap stream into a CMap. The entries of the stream's dictionary are not consulted.
class CPdfCMapStream final : public CPdfIndirectObjectWithData {
public:
    /// On failure the CMap keeps what was read before it.
    static TPdfError Load(CPdfDocumentBase& document, CPdfObjectIdentifier id, CPdfGenericCMap& map);

private:
    CPdfCMapStream(CPdfDocumentBase& document, CPdfGenericCMap& map) : CPdfIndirectObjectWithData(&document), m_map(map)
    {}

    void OnStreamBegin(CPdfParser& parser) override;
    TPdfError OnStreamData(TPdfBytes data, bool final) override;
    bool ShouldProvideImageDataIfAvailable() const override { return false; }

    CPdfGenericCMap& m_map;
    std::optional<CPdfCMapParser> m_parser;
};

/// Asks the document's environment for a predefined CMap. Unsupported when there is no environment.
TPdfError PdfLoadPredefinedCMap(CPdfDocumentBase& document, std::string_view name, CPdfGenericCMap::TKind kind,
                                CPdfAutoReleasePtr<CPdfGenericCMap>& result);

/// The same for the map from the CIDs of a character collection, such as "Adobe-Japan1", to Unicode.
TPdfError PdfLoadCollectionUnicodeCMap(CPdfDocumentBase& document, std::string_view collection,
                                       CPdfAutoReleasePtr<CPdfGenericCMap>& result);
