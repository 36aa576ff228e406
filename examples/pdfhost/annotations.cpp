#include "commands.h"

#include <iostream>

/// One line each: the page number, the subtype, the rectangle and the contents, separated by tabs.
void ListAnnotations(const Source& source, const PageOptions& options)
{
    const Workspace workspace(Workspace::Access::Read);
    const auto document = workspace.Open(source);
    const int last = std::min(options.lastPage, document->PageCount());
    for (int number = options.firstPage; number <= last; ++number) {
        if (workspace.Interrupted().stop_requested())
            throw PDF::OperationCanceled();
        const auto page = PDF::Page::Open(document, document->GetPageId(number - 1));
        for (const auto& annotation : page->Annotations()) {
            const std::string subtype = annotation->SubtypeName();
            const PDF::Rect r = annotation->Rect();
            std::cout << number << '\t' << (subtype.empty() ? "Unknown" : subtype) << '\t' << r.Left() << ' '
                      << r.Bottom() << ' ' << r.Right() << ' ' << r.Top() << '\t'
                      << Printable(annotation->Contents().value_or(u"")) << '\n';
        }
    }
    if (!std::cout.flush())
        throw std::runtime_error("cannot write to standard output");
}
