/*
 * Builds objects by hand and compares their written text. Text wraps Format, with literal strings
 * unless told otherwise, and fails the test on an error. Most checks go through it, so they also
 * rely on dictionaries being written in the byte order of their keys.
 */
#include "core/objects/object.h"
#include "core/strings/date_time.h"
#include "core/trace.h"
#include "support/check.h"

#include <cmath>
#include <gmock/gmock.h>

namespace {

std::string Text(const CPdfObject& object, TPdfStringSyntax strings = TPdfStringSyntax::Literal)
{
    CPdfAsciiStringBuffer text;
    REQUIRE_OK(object.Format(text, strings));
    return text.Data();
}

TEST(Object, FormatsEveryKind)
{
    // Reals are written without an exponent and whole ones without a point, so -1e-9 becomes
    // -0.000000001.
    const CPdfArrayPtr array = CPdfArray::Create(std::array{3.0, -0.25, 4294967296.0, 2.0000001, -1e-9});
    ASSERT_OK(array->AddValueEx(nullptr));
    ASSERT_OK(array->AddValueEx(true));
    ASSERT_OK(array->AddValueEx(CPdfByteString("a(b)\\\n")));
    const CPdfDictionaryPtr dictionary = CPdfDictionary::Create();
    ASSERT_OK(dictionary->SetValueEx("b", array));
    ASSERT_OK(dictionary->SetValueEx("Type", CPdfName("A B")));
    ASSERT_OK(dictionary->SetValueEx("\xE9", u"caf\u00E9"));
    ASSERT_OK(dictionary->SetValueEx("Parent", CPdfObjectIdentifier{3, 0}));

    // Keys sort by byte: capitals, then b, then the byte E9. In names a space and E9 are written
    // as # and two hex digits; the UTF-16 text fits one byte per character and stays E9 in the
    // string.
    EXPECT_EQ(Text(*dictionary), "<</Parent 3 0 R/Type /A#20B/b [3 -0.25 4294967296 2.0000001 -0.000000001 null true "
                                 "(a\\(b\\)\\\\\\n)]/#e9 (caf\xE9)>>");
    // Index 7 is the string, after five numbers, null and true.
    EXPECT_EQ(Text(*array->Find(7), TPdfStringSyntax::Hexadecimal), "<612862295C0A>");
}

TEST(Object, ReadsOnlyRealsThatFitAsIntegers)
{
    const CPdfArrayPtr array = CPdfArray::Create(std::array{2.0, -2147483648.0, 2.5, 2147483648.0, -1e300});
    EXPECT_EQ(array->GetValueOr(0, 0), 2);
    EXPECT_EQ(array->GetValueOr(1, 0), INT32_MIN);
    int32_t value = 7;
    // 2.5 has a fraction, 2147483648 is one past INT32_MAX, and -1e300 is far out of range.
    for (const size_t index : {2, 3, 4})
        EXPECT_EQ(array->GetValueEx(index, value), TPdfError::InvalidArgument) << index;
    EXPECT_EQ(array->GetValueEx(5, value), TPdfError::NotFound);
    // None of the failed reads may touch the output.
    EXPECT_EQ(value, 7);
    // PDF has no notation for NaN, so it is refused on the way in.
    EXPECT_EQ(array->AddValueEx(std::nan("")), TPdfError::NoMemory);
}

TEST(Object, CloneSharesNothing)
{
    const CPdfDictionaryPtr original = CPdfDictionary::Create();
    ASSERT_OK(original->SetValueEx("Box", CPdfArray::Create(CPdfRect{0, 0, 2, 3})));
    // A null that is set explicitly stays as an entry and is cloned as one.
    ASSERT_OK(original->SetValueEx("Nothing", nullptr));
    CPdfDictionaryPtr copy;
    ASSERT_OK(original->Clone(copy));

    // Changes an array inside the original, which a copy of the top level alone would share.
    ASSERT_OK(original->Find("Box")->Array()->Remove(0));
    ASSERT_OK(original->Remove("Nothing"));

    EXPECT_EQ(Text(*original), "<</Box [0 2 3]>>");
    EXPECT_EQ(Text(*copy), "<</Box [0 0 2 3]/Nothing null>>");
}

TEST(Object, DumpsItsTextToTheTraceWhileASinkListens)
{
    // Static, so that the sink can reach it without a capture.
    static std::vector<std::string> traced;
    const CPdfDictionaryPtr page = CPdfDictionary::Create();
    ASSERT_OK(page->SetValueEx("Type", CPdfName("Page")));
    ASSERT_OK(page->SetValueEx("T", CPdfByteString("a(b)")));
    ASSERT_OK(page->Dump());

    const TPdfTraceSink previous = PdfSetTraceSink([](std::string_view text) { traced.emplace_back(text); });
    ASSERT_OK(page->Dump());
    ASSERT_OK(page->Dump(TPdfStringSyntax::Hexadecimal));
    PdfSetTraceSink(previous);
    ASSERT_OK(page->Dump());
    // Just the two dumps made while the sink was set arrive; those before and after succeed
    // without reaching it.
    EXPECT_THAT(traced, testing::ElementsAre("<</T (a\\(b\\))/Type /Page>>", "<</T <61286229>/Type /Page>>"));
}

TEST(Object, LastOfEqualKeysCounts)
{
    CPdfVector<CPdfDictionary::TEntry> entries;
    for (const char* key : {"B", "A", "B", "C", "A", "B"}) {
        // Each value is the entry's own position, so the result shows which duplicate survived.
        ASSERT_OK(entries.Add({{}, CPdfSimpleObject::Create(int32_t(entries.Size()))}));
        ASSERT_OK(entries.Last().key.Set(key));
    }
    const CPdfDictionaryPtr dictionary = CPdfDictionary::Create();
    // Takes entries unsorted and with repeated keys. B stands at 0, 2 and 5 and A at 1 and 4, so 5
    // and 4 remain.
    dictionary->SetEntries(std::move(entries));
    EXPECT_EQ(Text(*dictionary), "<</A 4/B 5/C 3>>");
}

}  // namespace
