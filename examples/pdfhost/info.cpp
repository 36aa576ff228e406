/*
 * Prints a plain-text report on one document to standard output: version, encryption, permissions,
 * metadata, pages and bookmarks, in that order. Info opens the document through a Workspace with
 * read access and hands it, or the part needed, to one printing function per section. They share
 * std::cout, and Line gives most of them an aligned label. A failed write stays recorded in the
 * stream, so a single check at the end covers the whole report.
 */
#include "commands.h"

#include <algorithm>
#include <iomanip>
#include <iostream>

namespace {

// setw holds for the next output alone, so the colon is joined to the label first and both are
// padded as one string: "Pages: " gets 7 more spaces, while a label beyond 14 characters is
// printed whole.
std::ostream& Line(const std::string& label)
{
    return std::cout << std::left << std::setw(14) << label + ": ";
}

void PrintEncryption(const std::shared_ptr<PDF::Document>& document)
{
    const auto handler = PDF::SecurityHandler::Load(document);
    // Relies on the order of the CryptMethod enumerators: AESV2 and whatever follows it count as
    // AES.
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

void PrintMetadata(const PDF::DocumentInfo& info)
{
    const std::pair<const char*, std::optional<std::u16string>> properties[] = {
        {"Title", info.GetTitle()},
        {"Subject", info.GetSubject()},
        {"Authors", PDF::DocumentInfo::SerializePhrases(info.Authors())},
        {"Keywords", PDF::DocumentInfo::SerializePhrases(info.Keywords())},
        {"Creator", info.Creator()},
        {"Producer", info.Producer()},
        {"Created", info.CreationDate()},
        {"Modified", info.ModificationDate()},
    };
    for (const auto& [label, text] : properties) {
        // An absent property and an empty one are both left out, so this section may print
        // nothing.
        if (text && !text->empty())
            Line(label) << Printable(*text) << '\n';
    }
}

/// Such as " (page 3)"; empty for a bookmark that leads to no page of the document.
std::string Target(const PDF::Outline::Item& item)
{
    // The cast gives null for a missing action as well as for one of another kind; both end as an
    // empty string.
    const auto goTo = std::dynamic_pointer_cast<PDF::ActionGoTo>(item.Action());
    try {
        return goTo ? " (page " + std::to_string(goTo->Destination()->GetPage(item.Outline()->Document()) + 1L) + ")"
                    : "";
    } catch (const PDF::Error&) {
        return "";
    }
}

/// In document order, on a stack of its own: the outline may be as deep as its file makes it.
void PrintBookmarks(const PDF::Outline& outline)
{
    using Items = PDF::Outline::Items;
    std::vector<std::pair<Items::const_iterator, Items::const_iterator>> levels{{outline.begin(), outline.end()}};
    while (!levels.empty()) {
        // Both names refer into `levels`, so they must not be used once emplace_back has run.
        // `item` stays valid, as it refers to the outline's own object, and `next` has by then
        // moved on to the sibling.
        auto& [next, end] = levels.back();
        if (next == end) {
            levels.pop_back();
            continue;
        }
        const PDF::Outline::Item& item = **next++;
        // The height of the stack is the depth: 2 spaces for a top-level bookmark, 4 for its
        // child.
        std::cout << std::string(2 * levels.size(), ' ') << Printable(item.Text()) << Target(item) << '\n';
        // A bookmark without children pushes an empty range, which the next turn pops.
        levels.emplace_back(item.begin(), item.end());
    }
}

void PrintPages(const std::shared_ptr<PDF::Document>& document, const std::stop_token& interrupted)
{
    Line("Pages") << document->PageCount() << '\n';
    for (int index = 0; index < document->PageCount(); ++index) {
        if (interrupted.stop_requested())
            throw PDF::OperationCanceled();
        const auto page = PDF::Page::Open(document, document->GetPageId(index));
        const size_t annotations = page->AnnotationCount();
        Line("  Page " + std::to_string(index + 1)) << page->ContentWidth() << " x " << page->ContentHeight() << " pt";
        if (annotations > 0)
            std::cout << ", " << annotations << (annotations == 1 ? " annotation" : " annotations");
        std::cout << '\n';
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
    PrintMetadata(*document->DocumentInfo());
    PrintPages(document, workspace.Interrupted());
    if (document->Outline()->ChildCount() > 0)
        std::cout << "Outline:\n";
    PrintBookmarks(*document->Outline());
    if (!std::cout.flush())
        throw std::runtime_error("cannot write to standard output");
}
