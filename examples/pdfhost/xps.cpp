#include "commands.h"
#include "xps_package.h"

#include <sstream>

void ExportXps(const Source& source, const XpsOptions& options)
{
    const Workspace workspace(Workspace::Access::Read);
    const auto document = workspace.Open(source);
    const int first = options.firstPage, last = LastPage(*document, first, options.lastPage);

    const auto package = std::make_shared<XpsPackage>();
    PDF::XpfPageEncoder encoder;
    encoder.SetResources(package);
    const PDF::Progress progress = workspace.ProgressLine("Exporting");
    for (int number = first; number <= last; ++number) {
        progress(float(number - first) / float(last - first + 1));
        std::ostringstream markup;
        PDF::XmlStreamWriter writer(markup);
        encoder.Encode(*PDF::Page::Open(document, document->GetPageId(number - 1)), std::nullopt, writer,
                       workspace.Interrupted());
        package->AddPage(markup.str());
    }
    package->Save(options.target);
}
