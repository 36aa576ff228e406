/*
 * Changes data values in loaded forms, saves them as PDF files and reads the stored packet back
 * with qpdf and xmllint. SaveDatasets puts the packet into the document before the file's bytes
 * are taken, and the stream is then found again by its object number. The tests cover what must
 * change, what must stay as it was read, and the escaping of special characters.
 */
#include "xfa/data/data_model.h"
#include "xfa/xfa_form.h"

#include "support/command.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace xfa::testing {
namespace {

// The declaration, the line breaks and the element with a namespace of its own serve as markers
// that show how much of the packet a save has touched.
const std::string kPacket =
    "<?xml version=\"1.0\"?>\n<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\">"
    "<xfa:data>\n  <order n=\"1\"><unknown x:y=\"z\" xmlns:x=\"urn:x\">kept</unknown>"
    "<qty>1</qty></order>\n</xfa:data></xfa:datasets>";

/// The decoded datasets stream of a saved file, as qpdf reads it.
std::string SavedPacket(const std::string& path, CPdfObjectIdentifier id)
{
    return CommandOutput({"qpdf", "--show-object=" + std::to_string(id.number), "--filtered-stream-data", path});
}

std::string XPath(const std::string& xml, const std::string& expression)
{
    // The newline that xmllint adds is kept, so the expected strings end in "\n".
    return CommandOutput({"xmllint", "--xpath", expression, "-"}, xml);
}

// Forms in the wild hold an "&" that begins no reference, which other readers take for the character: the form
// loads, and writes the data back well formed.
TEST(DatasetsWriter, ReadsAnAmpersandThatBeginsNoReferenceAndWritesItEscaped)
{
    CTempDir files;
    const std::string packet = "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data>"
                               "<order firm=\"R&D\"><name>Smith & Sons</name><qty>1</qty></order></xfa:data>"
                               "</xfa:datasets>";
    const TLoadedForm form({{"template", Template("")}, {"datasets", packet}}, true);
    ASSERT_EQ(form.error, TPdfError::None);
    EXPECT_EQ(static_cast<data::DataValue*>(form.Resolve("$data.order.name"))->Value(), "Smith & Sons");
    EXPECT_EQ(static_cast<data::DataValue*>(form.Resolve("$data.order.firm"))->Value(), "R&D");

    // Neither value with an ampersand is edited. The change to qty is what makes SaveDatasets
    // write the packet anew; unchanged, it would keep its bytes, and xmllint would refuse the bare
    // "&".
    ASSERT_EQ(static_cast<data::DataValue*>(form.Resolve("$data.order.qty"))->SetValue(nullptr, "2"), TPdfError::None);
    ASSERT_EQ(form.root->SaveDatasets(), TPdfError::None);
    const std::string saved =
        SavedPacket(files.Write("saved.pdf", SavedBytes(*form.document)), form.root->DatasetsId());
    EXPECT_EQ(RunCommand({"xmllint", "--noout", "-"}, saved).exitCode, 0) << saved;
    EXPECT_EQ(XPath(saved, "string(//name)"), "Smith & Sons\n");
    EXPECT_EQ(XPath(saved, "string(//order/@firm)"), "R&D\n");
}

TEST(DatasetsWriter, ReplacesTheStreamUnderItsNumber)
{
    CTempDir files;
    const TLoadedForm form({{"template", Template("")}, {"datasets", kPacket}}, true);
    ASSERT_EQ(form.error, TPdfError::None);
    const CPdfObjectIdentifier id = form.root->DatasetsId();
    ASSERT_FALSE(id.IsNull());

    // Nothing changed: the stream stays as it was read, declaration and all.
    ASSERT_EQ(form.root->SaveDatasets(), TPdfError::None);
    const std::string unchanged = files.Write("unchanged.pdf", SavedBytes(*form.document));
    // Compared byte for byte, as a serialized packet would have lost its declaration.
    EXPECT_EQ(SavedPacket(unchanged, id), kPacket);

    // The value mixes characters that need escaping with one that takes four bytes in UTF-8, and
    // goes into both an element and an attribute.
    const std::string value = "<&\"\xF0\x9F\x98\x80";
    ASSERT_EQ(static_cast<data::DataValue*>(form.Resolve("$data.order.qty"))->SetValue(nullptr, value),
              TPdfError::None);
    ASSERT_EQ(static_cast<data::DataValue*>(form.Resolve("$data.order.n"))->SetValue(nullptr, value), TPdfError::None);
    ASSERT_EQ(form.root->SaveDatasets(), TPdfError::None);
    const std::string saved = files.Write("saved.pdf", SavedBytes(*form.document));
    EXPECT_EQ(QpdfComplaints(saved), "");
    const std::string packet = SavedPacket(saved, id);
    EXPECT_EQ(RunCommand({"xmllint", "--noout", "-"}, packet).exitCode, 0) << packet;
    EXPECT_EQ(XPath(packet, "string(//qty)"), value + "\n");
    EXPECT_EQ(XPath(packet, "string(//order/@n)"), value + "\n");
    // The prefix x is not declared to xmllint, so the expression matches by local name.
    EXPECT_EQ(XPath(packet, "string(//*[local-name()='unknown']/@*[local-name()='y'])"), "z\n");
    EXPECT_EQ(XPath(packet, "string(//*[local-name()='unknown'])"), "kept\n");
    // Without the stream data option qpdf prints the dictionary, which must carry its type after
    // the content was replaced.
    const std::string dictionary = CommandOutput({"qpdf", "--show-object=" + std::to_string(id.number), saved});
    EXPECT_NE(dictionary.find("/Type /EmbeddedFile"), std::string::npos) << dictionary;

    // The saved file loads again, with the new data.
    const TLoadedForm reloaded({{"template", Template("")}, {"datasets", packet}});
    ASSERT_EQ(reloaded.error, TPdfError::None);
    EXPECT_EQ(static_cast<data::DataValue*>(reloaded.Resolve("$data.order.qty"))->Value(), value);
}

}  // namespace
}  // namespace xfa::testing
