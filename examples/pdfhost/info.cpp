#include "commands.h"

#include <iomanip>
#include <iostream>

namespace {

std::ostream& Line(const std::string& label)
{
    return std::cout << std::left << std::setw(14) << label + ": ";
}

void PrintEncryption(const std::shared_ptr<PDF::Document>& document)
{
    const auto handler = PDF::SecurityHandler::Load(document);
    const bool isAes = handler->CryptMethod() >= PDF::CryptMethod::AESV2;
    if (std::dynamic_pointer_cast<PDF::StandardSecurityHandler>(handler))
        Line("Encryption") << (isAes ? "AES, " : "RC4, ") << handler->KeyLengthInBits() << " bits\n";
    else
        Line("Encryption") << "none\n";
}

void PrintPermissions(PDF::Permissions granted)
{
    using enum PDF::Permissions;
    const std::pair<PDF::Permissions, const char*> rights[] = {
        {PrintHighQuality, "print"},     {Extract, "copy"},    {GeneralModify, "modify"},
        {AnnotationsCreate, "annotate"}, {FormFillIn, "fill"}, {Assemble, "assemble"},
    };
    Line("Permissions");
    for (const auto& [right, name] : rights)
        std::cout << name << (HasFlag(granted, right) ? ":yes " : ":no ");
    std::cout << '\n';
}

void PrintPages(const std::shared_ptr<PDF::Document>& document, const std::stop_token& interrupted)
{
    Line("Pages") << document->PageCount() << '\n';
    for (int index = 0; index < document->PageCount(); ++index) {
        if (interrupted.stop_requested())
            throw PDF::OperationCanceled();
        const auto page = PDF::Page::Open(document, document->GetPageId(index));
        Line("  Page " + std::to_string(index + 1))
            << page->ContentWidth() << " x " << page->ContentHeight() << " pt\n";
    }
}

}  // namespace

void Info(const Source& source)
{
    const Workspace workspace(Workspace::Access::Read);
    const auto document = workspace.Open(source);
    Line("Version") << PDF::ToUtf8(document->Version()) << '\n';
    PrintEncryption(document);
    PrintPermissions(document->Permissions());
    PrintPages(document, workspace.Interrupted());
    if (!std::cout.flush())
        throw std::runtime_error("cannot write to standard output");
}
