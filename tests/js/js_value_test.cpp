/*
 * Exercises CPdfJSValue on its own, with no engine running: how values turn into text, numbers and
 * flags, and how arrays hold children. Factory calls return an error code and fill a pointer,
 * which the tests then query. The small helpers in front wrap those calls for numbers and text, so
 * that a check fits on one line.
 */
#include "js/js_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Uses EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions that return
// void.
CPdfJSValue::TPtr Number(double value)
{
    CPdfJSValue::TPtr made;
    EXPECT_EQ(CPdfJSValue::Create(value, made), TPdfError::None);
    return made;
}

std::u16string Text(const CPdfJSValue& value)
{
    CPdfStringBuffer text;
    EXPECT_EQ(value.GetStringValue(text), TPdfError::None);
    return std::u16string(text.View());
}

}  // namespace

TEST(JSValue, WritesItsTextWhateverTheKind)
{
    CPdfJSValue::TPtr array, inner, one, a, null, empty, flag;
    ASSERT_EQ(CPdfJSValue::CreateArray(array), TPdfError::None);
    ASSERT_EQ(CPdfJSValue::CreateArray(inner), TPdfError::None);
    ASSERT_EQ(CPdfJSValue::Create(int32_t(1), one), TPdfError::None);
    ASSERT_EQ(CPdfJSValue::CreateString("a", a), TPdfError::None);
    ASSERT_EQ(CPdfJSValue::CreateNull(null), TPdfError::None);
    ASSERT_EQ(CPdfJSValue::CreateArray(empty), TPdfError::None);
    ASSERT_EQ(CPdfJSValue::Create(false, flag), TPdfError::None);
    ASSERT_EQ(inner->Add(Number(2.5)), TPdfError::None);
    ASSERT_EQ(inner->Add(null), TPdfError::None);
    for (CPdfJSValue* child : {one.Ptr(), a.Ptr(), inner.Ptr()})
        ASSERT_EQ(array->Add(child), TPdfError::None);

    // The nested array is flattened without brackets. The integer 1 stays "1", while the double
    // 2.5 is written with six decimals.
    EXPECT_EQ(Text(*array), u"1,a,2.500000,null");
    EXPECT_EQ(Text(*empty), u"");
    EXPECT_EQ(Text(*flag), u"false");
    // Six decimals round -1e-7 to zero, yet the sign stays.
    EXPECT_EQ(Text(*Number(-1e-7)), u"-0.000000");
    CPdfAsciiStringBuffer utf8;
    CPdfJSValue::TPtr accented;
    ASSERT_EQ(CPdfJSValue::Create(std::u16string_view(u"caf\u00E9 \U0001F600"), accented), TPdfError::None);
    ASSERT_EQ(accented->GetUtf8StringValue(utf8), TPdfError::None);
    EXPECT_EQ(utf8.View(), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    // The byte C3 opens a two-byte UTF-8 sequence that "(" cannot continue, so no string is made.
    EXPECT_EQ(CPdfJSValue::CreateString("\xC3(", a), TPdfError::Unexpected);
}

TEST(JSValue, ReadsNumbersAndFlags)
{
    // Fractions are cut towards zero, NaN reads as 0, and values out of range clamp. 4294967296 is
    // 2^32, which JavaScript's own 32-bit conversion would wrap to 0.
    const struct {
        double value;
        int32_t integer;
    } cases[] = {
        {-2.7, -2},
        {2.7, 2},
        {std::nan(""), 0},
        {1e300, std::numeric_limits<int32_t>::max()},
        {-1e300, std::numeric_limits<int32_t>::min()},
        {4294967296.0, std::numeric_limits<int32_t>::max()},
    };
    for (const auto& [value, integer] : cases) {
        // No case expects 7, so a read that writes nothing cannot pass.
        int32_t read = 7;
        EXPECT_EQ(Number(value)->GetIntValue(read), TPdfError::None);
        EXPECT_EQ(read, integer) << value;
    }

    CPdfJSValue::TPtr five, empty, undefined;
    ASSERT_EQ(CPdfJSValue::Create(std::u16string_view(u"5"), five), TPdfError::None);
    ASSERT_EQ(CPdfJSValue::Create(std::u16string_view(u""), empty), TPdfError::None);
    ASSERT_EQ(CPdfJSValue::CreateUndefined(undefined), TPdfError::None);
    int32_t unchanged = 7;
    double number = 0;
    // Text is not parsed as a number, even "5", and a refused read leaves the output as it was.
    EXPECT_EQ(five->GetIntValue(unchanged), TPdfError::NotImplemented);
    EXPECT_EQ(unchanged, 7);
    EXPECT_EQ(five->GetFloatValue(number), TPdfError::NotImplemented);

    // Differs from JavaScript, where NaN counts as false.
    EXPECT_TRUE(Number(std::nan(""))->GetBoolValue());
    EXPECT_FALSE(Number(-0.0)->GetBoolValue());
    EXPECT_TRUE(five->GetBoolValue());
    EXPECT_FALSE(empty->GetBoolValue());
    EXPECT_FALSE(undefined->GetBoolValue());
}

TEST(JSValue, ArraysHoldTheirChildren)
{
    CPdfJSValue::TPtr array, text, child;
    ASSERT_EQ(CPdfJSValue::CreateArray(array), TPdfError::None);
    ASSERT_EQ(CPdfJSValue::CreateString("x", text), TPdfError::None);
    const CPdfJSValue::TPtr number = Number(1);

    EXPECT_EQ(text->Add(number), TPdfError::Unsupported);
    EXPECT_EQ(array->Add(nullptr), TPdfError::InvalidArgument);
    // The same value may be added repeatedly; each addition counts as a child.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(array->Add(number), TPdfError::None);
    EXPECT_EQ(Text(*number), u"1.000000");  // The caller's reference stays good.
    EXPECT_EQ(array->ChildCount(), 3u);
    EXPECT_EQ(array->GetChildValue(2, child), TPdfError::None);
    // The child is the very object that was added, not a copy.
    EXPECT_EQ(child.Ptr(), number.Ptr());
    // With three children the last valid index is 2.
    EXPECT_EQ(array->GetChildValue(3, child), TPdfError::InvalidArgument);
    EXPECT_EQ(text->GetChildValue(0, child), TPdfError::Unsupported);
    EXPECT_EQ(text->ChildCount(), 0u);
}
