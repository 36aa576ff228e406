/*
 * Opens a document for reading and passes the pages of a range to a callback in ascending order,
 * each with its number counted from 1.
 */
#include "commands.h"

#include <iostream>

void ForEachPage(const Source& source, const PageOptions& options,
                 const std::function<void(int, const std::shared_ptr<PDF::Page>&)>& visit)
{
    const Workspace workspace(Workspace::Access::Read);
    const auto document = workspace.Open(source);
    // Pages 3-9 of a 5-page document visit 3 to 5; 8-9 visit none.
    const int last = std::min(options.lastPage, document->PageCount());
    for (int number = options.firstPage; number <= last; ++number) {
        if (workspace.Interrupted().stop_requested())
            throw PDF::OperationCanceled();
        visit(number, PDF::Page::Open(document, document->GetPageId(number - 1)));
    }
    if (!std::cout.flush())
        throw std::runtime_error("cannot write to standard output");
}
