/*
 * Stores an application's private data in the PieceInfo entry of a dictionary and reads it back.
 * PdfGetPrivateData fills a CPdfPieceInfo from the holder dictionary, and the other calls then
 * work on that one object, so it comes first in each test. Malformed input must give an empty
 * answer with a success status, not an error.
 */
#include "annotations/piece_info.h"
#include "support/check.h"
#include "support/syntax.h"
#include "support/test_document.h"

#include <gtest/gtest.h>

namespace {

CPdfDictionaryPtr Dictionary(CPdfDocument&, std::string_view source)
{
    const CPdfObjectPtr object = ParseObject(source);
    // Takes a reference of its own, since `object` goes out of scope on return.
    return PdfRetain(object->Dictionary());
}

TEST(PieceInfo, KeepsOneEntryOfItsOwnBesideOtherApplications)
{
    const CPdfDocumentPtr document = CreateDocument();
    CPdfPieceInfo info;
    ASSERT_OK(
        PdfGetPrivateData(info, *document, *Dictionary(*document, "<< /PieceInfo << /Other << /Private 1 >> >> >>")));
    ASSERT_OK(PdfSetPrivateData(info, Dictionary(*document, "<< /ReuseID false >>")));
    // The second write replaces the first: the value read below is true.
    ASSERT_OK(PdfSetPrivateData(info, Dictionary(*document, "<< /ReuseID true >>")));

    CPdfAsciiStringBuffer text;
    ASSERT_OK(info.dictionary->Format(text));
    EXPECT_NE(text.View().find("/Other <</Private 1>>"), std::string::npos) << text.View();
    CPdfObjectPtr data;
    ASSERT_OK(PdfGetPrivateDictionary(info, *document, data));
    ASSERT_TRUE(data && data->Dictionary());
    bool reuse = false;
    ASSERT_OK(data->Dictionary()->GetValueEx("ReuseID", reuse));
    EXPECT_TRUE(reuse);

    CPdfDateTime written, now;
    ASSERT_OK(PdfGetLastModified(info, *document, kPdfPieceInfoKey, written));
    ASSERT_OK(now.InitNow());
    EXPECT_LE(std::abs(now.Time() - written.Time()), 5);
}

TEST(PieceInfo, ReadsWhatIsMalformedAsAbsent)
{
    const CPdfDocumentPtr document = CreateDocument();
    CPdfPieceInfo info;
    ASSERT_OK(PdfGetPrivateData(info, *document, *Dictionary(*document, "<< /PieceInfo [1 2] >>")));
    EXPECT_FALSE(info.dictionary);

    ASSERT_OK(PdfGetPrivateData(info, *document,
                                *Dictionary(*document, "<< /PieceInfo << /A << /LastModified 5 >> /B 3 >> >>")));
    // A has a number for its date, B is no dictionary, and Missing is not there.
    for (const char* key : {"A", "B", "Missing"}) {
        CPdfDateTime date;
        ASSERT_OK(PdfGetLastModified(info, *document, key, date));
        EXPECT_TRUE(date.IsUndefined()) << key;
    }
    CPdfObjectPtr data;
    ASSERT_OK(PdfGetPrivateDictionary(info, *document, data));
    EXPECT_FALSE(data);
}

}  // namespace
