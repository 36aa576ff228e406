#pragma once

#include "core/objects/resolver.h"
#include "signatures/modification_detector.h"

/// A dictionary whose entries may be inherited through "Parent" (a page or a form field), on its own document.
/// The parents it loaded live as long as it does. A "Parent" chain that loops or runs deeper than kMaxParents ends
/// where it was met first, as if that node had no parent.
class CPdfModificationDetector::CInheritance {
public:
    static constexpr size_t kMaxParents = 64;

    CInheritance(CPdfDocumentBase& document, const CPdfDictionary& dictionary)
        : m_document(document), m_resolver(document), m_dictionary(dictionary)
    {}

    CPdfDocumentBase& Document() const { return m_document; }

    /// The first value of the key on the dictionary or up its parents, as stored; null when none has it.
    TPdfError Lookup(std::string_view key, const CPdfObject*& value);

private:
    CPdfDocumentBase& m_document;
    CPdfResolver m_resolver;
    const CPdfDictionary& m_dictionary;
    CPdfVector<const CPdfDictionary*> m_parents;
    bool m_parentsRead = false;
};
