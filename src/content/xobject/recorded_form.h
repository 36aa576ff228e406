#pragma once

#include "content/resource_cache.h"
#include "content/xobject/data_handler.h"

/// The dictionary and the decoded content of a form, kept so that drawing it again reads nothing from the file.
class CPdfRecordedForm final : public CPdfXObjectDataHandler {
public:
    explicit CPdfRecordedForm(const CPdfDictionary& dictionary) : m_dictionary(PdfRetain(&dictionary)) {}

    const CPdfDictionary& Dictionary() const { return *m_dictionary; }
    TPdfBytes Content() const { return m_content; }

    TPdfError AppendData(TPdfBytes data, bool last) override
    {
        m_isComplete = last;
        return m_content.Append(data);
    }

    bool IsCachable() const override { return m_isComplete; }
    size_t CachedDataLen() const override { return PdfEstimateSize(m_dictionary) + m_content.Capacity(); }
    const CPdfRecordedForm* ToRecordedForm() const override { return this; }

private:
    CPdfAutoReleasePtr<const CPdfDictionary> m_dictionary;
    CPdfByteVector m_content;
    bool m_isComplete = false;
};
