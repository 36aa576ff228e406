#pragma once

// Binds the form to its data by name and ancestry. A container binds to a data node of its own name whose ancestor
// groups find same-named containers among its ancestors, in order (the form may have more ancestors between them);
// later passes bind what sits next to, or inside, the data of an enclosing subform:
//
//   form1 { s { a } }        xfa:data { s { a } }        s binds to group s, a to value a
//
// Fields and exclusion groups bind to data values, subforms and multiple-selection lists to data groups. Nothing is
// created or removed in the data: containers without data keep their template values (or take those of the saved
// form state), and data without containers stays unbound. Each form node binds at most once, so repeated subforms
// are not instantiated from the data; two fields of one name may share one data value.
//
// The passes visit the trees breadth-first, and find their candidates through indexes by name, so binding is linear
// in the size of the trees.

#include "xfa/model/model.h"

namespace xfa {

class Xfa;

class XfaBinder {
public:
    explicit XfaBinder(Xfa& root) : m_root(root) {}

    /// Whether the form is bound for the first time, or again to data that replaced what it was bound to; then the
    /// old links go, and a field that no data reaches keeps its value rather than taking its template's. Beside edits,
    /// an AcroForm field whose value changed since the form last took it keeps it, for the commit that takes it in.
    enum class TBinding { First, Again, AgainBesideEdits };

    /// Binds, pairs the unbound containers with the saved form state and maps the AcroForm fields. Nothing without a
    /// data model; Unexpected when the datasets hold no data group. The links made before a failure stay.
    TPdfError Run(TBinding binding = TBinding::First);

    /// A data value that stands for an XML attribute.
    static bool IsMetadata(const Node& node);

private:
    struct TRun;

    Xfa& m_root;
};

}  // namespace xfa
