// XFA packets from the input: the parts between zero bytes are the template, datasets, localeSet and form packets,
// in that order. They are loaded into a root, searched, edited and written back, and the data is loaded and bound
// again.

#include "xfa/data/data_model.h"
#include "xfa/xfa_form.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    constexpr const char* kPackets[] = {"template", "datasets", "localeSet", "form"};
    xfa::testing::TPackets packets;
    for (const char* name : kPackets) {
        const size_t end = std::min(input.find('\0'), input.size());
        packets.emplace_back(name, input.substr(0, end));
        input.remove_prefix(std::min(end + 1, input.size()));
    }
    const xfa::testing::TLoadedForm form(packets);
    if (!form.root)
        return 0;
    xfa::TNodeList nodes;
    PdfIgnore(form.root->ResolveNodes("$data..*", nodes));
    for (const auto& node : nodes) {
        if (node->IsKindOf("dataValue"))
            PdfIgnore(static_cast<xfa::data::DataValue&>(*node).SetValue(nullptr, "<&\xF0\x9F\x98\x80"));
    }
    PdfIgnore(form.root->ResolveNodes("$form..*", nodes));
    for (const auto& node : nodes) {
        CPdfAsciiStringBuffer text;
        PdfIgnore(node->GetSomExpression(text));
        PdfIgnore(static_cast<xfa::Node&>(*node).WriteXml(text, false));
    }
    if (form.root->Datasets()) {
        CPdfAsciiStringBuffer xml;
        PdfIgnore(form.root->Datasets()->Serialize(xml));
    }
    PdfIgnore(form.root->SaveDatasets());
    // As after an undo: the data is built from the packet again, and the form bound to it anew.
    form.root->OnDocumentChanged({});
    PdfIgnore(form.root->TakeDataFromDocument());
    PdfIgnore(form.root->DiscardUnwrittenData());
    return 0;
}
