#include "commands.h"

#include <set>

namespace {

constexpr int32_t kEveryRight = -4;
constexpr int32_t kKeyBits = 256;

void RotatePages(const std::shared_ptr<PDF::Document>& document, int degrees, const std::stop_token& interrupted)
{
    std::set<PDF::ObjectId> turned;  // A page tree may list one page twice.
    for (int index = 0; index < document->PageCount() && !interrupted.stop_requested(); ++index) {
        if (const PDF::ObjectId id = document->GetPageId(index); turned.insert(id).second) {
            const auto page = PDF::Page::Open(document, id);
            page->Rotate(degrees);
            page->Serialize();
        }
    }
}

/// Loads each page's content as the editable model and writes it anew, page by page.
void RewriteContents(const std::shared_ptr<PDF::Document>& document, const std::stop_token& interrupted)
{
    std::set<PDF::ObjectId> written;
    for (int index = 0; index < document->PageCount() && !interrupted.stop_requested(); ++index) {
        if (const PDF::ObjectId id = document->GetPageId(index); written.insert(id).second) {
            const auto page = PDF::Page::Open(document, id);
            const auto layout = page->GetLayout(true);
            if (!layout)
                throw PDF::Error(PDF::ErrorCode::Unexpected);  // An earlier load of the page failed.
            layout->UpdatePageContents();
            page->Serialize();
        }
    }
}

}  // namespace

void Save(const Source& source, const SaveOptions& options)
{
    const Workspace workspace(Workspace::Access::Edit);
    const auto document = workspace.Open(source);
    const std::stop_token interrupted = workspace.Interrupted();
    const PDF::Progress progress = workspace.ProgressLine("Saving");
    if (options.rotation != 0)
        RotatePages(document, options.rotation, interrupted);
    if (options.rewriteContent)
        RewriteContents(document, interrupted);
    if (options.flatten)
        document->EmbedAnnotations({}, false, interrupted);

    if (options.newPassword) {
        if (options.optimize)
            document->SaveOptimizedAsync(workspace.CacheDir() / "optimized.pdf", interrupted, progress).Get();
        const auto handler = PDF::StandardSecurityHandler::Create(document, PDF::FromUtf8(*options.newPassword), {},
                                                                  kEveryRight, true, PDF::CryptMethod::AESV3, kKeyBits);
        document->SaveAsync(options.target, handler, interrupted, progress).Get();
    } else if (options.optimize) {
        const PDF::CompressionOptions compression{.MaxImageDPI = options.maxDpi};
        document->SaveOptimizedCopyAsync(options.target, false, compression, interrupted, progress).Get();
    } else {
        document->SaveCopyAsync(options.target, interrupted, progress).Get();
    }
}
