/*
 * Recognises the text on a range of pages and writes the result to the target as a copy. Both
 * operations are asynchronous, but each is waited for, so saving starts only after recognition has
 * ended.
 */
#include "commands.h"

#include <vector>

void RecognizeText(const Source& source, const OcrOptions& options)
{
    const Workspace workspace(Workspace::Access::Edit);
    const auto document = workspace.Open(source);
    RequirePermission(document, PDF::Permissions::GeneralModify);
    const int first = options.firstPage, last = LastPage(*document, first, options.lastPage);

    std::vector<PDF::ObjectId> pages;
    // GetPageId counts from 0: pages 2 to 4 become indexes 1 to 3.
    for (int number = first; number <= last; ++number)
        pages.push_back(document->GetPageId(number - 1));
    const std::u16string languages[] = {u"eng"};
    document->RecognizeTextAsync(languages, pages, workspace.Interrupted(), workspace.ProgressLine("Recognising"))
        .Get();
    document->SaveCopyAsync(options.target, workspace.Interrupted(), workspace.ProgressLine("Saving")).Get();
}
