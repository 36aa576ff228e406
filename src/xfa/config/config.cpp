/*
 * Creates the config nodes by tag and gives three of the elements behaviour of their own.
 * Config::CreateNode() looks the tag up in one table; the entry found there makes the node or
 * refuses it, and a tag with no entry goes to the base model as a plain node. Dynamic rendering
 * and batch output work out their setting from the node's text or attribute when asked, while
 * validation messaging derives its mode at the moment the text is set.
 */
#include "xfa/config/config.h"

#include <algorithm>

namespace xfa::config {

namespace {

// Stands in the table where a create function would, so that a refused tag is found there and does
// not fall through to the plain node that unknown tags get. The result is left untouched.
TPdfError Refused(Model*, const char*, const char*, TNodePtr&)
{
    return TPdfError::Unsupported;
}

// Searched from the top for the exact, case-sensitive tag; if a tag stood here twice, the first
// entry would win. A new element class needs its line here, or its tag gives a plain node without
// the class's properties.
constexpr TElementClass kConfigElements[] = {
    {"acrobat", PdfCreateNode<Acrobat>},
    {"acrobat7", PdfCreateNode<Acrobat7>},
    {"common", PdfCreateNode<Common>},
    {"dynamicRender", PdfCreateNode<DynamicRender>},
    {"locale", PdfCreateNode<Locale>},
    {"data", PdfCreateNode<Data>},
    {"adjustData", PdfCreateNode<AdjustData>},
    {"outputXSL", PdfCreateNode<OutputXSL>},
    {"uri", PdfCreateNode<Uri>},
    {"xsl", PdfCreateNode<Xsl>},
    {"template", PdfCreateNode<Template>},
    {"base", PdfCreateNode<Base>},
    {"relevant", PdfCreateNode<Relevant>},
    {"destination", PdfCreateNode<Destination>},
    {"embed", PdfCreateNode<Embed>},
    {"subsetBelow", PdfCreateNode<SubsetBelow>},
    {"version", PdfCreateNode<Version>},
    {"creator", PdfCreateNode<Creator>},
    {"producer", PdfCreateNode<Producer>},
    {"scriptModel", PdfCreateNode<ScriptModel>},
    {"interactive", PdfCreateNode<Interactive>},
    {"tagged", PdfCreateNode<Tagged>},
    {"agent", Refused},
    {"pdf", PdfCreateNode<Pdf>},
    {"fontInfo", PdfCreateNode<FontInfo>},
    {"trace", PdfCreateNode<Trace>},
    {"area", PdfCreateNode<Area>},
    {"present", Refused},
    {"compression", PdfCreateNode<Compression>},
    {"level", PdfCreateNode<Level>},
    {"compressLogicalStructure", PdfCreateNode<CompressLogicalStructure>},
    {"type", PdfCreateNode<Type>},
    {"linearized", PdfCreateNode<Linearized>},
    {"batchOutput", PdfCreateNode<BatchOutput>},
    {"encryption", PdfCreateNode<Encryption>},
    {"encrypt", PdfCreateNode<Encrypt>},
    {"encryptionLevel", PdfCreateNode<EncryptionLevel>},
    {"permissions", PdfCreateNode<Permissions>},
    {"accessibleContent", PdfCreateNode<AccessibleContent>},
    {"contentCopy", PdfCreateNode<ContentCopy>},
    {"documentAssembly", PdfCreateNode<DocumentAssembly>},
    {"formFieldFilling", PdfCreateNode<FormFieldFilling>},
    {"modifyAnnots", PdfCreateNode<ModifyAnnots>},
    {"print", PdfCreateNode<Print>},
    {"printHighQuality", PdfCreateNode<PrintHighQuality>},
    {"change", PdfCreateNode<Change>},
    {"plaintextMetadata", PdfCreateNode<PlaintextMetadata>},
    {"openAction", PdfCreateNode<OpenAction>},
    {"viewerPreferences", PdfCreateNode<ViewerPreferences>},
    {"addViewerPreferences", PdfCreateNode<AddViewerPreferences>},
    {"duplexOption", PdfCreateNode<DuplexOption>},
    {"numberOfCopies", PdfCreateNode<NumberOfCopies>},
    {"pageRange", PdfCreateNode<PageRange>},
    {"silentPrint", PdfCreateNode<SilentPrint>},
    {"addSilentPrint", PdfCreateNode<AddSilentPrint>},
    {"printerName", PdfCreateNode<PrinterName>},
    {"packets", PdfCreateNode<Packets>},
    {"xdp", PdfCreateNode<Xdp>},
    {"validationMessaging", PdfCreateNode<ValidationMessaging>},
};

// In the order of ValidationMessaging::TMode, because the index of a text is cast to the mode:
// "firstMessageOnly" is at index 2, which is FirstMessageOnly. The two lists must change together.
constexpr std::string_view kModes[] = {"allMessagesIndividually", "allMessagesTogether", "firstMessageOnly",
                                       "noMessages"};

}  // namespace

TPdfError Config::CreateNode(std::string_view tag, const char* name, const char* nameSpace, TNodePtr& result)
{
    const auto found = std::ranges::find(kConfigElements, tag, &TElementClass::tag);
    if (found != std::end(kConfigElements))
        return found->create(this, name, nameSpace, result);
    return Model::CreateNode(Node::ClassName, name, nameSpace, result);  // The tag itself is not kept.
}

// The text is fetched at each call and compared exactly, so "Required" gives false.
TPdfError DynamicRender::IsRequired(bool& required)
{
    CPdfAsciiStringBuffer text;
    PDF_TRY(GetPropertyText("{default}", text));
    required = text.View() == "required";
    return TPdfError::None;
}

// The view points at what GetAttribute() returned, so it must not outlive a change of the
// attribute.
std::string_view BatchOutput::Format() const
{
    const char* format = GetAttribute("format");
    return format ? format : "none";
}

// The mode is chosen before the base class stores the text. A value that cannot be read as text
// returns early, with neither the mode nor the property changed.
TPdfError ValidationMessaging::SetProperty(std::string_view name, const Value& value)
{
    if (name == "{default}") {
        CPdfAsciiStringBuffer text;
        PDF_TRY(value.Get(text));
        const auto mode = std::ranges::find(kModes, text.View());
        if (mode != std::end(kModes))
            m_mode = TMode(mode - std::begin(kModes));
    }
    // Reached for an unknown mode text as well, so the property can hold a text that the mode does
    // not follow.
    return ConfigNode::SetProperty(name, value);
}

}  // namespace xfa::config
