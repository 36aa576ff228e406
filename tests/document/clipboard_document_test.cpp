/*
 * Fills two clipboard documents in turn while both are open, then saves each to bytes and opens
 * those as a new document to see that neither took the other's objects.
 */
#include "document/clipboard_document.h"
#include "support/check.h"
#include "support/test_document.h"

// Copies made while another is still open: each writes into an update file of its own.
TEST(ClipboardDocument, CopiesOpenAtOnceKeepTheirOwnObjects)
{
    const CPdfDocumentPtr source = CreateDocument();
    CPdfAutoReleasePtr<CPdfClipboardDocument> copies[2];
    for (auto& copy : copies)
        ASSERT_OK(CPdfClipboardDocument::Create(source->Environment(), copy));
    // SetRoot is called in every round, so the object of round 2 ends up as the root.
    for (int32_t round = 0; round < 3; ++round) {
        for (int32_t i = 0; i < 2; ++i) {
            const CPdfDictionaryPtr carrier = CPdfDictionary::Create();
            ASSERT_OK(carrier->SetValueEx("N", 10 * i + round));
            CPdfObjectIdentifier id;
            ASSERT_OK(copies[i]->AddObject(*carrier, id));
            ASSERT_OK(copies[i]->SetRoot(id));
        }
    }
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        CPdfByteVector bytes;
        ASSERT_OK(copies[i]->SaveToBuffer(bytes));
        CPdfAutoReleasePtr<CPdfClipboardDocument> pasted;
        ASSERT_OK(CPdfClipboardDocument::CreateFromBytes(bytes, source->Environment(), pasted));
        CPdfObjectIdentifier id;
        ASSERT_OK(pasted->GetRootId(id));
        CPdfDictionaryPtr carrier;
        ASSERT_OK(pasted->LoadDictionary(id, carrier));
        // The tens tell the copies apart: copy 0 must give 2 and copy 1 must give 12.
        int32_t number = -1;
        ASSERT_OK(carrier->GetValueEx("N", number));
        EXPECT_EQ(number, 10 * i + 2);
    }
}
