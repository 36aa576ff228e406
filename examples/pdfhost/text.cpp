#include "commands.h"

#include <iostream>

/// The text of each page in reading order, with that of the annotations shown, in UTF-8, and a form feed after each
/// page.
void PrintText(const Source& source, const PageOptions& options)
{
    ForEachPage(source, options, [](int, const std::shared_ptr<PDF::Page>& page) {
        if (const std::u16string text = page->ExtractText(); !text.empty())
            std::cout << PDF::ToUtf8(text) << '\n';
        std::cout << '\f';
    });
}
