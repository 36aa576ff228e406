#pragma once

#include "js/doc_object.h"

/// The application as scripts see it, answering "app" calls: alerts, beeps, links, the application's calculation
/// switch, opening and making documents, the active documents and the viewer's identity.
///
/// It also keeps the documents that its handler knows, each as a doc object under an identifier "id" followed by a
/// number; a number is never given twice, and the last one given names the document that is current for scripts.
/// Register puts it into the handler's host objects with the objects that answer "doc" and "field" calls, which
/// find their document through it.
///
/// One per handler, used only on the thread that runs the handler's scripts.
class CPdfJSAppObject final : public CPdfJSObject {
public:
    /// `mainDocument` is the one that the handler was made for, which the app object does not keep alive; null for a
    /// handler without one. `platform` is what app.platform answers.
    static TPdfError Create(const CPdfDocument* mainDocument, std::string_view platform,
                            CPdfAutoReleasePtr<CPdfJSAppObject>& result);

    /// Registers "app", "doc" and "field".
    TPdfError Register(CPdfJSHostObjects& objects);

    /// An unknown method answers NotImplemented.
    TPdfError Invoke(IPdfJSContext& context, const TPdfJSHostCall& call, CPdfJSValue::TPtr& result) override;

    // The known documents, in the order they became known. The caller sees to it that each is added once.

    TPdfError AddDocObject(CPdfDocument& document, CPdfAutoReleasePtr<CPdfJSDocObject>& docObject);

    /// NotFound when no document has the identifier, or the document is not known.
    TPdfError FindDocObject(std::u16string_view id, CPdfAutoReleasePtr<CPdfJSDocObject>& docObject) const;
    TPdfError FindDocObjectForDocument(const CPdfDocument& document,
                                       CPdfAutoReleasePtr<CPdfJSDocObject>& docObject) const;

    /// Nothing for a document that is not known.
    void RemoveDocObject(const CPdfJSDocObject& docObject);

    std::span<const CPdfAutoReleasePtr<CPdfJSDocObject>> DocObjects() const { return m_docObjects; }

    /// The identifier last given, which names the document that is current for scripts, though it may have gone
    /// since. NotFound before the first.
    TPdfError GetCurrentDocObjectId(CPdfStringBuffer& id) const;

    /// Whether calculations run in that document: both its switch and the application's are on.
    bool IsCalculateEnabled(const CPdfJSDocObject* docObject) const
    {
        return m_calculate && docObject && docObject->IsCalculateEnabled();
    }

private:
    explicit CPdfJSAppObject(const CPdfDocument* mainDocument) : m_mainDocument(mainDocument) {}

    TPdfError Alert(IPdfJSContext& context, const TPdfJSHostCall& call, CPdfJSValue::TPtr& result);
    TPdfError NewDoc(IPdfJSContext& context, const TPdfJSHostCall& call, CPdfJSValue::TPtr& result);
    TPdfError GetActiveDocs(IPdfJSContext& context, CPdfJSValue::TPtr& result) const;
    TPdfError AnswerDocObjectId(const CPdfDocument* document, CPdfJSValue::TPtr& result) const;

    const CPdfDocument* m_mainDocument;
    CPdfStringBuffer m_platform;
    bool m_calculate = true;
    int32_t m_lastId = 0;
    CPdfVector<CPdfAutoReleasePtr<CPdfJSDocObject>> m_docObjects;
};
