/*
 * Feeds page content to the editable model as text and checks the list of operators that comes
 * out, its operands and the text it writes back. Parse, Load and LoadStream differ in where the
 * content comes from, but each fills a head pointer from which Next leads through the operators in
 * content order. Most tests then compare the serialized list with the expected text, which has one
 * operator to a line. The refusal tests check the error code and, in most cases, that the head is
 * left null, so that no partial list passes for the whole content.
 */
#include "core/failure_note.h"
#include "document/page.h"
#include "layout/content_element.h"
#include "support/check.h"
#include "support/filter_harness.h"
#include "support/pdf_builder.h"
#include "support/render.h"
#include "support/test_document.h"

#include <zlib.h>

using enum TPdfError;
using TType = CPdfContentStreamElement::TType;

namespace {

/// The content as the list writes it back.
std::string Written(const CPdfContentStreamElement* head)
{
    // Writes from the given element to the end of the list, so an element in the middle gives the
    // tail from there on, and a null head gives an empty string.
    CPdfAsciiStringBuffer out;
    for (; head; head = head->Next())
        REQUIRE_OK(head->Serialize(out));
    return std::string(out.View());
}

std::string Rewritten(CPdfDocument& document, std::string_view content)
{
    CPdfContentElementPtr head;
    REQUIRE_OK(CPdfContentStreamElement::Parse(document, content, head));
    return Written(head);
}

}  // namespace

TEST(ContentElement, TypesFollowTheOperatorTable)
{
    // Values given as plain numbers pin the numbering itself, which a comparison with the
    // enumerator's name would not. The names that the table does not know, the empty one among
    // them, all give Unknown.
    const struct {
        std::string_view name;
        TType type;
    } cases[] = {
        {"q", TType::q},          {"cm", TType(514)},       {"re", TType(0x401)},    {"B*", TType::BStar},
        {"b*", TType(0x805)},     {"W*", TType::WStar},     {"f*", TType(0x808)},    {"F", TType(0x807)},
        {"Tf", TType(16388)},     {"'", TType(0x10001)},    {"\"", TType(0x10002)},  {"SCN", TType(0x4000B)},
        {"BDC", TType(0x400000)}, {"BMC", TType(0x400001)}, {"EX", TType(0x800001)}, {"d0", TType::Unknown},
        {"d1", TType::Unknown},   {"qq", TType::Unknown},   {"", TType::Unknown},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(CPdfContentStreamElement::TypeOfOperator(name), type) << name;
}

TEST(ContentElement, WritesBackWhatItReadAndThenTheSameBytes)
{
    const CPdfDocumentPtr document = CreateDocument();
    // A 4 by 4 image with three components of 8 bits takes 4 * 4 * 3 = 48 bytes; the grey one
    // further down takes 16 before it is deflated.
    const std::string samples = RandomBytes(48, 3);
    const std::string content = "q 1 0 0 1 10.5 20 cm /P <</MCID 3>> BDC 0.1 0 1 rg [1 2] 0.5 d\n"
                                "BT /F1 12 Tf (a\\)b\\n) Tj [(x) -250 <00ff>] TJ 1 2 (q) \" ET EMC\n"
                                "0 0 1000 0 0 0 d1 7 frob true false zap\n"
                                "BI /Width 4 /H 4 /BitsPerComponent 8 /CS /RGB ID " +
                                samples + "\nEI\nBI /W 4 /H 4 /BPC 8 /CS /G /F /Fl ID " + Deflated(RandomBytes(16, 4)) +
                                "EI Q";
    const std::string first = Rewritten(*document, content);
    using namespace std::string_literals;
    // The comparison stops at the first image, whose data is binary. The hex string <00ff> comes
    // back as a literal string of the two raw bytes, and the s suffix keeps its zero byte from
    // ending the expected text early.
    EXPECT_EQ(first.substr(0, first.find("BI")),
              "q\n1 0 0 1 10.5 20 cm\n/P <</MCID 3>> BDC\n0.1 0 1 rg\n[1 2] 0.5 d\nBT\n/F1 12 Tf\n"
              "(a\\)b\\n) Tj\n[(x) -250 (\0\xFF)] TJ\n1 2 (q) \"\nET\nEMC\n0 0 1000 0 0 0 d1\n7 frob\n"
              "true false zap\n"s);
    // An inline image is normalized: long keys become short ones, /RGB becomes /DeviceRGB and the
    // keys come out sorted, while the samples stay byte for byte.
    EXPECT_NE(first.find("BI /BPC 8 /CS /DeviceRGB /H 4 /W 4 ID " + samples + "\nEI\n"), std::string::npos);
    // The first pass may change the spelling, but a second one must change nothing more.
    EXPECT_EQ(Rewritten(*document, first), first);
}

TEST(ContentElement, ReadsAndReplacesNumbersOnlyWhereTheyMayChange)
{
    const CPdfDocumentPtr document = CreateDocument();
    CPdfContentElementPtr head;
    ASSERT_OK(
        CPdfContentStreamElement::Parse(*document, "/F1 12 Tf 120 Tz 1 2 Td 1 0 0 1 2 3 Tm 1 0 0 1 2 /x cm", head));
    // These references stay valid only as long as head keeps the list.
    CPdfContentStreamElement& tf = *head;
    CPdfContentStreamElement& tz = *tf.Next();
    CPdfContentStreamElement& td = *tz.Next();
    CPdfContentStreamElement& tm = *td.Next();
    CPdfContentStreamElement& cm = *tm.Next();
    const struct {
        // Operand 0 of Tf is a name, and index 2 of Td and 6 of Tm lie just past their last
        // operands. Tz does have a number at 0, yet refuses to have it replaced.
        CPdfContentStreamElement& element;
        size_t index;
        TPdfError error;
    } cases[] = {
        {tf, 0, InvalidArgument}, {tf, 1, None}, {tz, 0, Unsupported},     {td, 1, None},
        {td, 2, InvalidArgument}, {tm, 5, None}, {tm, 6, InvalidArgument},
    };
    for (const auto& [element, index, error] : cases) {
        EXPECT_EQ(element.SetNumber(index, 7.5), error) << element.Name() << " " << index;
        double value = 0;
        if (error == None) {
            EXPECT_TRUE(Succeeded(element.GetNumber(index, value)) && value == 7.5);
        }
    }
    double other = 0;
    // Operand 1 of Td was also 2 and has just become 7.5; a value shared between equal numbers
    // would show up here.
    ASSERT_OK(tm.GetNumber(4, other));
    EXPECT_EQ(other, 2) << "the same number in another operator keeps its value";
    CPdfMatrix matrix;
    // Tm is refused although it has six numbers, since it is not a cm; the cm is refused because
    // its sixth operand is a name.
    EXPECT_EQ(tm.GetMatrix(matrix), Unexpected);
    EXPECT_EQ(cm.GetMatrix(matrix), InvalidArgument);
    EXPECT_EQ(tf.GetNumber(0, matrix.a), InvalidArgument);
}

// Numbers are held in place of objects, but for those past the first 32 operands; each keeps its kind and value
// however it is read, copied and written.
TEST(ContentElement, NumbersKeepTheirKindWhereverTheyStand)
{
    const CPdfDocumentPtr document = CreateDocument();
    // Even positions hold reals and odd ones integers: 0.5 1 2.5 3 and so on up to 38.5 39.
    // Operands 32 to 39 are thus past those held in place, with both kinds among them.
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += (i % 2 ? std::to_string(i) : std::to_string(i) + ".5") + " ";
    // The text is already in the form that the list writes, so it can be compared whole.
    // 9999999999 does not fit in 32 bits: it reads as a real, but is written without a fraction.
    const std::string content = "9999999999 -3 0.25 -100000.125 /N (s) zz\n" + many + "op\n0.1 0.2 0.3 rg\n";
    CPdfContentElementPtr head;
    ASSERT_OK(CPdfContentStreamElement::Parse(*document, content, head));
    EXPECT_EQ(Written(head), content);
    CPdfContentStreamElement& first = *head;
    CPdfContentStreamElement& second = *first.Next();
    CPdfContentStreamElement& rg = *second.Next();
    EXPECT_EQ(first.Name(), "zz");
    EXPECT_EQ(rg.Name(), "rg");

    const struct {
        CPdfContentStreamElement& element;
        size_t index;
        CPdfObject::TType type;
        double value;
    } cases[] = {
        {first, 0, CPdfObject::TType::Real, 9999999999.0}, {first, 1, CPdfObject::TType::Integer, -3},
        {first, 2, CPdfObject::TType::Real, 0.25},         {first, 3, CPdfObject::TType::Real, -100000.125},
        {second, 31, CPdfObject::TType::Integer, 31},      {second, 38, CPdfObject::TType::Real, 38.5},
        {second, 39, CPdfObject::TType::Integer, 39},
    };
    for (const auto& [element, index, type, value] : cases) {
        double read = 0;
        ASSERT_OK(element.GetNumber(index, read));
        EXPECT_EQ(read, value) << index;
        // The copy is made before Operand asks for this number as an object, so it has to carry
        // over the number as it was held until then.
        const CPdfContentElementPtr copy = element.Clone();
        ASSERT_TRUE(copy);
        ASSERT_NE(element.Operand(index), nullptr);
        EXPECT_EQ(element.Operand(index)->Type(), type) << index;
        ASSERT_OK(copy->GetNumber(index, read));
        EXPECT_EQ(read, value) << index;
        EXPECT_EQ(copy->Operand(index)->Type(), type) << index;
    }
    EXPECT_EQ(Written(head), content) << "what was read as objects writes as before";

    ASSERT_OK(rg.SetNumber(1, 0.75));
    // The refused NaN leaves the operand at 0.3, as the next line shows; rg is the last element,
    // so only its own line is written.
    EXPECT_EQ(rg.SetNumber(2, std::nan("")), NoMemory);
    EXPECT_EQ(Written(&rg), "0.1 0.75 0.3 rg\n");
    EXPECT_EQ(CPdfContentStreamElement::CreateWithNumbers("Td", std::array{1.0, double(INFINITY)}), nullptr);
}

TEST(ContentElement, LoadsAPageWhoseOperandsSpanTwoStreams)
{
    CPdfBuilder builder;
    // The first stream ends after two of the four operands of re, which gets all four only if the
    // operands carry over into the next stream.
    const int first = builder.AddStream("", "0 0 1 rg 10 10");
    const int second = builder.AddStream("", " 50 50 re f");
    builder.AddPage("", "", "/MediaBox [0 0 100 100] /Contents [" + Ref(first) + " " + Ref(second) + "]");
    const CPdfDocumentPtr document = OpenDocument(builder.Build());
    CPdfContentElementPtr head;
    ASSERT_OK(CPdfContentStreamElement::Load(*LoadPage(*document), nullptr, head));
    EXPECT_EQ(Written(head), "0 0 1 rg\n10 10 50 50 re\nf\n");
}

TEST(ContentElement, RefusesAPageWithAnUnreadableStream)
{
    CPdfBuilder builder;
    const int good = builder.AddStream("", "0 0 10 10 re f");
    // This object is an integer where the page expects a stream.
    const int bad = builder.Add("42");
    builder.AddPage("", "", "/MediaBox [0 0 100 100] /Contents [" + Ref(good) + " " + Ref(bad) + "]");
    const CPdfDocumentPtr document = OpenDocument(builder.Build());
    CPdfContentElementPtr head;
    EXPECT_EQ(CPdfContentStreamElement::Load(*LoadPage(*document), nullptr, head), Corrupted);
    EXPECT_EQ(head, nullptr);

    EXPECT_NE(CPdfContentStreamElement::Parse(*document, "0 0 m (unended", head), None);
    // Content without operators succeeds with a null head, so only the error code tells it from a
    // failure.
    EXPECT_EQ(CPdfContentStreamElement::Parse(*document, "% nothing but a comment\n", head), None);
    EXPECT_EQ(head, nullptr);
}

// Drawing makes the most of a stream that zlib cannot read through; writing it back would lose what was passed over.
TEST(ContentElement, RefusesContentThatDecodesOnlyInPart)
{
    CPdfBuilder builder;
    const int good = builder.AddStream("", "0 0 10 10 re f");
    // The data starts with the two bytes of a zlib header, but what follows does not inflate.
    const int garbage = builder.AddStream("/Filter /FlateDecode", "x\x9c this is no deflated data at all");
    builder.AddPage("", "", "/MediaBox [0 0 100 100] /Contents [" + Ref(good) + " " + Ref(garbage) + "]");
    const CPdfDocumentPtr document = OpenDocument(builder.Build());
    CPdfContentElementPtr head;
    EXPECT_EQ(CPdfContentStreamElement::Load(*LoadPage(*document), nullptr, head), Corrupted);
    EXPECT_EQ(head, nullptr);
    // The page is 100 high and the picture's rows count from the top, so row 95 falls in the
    // rectangle that the readable stream fills at the bottom left.
    EXPECT_NE(RenderPage(*LoadPage(*document)).At(5, 95), CPicture::kWhite);

    // Loaded one at a time, the streams show that the refusal comes from the garbage alone.
    EXPECT_EQ(CPdfContentStreamElement::LoadStream(*document, {uint32_t(garbage), 0}, nullptr, nullptr, head),
              Corrupted);
    ASSERT_OK(CPdfContentStreamElement::LoadStream(*document, {uint32_t(good), 0}, nullptr, nullptr, head));
    EXPECT_EQ(Written(head), "0 0 10 10 re\nf\n");
}

// Past the operators that the model can hold in about 1 GB, the content is refused with its reason, not loaded until
// the memory runs out.
TEST(ContentElement, RefusesMoreOperatorsThanTheModelHolds)
{
    const CPdfDocumentPtr document = CreateDocument();
    CPdfContentElementPtr head;
    // The operator n takes no operands, so the number of operators alone decides here.
    EXPECT_EQ(CPdfContentStreamElement::Parse(*document, Repeated("n ", 3'000'001), head), TPdfError::Unsupported);
    EXPECT_EQ(PdfTakeFailureNote(TPdfError::Unsupported),
              "the page's content has more operators than its editable model can hold");
    EXPECT_EQ(head, nullptr);
}

TEST(ContentElement, ReleasesAMillionElementsWithoutRecursion)
{
    const CPdfDocumentPtr document = CreateDocument();
    CPdfContentElementPtr head;
    ASSERT_OK(CPdfContentStreamElement::Parse(*document, Repeated("1 w ", 1000000), head));
    size_t count = 0;
    // A plain pointer walks the list, so head stays its only owner here.
    for (const CPdfContentStreamElement* element = head; element; element = element->Next())
        ++count;
    EXPECT_EQ(count, 1000000u);
    // This release is the test: one nested call for each of the million elements could exhaust the
    // stack, and getting past this line is the pass.
    head = nullptr;
}
