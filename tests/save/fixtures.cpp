/*
 * Builds the inputs for the save tests and reads back their results. PDF snippets are parsed
 * through an in-memory file, and objects of a document are turned into text for comparison. The
 * helpers that ask an outside program about PDF bytes first write them to a file in a temporary
 * directory.
 */
#include "save/fixtures.h"

#include "core/files/file_mem.h"
#include "core/objects/indirect_object.h"

CPdfAutoReleasePtr<CRecoveringEnvironment> RecoveringEnvironment(std::string_view pdf)
{
    const auto environment = PdfMake<CRecoveringEnvironment>();
    environment->platformOwned = true;
    WriteFile(environment->SourcePath(), pdf);
    return environment;
}

CPdfObjectPtr Parsed(std::string_view source)
{
    CPdfFilePtr file;
    CPdfIndirectObject object(nullptr);
    // The snippet is wrapped as object 1, so (x) is parsed as "1 0 obj (x) endobj".
    REQUIRE_OK(CPdfFileMem::Create(AsBytes("1 0 obj " + std::string(source) + " endobj"), file));
    REQUIRE_OK(file->Parse(object));
    return object.DetachObject();
}

CPdfDictionaryPtr ParsedDictionary(std::string_view source)
{
    // The parsed object is a temporary, so the dictionary takes a reference of its own before that
    // goes away.
    return PdfRetain(Parsed(source)->Dictionary());
}

std::string ObjectText(CPdfDocumentBase& document, int number)
{
    CPdfIndirectObject object(&document);
    const TPdfError error = document.LoadObject(Id(number), object);
    // An absent object is an answer to compare; any other error fails the test.
    if (error == TPdfError::NotFound)
        return "missing";
    REQUIRE_OK(error);
    CPdfAsciiStringBuffer text;
    REQUIRE_OK(object.Object() ? object.Object()->Format(text) : text.Set("null"));
    return std::string(text);
}

CPdfBuilder TitledPage(std::string_view text)
{
    CPdfBuilder builder;
    builder.AddTextPage(text);
    builder.AddTrailerEntries("/Info " + Ref(builder.Add("<< /Title (The title) >>")));
    return builder;
}

std::string SavedWhole(CPdfDocument& document, TPdfSaveOptions options)
{
    CPdfSecurityHandlerPtr handler;
    REQUIRE_OK(CPdfSecurityHandler::Create(document, handler));
    options.securityHandler = handler;
    return SavedBytes(document, options);
}

std::string Inspect(std::string_view pdf, std::vector<std::string> command)
{
    const CTempDir dir;
    // Only an argument that equals FILE as a whole is replaced, not one that contains it.
    std::ranges::replace(command, std::string("FILE"), dir.Write("file.pdf", pdf));
    return CommandOutput(command);
}

std::string Complaints(std::string_view pdf, const std::string& password)
{
    const CTempDir dir;
    return QpdfComplaints(dir.Write("file.pdf", pdf), password);
}

std::string Rewritten(std::string_view pdf, std::vector<std::string> qpdfOptions)
{
    // The "-" sends qpdf's result to standard output, where CommandOutput picks it up.
    qpdfOptions.insert(qpdfOptions.begin(), {"qpdf", "FILE", "-", "--allow-weak-crypto"});
    return Inspect(pdf, qpdfOptions);
}

std::string ShownObject(std::string_view pdf, int number, const std::string& password)
{
    return Inspect(pdf, {"qpdf", "--password=" + password, "--show-object=" + std::to_string(number), "FILE"});
}

std::string StoredData(std::string_view pdf, int number)
{
    return Inspect(pdf, {"qpdf", "--show-object=" + std::to_string(number), "--raw-stream-data", "FILE"});
}
