#include "commands.h"
#include "xps_package.h"

void ExportXps(const Source& source, const XpsOptions& options)
{
    const Workspace workspace(Workspace::Access::Read);
    const auto document = workspace.Open(source);
    const int first = options.firstPage, last = LastPage(*document, first, options.lastPage);

    // A font that the document does not embed goes into the package as the face that the library draws it with.
    const std::shared_ptr<PDF::Environment> environment = document->Environment()->Environment();
    const auto package =
        std::make_shared<XpsPackage>(options.target, [environment](const PDF::FontDescriptor& descriptor,
                                                                   std::optional<std::string_view> collection) {
            std::int32_t weight = 0;
            bool italic = false;
            double stretch = 0;
            const auto name = collection ? std::optional(PDF::FromUtf8(*collection)) : std::nullopt;
            return environment->GetFont(descriptor, name, 0, nullptr, weight, italic, stretch);
        });
    PDF::XpfPageEncoder encoder;
    encoder.SetResources(package);
    // The layers that a viewer hides now stay out of the package, as they stay off the screen.
    const std::shared_ptr<PDF::OptionalContent> layers = document->OptionalContent();
    const auto hidden = layers ? std::optional(layers->GetHiddenGroups()) : std::nullopt;
    const PDF::Progress progress = workspace.ProgressLine("Exporting");
    for (int number = first; number <= last; ++number) {
        progress(float(number - first) / float(last - first + 1));
        // Only what markup cannot show is drawn, in tiles, and the encoder refuses a page with more of it than it
        // draws in reasonable time.
        const auto page = PDF::Page::Open(document, document->GetPageId(number - 1));
        PDF::XmlStreamWriter writer(package->PageMarkup());
        encoder.Encode(*page, hidden, writer, workspace.Interrupted());
        if (workspace.Interrupted().stop_requested())
            throw PDF::OperationCanceled();
        package->AddPage();
    }
    package->Close();
}
