#include "commands.h"

#include <iostream>
#include <set>

namespace {

constexpr int32_t kEveryRight = -4;
constexpr int32_t kKeyBits = 256;
/// The bits of P that grant a right.
constexpr int32_t kRightBits = 0xF3C;

/// Under a new password the document keeps the rights and the clear metadata of the one it had.
std::shared_ptr<PDF::SecurityHandler> NewPassword(const std::shared_ptr<PDF::Document>& document,
                                                  const std::string& password)
{
    const auto present = std::dynamic_pointer_cast<PDF::StandardSecurityHandler>(PDF::SecurityHandler::Load(document));
    return PDF::StandardSecurityHandler::Create(
        document, PDF::FromUtf8(password), {}, present ? present->PdfPermissions() : kEveryRight,
        present ? present->EncryptMetaData() : true, PDF::CryptMethod::AESV3, kKeyBits);
}

/// Whether the document's encryption withholds a right that its owner's password would grant.
bool RestrictsAnything(const std::shared_ptr<PDF::Document>& document)
{
    const auto present = std::dynamic_pointer_cast<PDF::StandardSecurityHandler>(PDF::SecurityHandler::Load(document));
    return present && (present->PdfPermissions() & kRightBits) != kRightBits;
}

void RequireRights(const std::shared_ptr<PDF::Document>& document, const SaveOptions& options)
{
    if (options.rotation % 360 != 0)
        RequirePermission(document, PDF::Permissions::Assemble);
    if (options.rewriteContent || options.flatten)
        RequirePermission(document, PDF::Permissions::GeneralModify);
    // Under a new password the document keeps its rights: only where it withholds some, would the new password,
    // which is the owner's too, lift them.
    if (options.newPassword && RestrictsAnything(document))
        RequirePermission(document, PDF::Permissions::SecurityChange);
}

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
    RequireRights(document, options);
    if ((options.newPassword || options.optimize) && document->IsSigned())
        std::cerr << "pdfhost: " << source.path
                  << ": warning: this save rewrites a signed document, and its signatures will no longer hold\n";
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
        document->SaveAsync(options.target, NewPassword(document, *options.newPassword), interrupted, progress).Get();
    } else if (options.optimize) {
        const PDF::CompressionOptions compression{.MaxImageDPI = options.maxDpi};
        document->SaveOptimizedCopyAsync(options.target, false, compression, interrupted, progress).Get();
    } else {
        document->SaveCopyAsync(options.target, interrupted, progress).Get();
    }
}
