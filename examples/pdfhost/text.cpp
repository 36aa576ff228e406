#include "commands.h"

#include <iostream>

/// The text of each page in reading order, in UTF-8, and a form feed after each page.
void PrintText(const Source& source, const PageOptions& options)
{
    ForEachPage(source, options, [](int, const std::shared_ptr<PDF::Page>& page) {
        if (const auto text = page->GetText(true); text && text->ContentLength() > 0)
            std::cout << PDF::ToUtf8(text->Extract(0, text->ContentLength())) << '\n';
        std::cout << '\f';
    });
}
