#pragma once

#include "core/error.h"

#include <string_view>

class CPdfDictionary;
class CPdfDocument;

/// Is told of the marked-content sequences of the content that is being drawn. A failure ends the content.
class IPdfMarkedContentCollector {
public:
    virtual TPdfError BeginMarkedContent(std::string_view tag, const CPdfDictionary* properties,
                                         CPdfDocument& document) = 0;

    /// Unexpected when no sequence is open.
    virtual TPdfError EndMarkedContent() = 0;

    /// The StructParents key of the page or form whose content follows. Popping answers whether there was one.
    virtual TPdfError PushStructParents(int32_t key) = 0;
    virtual bool PopStructParents() = 0;

protected:
    ~IPdfMarkedContentCollector() = default;
};
