#pragma once

// PDF files whose AcroForm carries XFA packets, made for the model tests, and the root loaded from them.

#include "support/pdf_builder.h"
#include "support/test_document.h"
#include "xfa/model/xfa.h"
#include "xfa/script/object_map.h"

#include <string>
#include <utility>
#include <vector>

namespace xfa::testing {

using TPackets = std::vector<std::pair<std::string, std::string>>;

/// A file whose XFA array holds the packets in the order given, each a stream of its own.
inline std::string XfaFile(const TPackets& packets)
{
    CPdfBuilder pdf;
    std::string array;
    for (const auto& [name, xml] : packets)
        array += "(" + name + ") " + Ref(pdf.AddStream("", xml)) + " ";
    pdf.AddCatalogEntries("/AcroForm << /Fields [] /XFA [" + array + "] >>");
    pdf.AddPage("");
    return pdf.Build();
}

/// Counts what the root tells the host, and writes each request of the host object as a line of text.
struct TCallback final : ICallback {
    TPdfError CannotSaveWritable() override
    {
        ++cannotSave;
        return TPdfError::None;
    }
    TPdfError EvaluateJS(std::string_view script, Value&) override
    {
        scripts.push_back(std::string(script));
        return TPdfError::None;
    }
    TPdfError RegisterObject(Object* object, int32_t& id) override
    {
        id = -1;
        return object ? objects.Add(*object, id) : TPdfError::InvalidArgument;
    }
    TPdfError ValidationMessage(TCheckTestType check, TFailType fail, CPdfFormField*,
                                const std::string_view* text) override
    {
        messages.push_back(std::to_string(int(check)) + std::to_string(int(fail)) + (text ? std::string(*text) : ""));
        return TPdfError::None;
    }
    TPdfError MessageBox(std::string_view message, const std::string_view* title, int32_t icon, int32_t buttons,
                         int32_t& answer) override
    {
        answer = messageAnswer;
        return Request("messageBox " + std::string(message) + "|" + (title ? std::string(*title) : "<none>") + "|" +
                       std::to_string(icon) + "|" + std::to_string(buttons));
    }
    TPdfError Beep(int32_t type) override { return Request("beep " + std::to_string(type)); }
    TPdfError GotoURL(std::string_view url) override { return Request("gotoURL " + std::string(url)); }
    uint64_t CurrentPage() const override { return currentPage; }
    TPdfError SetCurrentPage(uint64_t page) override { return Request("setCurrentPage " + std::to_string(page)); }
    TPdfError ResetData() override { return Request("resetData"); }
    TPdfError Print(const TPrintSettings& p) override
    {
        const auto flag = [](bool on) { return on ? "1" : "0"; };
        return Request(std::string("print ") + flag(p.showDialog) + " " + std::to_string(p.firstPage) + " " +
                       std::to_string(p.lastPage) + " " + flag(p.cancelDialog) + flag(p.fitPage) + flag(p.asImage) +
                       flag(p.reverse) + flag(p.annotations));
    }
    TPdfError ConsoleWrite(std::string_view text) override { return Request("console " + std::string(text)); }
    TPdfError Request(std::string line)
    {
        requests.push_back(std::move(line));
        return TPdfError::None;
    }

    ObjectMap objects;
    int cannotSave = 0;
    int32_t messageAnswer = 4;
    uint64_t currentPage = 0;
    std::vector<std::string> requests;  ///< What the host object asked for, in order.
    std::vector<std::string> scripts;   ///< The JavaScript texts run.
    std::vector<std::string> messages;  ///< Check type, fail type and text of each failed validation.
};

struct TLoadedForm {
    CPdfDocumentPtr document;
    TCallback callback;
    CPdfAutoReleasePtr<Xfa> root;
    TPdfError error = TPdfError::None;

    explicit TLoadedForm(const TPackets& packets, bool editable = false)
        : document(editable ? OpenEditableDocument(XfaFile(packets)) : OpenDocument(XfaFile(packets))),
          error(Xfa::Create(*document, &callback, root))
    {}

    /// The first node of the expression from the root, null when none.
    Tree* Resolve(std::string_view expression) const { return root ? root->ResolveNode(expression) : nullptr; }
};

/// The tree as "label(child child)", each node labelled by the function, for comparing whole trees at once.
template <typename Label>
std::string Shape(const Tree& tree, const Label& label)
{
    std::string shape = label(tree);
    if (tree.Nodes().Length() == 0)
        return shape;
    shape += "(";
    for (const auto& child : tree.Nodes())
        shape += (shape.back() == '(' ? "" : " ") + Shape(static_cast<const Tree&>(*child), label);
    return shape + ")";
}

/// A template packet around the given content of its root subform "form1".
inline std::string Template(std::string_view content)
{
    return "<template xmlns=\"http://www.xfa.org/schema/xfa-template/2.8/\"><subform name=\"form1\">" +
           std::string(content) + "</subform></template>";
}

/// A datasets packet around the given content of its data element.
inline std::string Datasets(std::string_view content)
{
    return "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data>" + std::string(content) +
           "</xfa:data></xfa:datasets>";
}

}  // namespace xfa::testing
