#pragma once

#include "api/platform/file_uri.h"
#include "fonts/system_font_locator.h"

#include <string>

/// A host's answer to the question for a font.
struct TPdfFontLocation {
    /// A file URI with a percent-encoded path and, for a face of a collection, the fragment "#n".
    std::string uri;

    // For a variable font.
    int32_t weight = 400;
    bool italic = false;
    double stretch = 100;
};

/// Opens a font file on this machine.
class CPdfWindowsFontLocator final : public CPdfSystemFontLocator {
public:
    static TPdfError Create(TPdfFontLocation location, CPdfAutoReleasePtr<CPdfSystemFontLocator>& result);

    explicit CPdfWindowsFontLocator(std::string uri) : m_uri(std::move(uri)) {}

    TPdfError LoadFontForEmbedding(CPdfEmbeddedFont& result) const override;
    TPdfError GetFontIdentifier(CPdfAsciiStringBuffer& result) const override { return result.Set(m_uri); }
    TPdfError LoadFont(FT_LibraryRec_* library, CPdfAutoReleasePtr<CPdfFTFace>& result) const override;

private:
    /// NotFound unless the URI names a local file.
    TPdfError GetLocalPath(CPdfAsciiStringBuffer& path) const;
    int32_t FaceIndex() const;

    std::string m_uri;
};
