#include "commands.h"

#include <pdf/page_layout.h>
#include <pdf/variable_text_block.h>

#include <iostream>
#include <stdexcept>

namespace {

/// The text block under the element with the most characters, the first of them in drawing order on a tie.
std::shared_ptr<PDF::VariableTextBlock> LongestTextBlock(const std::shared_ptr<PDF::LayoutElement>& element)
{
    if (auto text = std::dynamic_pointer_cast<PDF::VariableTextBlock>(element))
        return text;
    std::shared_ptr<PDF::VariableTextBlock> longest;
    for (int32_t i = 0; i < element->ChildrenCount(); ++i) {
        const auto found = LongestTextBlock(element->Child(i));
        if (found && (!longest || found->ContentLength() > longest->ContentLength()))
            longest = found;
    }
    return longest;
}

}  // namespace

/// Types the text at the start of the page's longest text block, or deletes that block and prints its text, as one
/// step of the page's editable layout, then saves incrementally.
void Edit(const Source& source, const EditOptions& options)
{
    const Workspace workspace(Workspace::Access::Edit);
    const auto document = workspace.Open(source);
    RequirePermission(document, PDF::Permissions::GeneralModify);
    if (options.page < 1 || options.page > document->PageCount())
        throw std::out_of_range("the document has no page " + std::to_string(options.page));
    const auto page = PDF::Page::Open(document, document->GetPageId(options.page - 1));
    const auto layout = page->GetLayout(true);
    if (!layout)
        throw PDF::Error(PDF::ErrorCode::Unexpected);  // An earlier load of the page failed.
    const auto block = LongestTextBlock(layout);
    if (!block || block->ContentLength() == 0)
        throw std::invalid_argument("the page has no text block that its layout can edit");

    if (options.typed) {
        block->Replace(0, 0, PDF::FromUtf8(*options.typed));
    } else {
        std::cout << Printable(block->Extract(0, block->ContentLength())) << '\n';
        layout->Delete(block);
    }
    layout->SaveChanges();
    document->SaveCopyAsync(options.target, workspace.Interrupted(), workspace.ProgressLine("Saving")).Get();
}
