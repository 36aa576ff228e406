#pragma once

#include "js/host_object.h"

class CPdfDocument;

/// A document as scripts know it, answering the "doc" calls that name its identifier ("id1", "id2" ...): title,
/// disclosure, document actions, calculation, the current page, the page count, the form's fields, reset and
/// printing. The app object makes one for each document that its handler knows (CPdfJSAppObject::AddDocObject).
///
/// The flags and the page number live in memory only. Used on the thread that runs the handler's scripts.
class CPdfJSDocObject final : public CPdfJSObject {
public:
    /// Whether the object keeps the document alive. The handler's own document, which holds the handler, is not kept.
    enum class THold { Document, None };

    static TPdfError Create(std::u16string_view id, CPdfDocument& document, THold hold,
                            CPdfAutoReleasePtr<CPdfJSDocObject>& result);

    /// An unknown method answers NotImplemented.
    TPdfError Invoke(IPdfJSContext& context, const TPdfJSHostCall& call, CPdfJSValue::TPtr& result) override;

    std::u16string_view Id() const { return m_id; }
    CPdfDocument& Document() const { return m_document; }

    /// Whether scripts of other documents see this one among app.activeDocs.
    bool IsDisclosed() const { return m_disclosed; }
    bool IsCalculateEnabled() const { return m_calculate; }

    /// The page that "getPageNum" answers, from 0. The handler stores it when the focused page changes.
    int32_t PageNum() const { return m_pageNum; }
    void SetPageNum(int32_t page) { m_pageNum = page; }

    /// Sets the title of the document's information and metadata.
    TPdfError SetTitle(std::u16string_view title);

private:
    CPdfJSDocObject(CPdfDocument& document, THold hold);
    ~CPdfJSDocObject() override;

    TPdfError SetAction(const TPdfJSHostCall& call);
    TPdfError ResetForm(IPdfJSContext& context, const TPdfJSHostCall& call);
    TPdfError GetNthFieldName(const TPdfJSHostCall& call, CPdfJSValue::TPtr& result);

    CPdfDocument& m_document;
    const CPdfAutoReleasePtr<CPdfDocument> m_held;
    CPdfStringBuffer m_id;
    bool m_disclosed = false;
    bool m_calculate = true;
    int32_t m_pageNum = 0;
};
