#pragma once

// The config packet's vocabulary: processing options for viewers, printing and PDF output. The library reads no
// config packet; a config model exists only when a script asks the root for one ("createNode" with "config"), and
// then builds and scripts it like any other tree. Nothing else reads it. A tag outside the table gives a plain node;
// "agent" and "present" are refused with Unsupported.

#include "xfa/model/model.h"

namespace xfa::config {

class Config final : public Model {
public:
    static constexpr const char* ClassName = "config";

    using Model::Model;

    std::string_view GetClassName() const override { return ClassName; }
    bool IsKindOf(std::string_view className) const override
    {
        return className == ClassName || Model::IsKindOf(className);
    }
    TPdfError CreateNode(std::string_view tag, const char* name, const char* nameSpace, TNodePtr& result) override;
};

/// A config element is of its own class and the node's, never of a base of its own.
class ConfigNode : public Node {
public:
    using Node::Node;
    bool IsKindOf(std::string_view className) const override
    {
        return className == GetClassName() || Node::IsKindOf(className);
    }
};

/// A config element with its tag and the comma-separated class names of its property children.
template <TTag Tag, TTag Properties = "">
class TConfigElement : public ConfigNode {
public:
    using ConfigNode::ConfigNode;

    std::string_view GetClassName() const override { return Tag.text; }
    bool IsProperty(const Tree& child) const override
    {
        std::string_view rest = Properties.text;
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            if (rest.substr(0, comma) == child.GetClassName())
                return true;
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
        return false;
    }
};

using Acrobat = TConfigElement<"acrobat", "acrobat7,common">;
using Acrobat7 = TConfigElement<"acrobat7", "dynamicRender">;
using Common = TConfigElement<"common">;
using Locale = TConfigElement<"locale">;
using Data = TConfigElement<"data">;
using AdjustData = TConfigElement<"adjustData">;
using OutputXSL = TConfigElement<"outputXSL", "uri">;
using Uri = TConfigElement<"uri">;
using Xsl = TConfigElement<"xsl", "uri">;
using Template = TConfigElement<"template", "base,uri,xsl">;
using Base = TConfigElement<"base">;
using Relevant = TConfigElement<"relevant">;
using Destination = TConfigElement<"destination">;
using Embed = TConfigElement<"embed">;
using SubsetBelow = TConfigElement<"subsetBelow">;
using Version = TConfigElement<"version">;
using Creator = TConfigElement<"creator">;
using Producer = TConfigElement<"producer">;
using ScriptModel = TConfigElement<"scriptModel">;
using Interactive = TConfigElement<"interactive">;
using Tagged = TConfigElement<"tagged">;
using Agent = TConfigElement<"agent">;
using Pdf = TConfigElement<"pdf">;
using FontInfo = TConfigElement<"fontInfo">;
using Trace = TConfigElement<"trace">;
using Area = TConfigElement<"area">;
using Present = TConfigElement<"present">;
using Compression = TConfigElement<"compression", "level">;
using Level = TConfigElement<"level">;
using CompressLogicalStructure = TConfigElement<"compressLogicalStructure">;
using Type = TConfigElement<"type">;
using Linearized = TConfigElement<"linearized">;
using Encryption = TConfigElement<"encryption", "encrypt,encryptionLevel,permissions">;
using Encrypt = TConfigElement<"encrypt">;
using EncryptionLevel = TConfigElement<"encryptionLevel">;
using Permissions = TConfigElement<"permissions">;
using AccessibleContent = TConfigElement<"accessibleContent">;
using ContentCopy = TConfigElement<"contentCopy">;
using DocumentAssembly = TConfigElement<"documentAssembly">;
using FormFieldFilling = TConfigElement<"formFieldFilling">;
using ModifyAnnots = TConfigElement<"modifyAnnots">;
using Print = TConfigElement<"print">;
using PrintHighQuality = TConfigElement<"printHighQuality">;
using Change = TConfigElement<"change">;
using PlaintextMetadata = TConfigElement<"plaintextMetadata">;
using OpenAction = TConfigElement<"openAction", "destination">;
using ViewerPreferences =
    TConfigElement<"viewerPreferences", "addViewerPreferences,duplexOption,numberOfCopies,pageRange">;
using AddViewerPreferences = TConfigElement<"addViewerPreferences">;
using DuplexOption = TConfigElement<"duplexOption">;
using NumberOfCopies = TConfigElement<"numberOfCopies">;
using PageRange = TConfigElement<"pageRange">;
using SilentPrint = TConfigElement<"silentPrint", "addSilentPrint,printerName">;
using AddSilentPrint = TConfigElement<"addSilentPrint">;
using PrinterName = TConfigElement<"printerName">;
using Packets = TConfigElement<"packets">;
using Xdp = TConfigElement<"xdp", "packets">;

class DynamicRender final : public TConfigElement<"dynamicRender"> {
public:
    using TConfigElement::TConfigElement;
    /// Whether "{default}" is exactly "required"; the flag is left as it was when the text cannot be read.
    TPdfError IsRequired(bool& required);
};

class BatchOutput final : public TConfigElement<"batchOutput"> {
public:
    using TConfigElement::TConfigElement;
    /// The "format" attribute, "none" without one.
    std::string_view Format() const;
};

/// Its "{default}" text also chooses how validation messages are shown; another text keeps the mode.
class ValidationMessaging final : public TConfigElement<"validationMessaging"> {
public:
    enum class TMode { AllMessagesIndividually, AllMessagesTogether, FirstMessageOnly, NoMessages };

    using TConfigElement::TConfigElement;
    TPdfError SetProperty(std::string_view name, const Value& value) override;

    TMode Mode() const { return m_mode; }

private:
    TMode m_mode = TMode::AllMessagesIndividually;
};

}  // namespace xfa::config
