#include "commands.h"

#include <iostream>

/// One line each: the page number, the subtype, the rectangle and the contents, separated by tabs.
void ListAnnotations(const Source& source, const PageOptions& options)
{
    ForEachPage(source, options, [](int number, const std::shared_ptr<PDF::Page>& page) {
        for (const auto& annotation : page->Annotations()) {
            const std::string subtype = annotation->SubtypeName();
            const PDF::Rect r = annotation->Rect();
            std::cout << number << '\t' << (subtype.empty() ? "Unknown" : subtype) << '\t' << r.Left() << ' '
                      << r.Bottom() << ' ' << r.Right() << ' ' << r.Top() << '\t'
                      << Printable(annotation->Contents().value_or(u"")) << '\n';
        }
    });
}
