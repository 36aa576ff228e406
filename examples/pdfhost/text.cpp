#include "commands.h"

#include <iostream>

/// The text of each page in reading order, in UTF-8, and a form feed after each page.
void PrintText(const Source& source, const PageOptions& options)
{
    const Workspace workspace(Workspace::Access::Read);
    const auto document = workspace.Open(source);
    const int last = std::min(options.lastPage, document->PageCount());
    for (int number = options.firstPage; number <= last; ++number) {
        if (workspace.Interrupted().stop_requested())
            throw PDF::OperationCanceled();
        const auto page = PDF::Page::Open(document, document->GetPageId(number - 1));
        if (const auto text = page->GetText(true); text && text->ContentLength() > 0)
            std::cout << PDF::ToUtf8(text->Extract(0, text->ContentLength())) << '\n';
        std::cout << '\f';
    }
    if (!std::cout.flush())
        throw std::runtime_error("cannot write to standard output");
}
