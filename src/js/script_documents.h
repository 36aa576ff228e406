#pragma once

// The documents that one script handler's scripts know, each under an identifier such as "id1". A document becomes
// known when it opens and is forgotten after its will-close scripts; identifiers are never given twice.
//
// Used only on the thread of the handler's running event, one event at a time; nothing here takes a lock.

#include "core/containers/vector.h"
#include "document/document.h"

#include <memory>

/// A document as its scripts see it. The flags and the page live in memory only.
struct TPdfJSDocument {
    CPdfDocument& document;
    /// The number in the identifier, which is "id" and this number.
    int32_t number = 0;
    CPdfStringBuffer id;
    /// Listed by app.activeDocs outside console and batch events.
    bool disclosed = false;
    bool calculate = true;
    /// The page that the user has in view, from 0: what doc.pageNum answers.
    int32_t pageNumber = 0;
    /// Set for every document but the handler's own, which owns the handler and so outlives it.
    CPdfDocumentPtr held;
};

class CPdfJSDocuments {
public:
    /// `mainDocument`, when given, is not held by its entry.
    explicit CPdfJSDocuments(const CPdfDocument* mainDocument) : m_mainDocument(mainDocument) {}

    /// Makes the document known under the next identifier. Unexpected when it is known already.
    TPdfError Add(CPdfDocument& document, TPdfJSDocument*& added);

    /// Null when none is known under the identifier, or for the document.
    TPdfJSDocument* Find(std::u16string_view id) const;
    TPdfJSDocument* Find(const CPdfDocument& document) const;

    /// The document made known last, while it is known: the one that is current for scripts.
    TPdfJSDocument* Current() const;

    /// Forgets the document; nothing happens when it is not known.
    void Remove(const CPdfDocument& document);

    /// In the order they became known.
    std::span<const std::unique_ptr<TPdfJSDocument>> All() const { return m_documents; }

    /// The application's switch of calculations, app.calculate; a document's own switch is its `calculate`.
    bool calculate = true;

    /// Whether calculations run for the document: both switches are on.
    bool IsCalculateEnabled(const TPdfJSDocument& document) const { return calculate && document.calculate; }

private:
    const CPdfDocument* m_mainDocument;
    CPdfVector<std::unique_ptr<TPdfJSDocument>> m_documents;
    int32_t m_lastNumber = 0;
};
