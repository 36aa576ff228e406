#include "commands.h"

#include <pdf/page_rich_text.h>

#include <iostream>

namespace {

/// What search, selection and editing reach: the layout's paragraphs, each on a line of its own.
std::u16string LayoutText(PDF::Page& page)
{
    const auto text = page.GetText(true);
    return text ? text->Extract(0, text->ContentLength()) : std::u16string();
}

}  // namespace

/// The text of each page in UTF-8, and a form feed after each page. As drawn, it is in reading order, with that of
/// the annotations shown.
void PrintText(const Source& source, const PageOptions& options, TextSource from)
{
    ForEachPage(source, options, [from](int, const std::shared_ptr<PDF::Page>& page) {
        if (const std::u16string text = from == TextSource::Layout ? LayoutText(*page) : page->ExtractText();
            !text.empty())
            std::cout << PDF::ToUtf8(text) << '\n';
        std::cout << '\f';
    });
}
