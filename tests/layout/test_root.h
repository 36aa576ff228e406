/*
 * Stands in for a page or a form in layout tests, keeping in memory what a layout writes through
 * the root interface so that a test can read it back. Content and foreground land in public
 * strings, and resources in a dictionary reached through OwnResources, while the geometry and
 * rotation are fixed. Setting isPage makes the root report itself as page content instead of
 * XObject content.
 */
#pragma once

#include "document/document.h"
#include "layout/layout_root.h"
#include "support/check.h"

/// A root over content in memory, whose owner keeps what it is given.
class CTestRoot final : public CPdfLayoutRoot {
public:
    CTestRoot(CPdfDocument& document, CPdfDictionaryPtr resources)
        : m_document(PdfRetain(&document)), m_ownResources(std::move(resources))
    {}

    TPdfError SetResource(std::string_view category, std::string_view name, CPdfObject& value) override
    {
        CPdfObject* entries = m_ownResources->Find(category);
        if (!entries) {
            PDF_TRY(m_ownResources->SetValueEx(category, CPdfDictionary::Create().Ptr()));
            // Looked up again because entries is still null here, and the value must go into the
            // dictionary that m_ownResources now holds.
            entries = m_ownResources->Find(category);
        }
        return entries->Dictionary()->SetValueEx(name, &value);
    }
    TPdfError GetResources(CPdfDictionaryPtr& resources) const override { return m_ownResources->Clone(resources); }
    TPdfError SetContents(TPdfBytes content) override { return Keep(contents, content); }
    TPdfError SetForegroundContents(TPdfBytes content) override { return Keep(foreground, content); }
    // The marker tells a reset from foreground content that is empty, which is also how the string
    // starts.
    void ResetForegroundContents() override { foreground = "(none)"; }
    int32_t GetRotation() const override { return 0; }
    bool DefersFontCommit() const override { return true; }
    TPdfError GetDocument(CPdfDocument*& document) const override
    {
        document = m_document;
        return TPdfError::None;
    }
    CPdfRect BoundingBox() const override { return {0, 0, 200, 100}; }
    CPdfMatrix Matrix() const override { return {}; }
    bool IsXObjectContent() const override { return !isPage; }

    const CPdfDictionary& OwnResources() const { return *m_ownResources; }

    std::string contents;
    std::string foreground;
    /// A page's blocks keep themselves on it as they are edited; a form's do not.
    bool isPage = false;

private:
    static TPdfError Keep(std::string& kept, TPdfBytes content)
    {
        kept = AsText(content);
        return TPdfError::None;
    }

    CPdfDocumentPtr m_document;
    CPdfDictionaryPtr m_ownResources;
};
