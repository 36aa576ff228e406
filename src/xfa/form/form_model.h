#pragma once

// The model into which the template packet loads, and which becomes the merged form once bound to the data; and the
// saved form state, the "form" packet as an XFA application last saved it. Both know the same forty template tags;
// the saved state also knows "instanceManager". The saved state is addressed like a form in SOM steps by class and
// is written under the tag "form", but it is no form by kind.

#include "xfa/model/model.h"

namespace xfa {
class Xfa;
}

namespace xfa::form {

class Form : public Model {
public:
    static constexpr const char* ClassName = "form";

    using Model::Model;

    std::string_view GetClassName() const override { return ClassName; }
    bool IsKindOf(std::string_view className) const override
    {
        return className == ClassName || Model::IsKindOf(className);
    }
    TPdfError CreateNode(std::string_view tag, const char* name, const char* nameSpace, TNodePtr& result) override;
};

}  // namespace xfa::form

namespace xfa::form::adobe {

class AdobeForm final : public Form {
public:
    static constexpr const char* ClassName = "adobeForm";

    using Form::Form;

    std::string_view GetClassName() const override { return ClassName; }
    bool IsKindOf(std::string_view className) const override
    {
        return className == ClassName || Model::IsKindOf(className);
    }
    std::string_view GetXmlTagName() const override { return Form::ClassName; }
    TPdfError CreateNode(std::string_view tag, const char* name, const char* nameSpace, TNodePtr& result) override;

    /// Whether every saved field with a value agrees with its field of the form: its data text when bound to a data
    /// value, else its value. Saved fields without a counterpart in the form are passed over.
    TPdfError CheckConsistency(bool& consistent);

private:
    TPdfError CompareSavedFields(const Node& node, const Form& form, bool& consistent) const;
};

}  // namespace xfa::form::adobe
