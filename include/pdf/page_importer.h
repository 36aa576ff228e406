#pragma once

#include "pdf/base.h"

#include <stop_token>

class CPdfPageImporter;

namespace PDF {

class Document;

/// Copies pages into a document. What several pages of one importer share, such as a font, is copied once.
class PDF_API PageImporter : public Object {
public:
    /// Within one document `forceDuplicate` asks for copies; without it the same page is listed a second time.
    PageImporter(const std::shared_ptr<Document>& dstDocument, const std::shared_ptr<Document>& srcDocument,
                 bool forceDuplicate);
    ~PageImporter();
    void Dispose() noexcept;

    /// The page appears at Commit. Positions count the pages that the destination has now, and of two pages imported
    /// at one position the later comes first. Throws OperationCanceled, with no page imported, when it is cancelled.
    /// Throws InUse, and imports nothing, while a script event of the destination such as its open action has not
    /// ended.
    void ImportPage(std::int32_t dstIndex, std::int32_t srcIndex, bool extendEndingPageLabelsRange,
                    std::stop_token cancellationToken = {});

    /// Pushes a state on the destination; InUse while a script event of it has not ended.
    void Commit();

private:
    std::shared_ptr<Document> mDstDocument;
    std::shared_ptr<Document> mSrcDocument;
    std::unique_ptr<CPdfPageImporter> m_pPageImporter;
};

}  // namespace PDF
