/*
 * Feeds XML to the parser and compares the tags, text, error and failure note that come back with
 * expected strings. One recorder type implements the parser's callback and turns each call into
 * readable text. The first test reads its XML from a stream of a generated PDF, and the others
 * pass text held in memory. The parser can fail after callbacks have already run, so several tests
 * check both the error and what had been recorded by then.
 */
#include "core/failure_note.h"
#include "core/parsing/xml_parser.h"
#include "support/check.h"
#include "support/command.h"
#include "support/pdf_builder.h"
#include "support/temp_dir.h"
#include "support/test_document.h"

namespace {

// Start and end tags go to one string and character data to another, so a test can compare either
// alone, but the order between a tag and the text beside it is not kept.
struct CRecorder final : CPdfXmlParser::ICallback {
    TPdfError StartElement(const CPdfXmlParser::TName& name, std::span<const CPdfXmlParser::TNamespace> namespaces,
                           std::span<const CPdfXmlParser::TAttribute> attributes) override
    {
        tags << '<' << name.prefix << '{' << name.uri << '}' << name.localName;
        for (const auto& [prefix, uri] : namespaces)
            tags << " xmlns:" << prefix << '=' << uri;
        // A tilde marks a value that the DTD supplied as a default, and an equals sign one that
        // the element wrote itself, as in "{}d~default".
        for (const auto& [key, value, isDefaulted] : attributes)
            tags << ' ' << key.prefix << '{' << key.uri << '}' << key.localName << (isDefaulted ? "~" : "=") << value;
        tags << '>';
        // The malformed and oversized inputs here expect other errors, so NotFound can be
        // recognised as the callback's own failure handed through.
        return name.localName == "stop" ? TPdfError::NotFound : TPdfError::None;
    }

    TPdfError EndElement(const CPdfXmlParser::TName& name) override
    {
        tags << "</" << name.localName << '>';
        return TPdfError::None;
    }

    TPdfError Characters(std::string_view run) override
    {
        // Appended, because child elements split the text of one document into several runs.
        text += run;
        return TPdfError::None;
    }

    TPdfError Parse(const std::string& xml) { return CPdfXmlParser::ParseBuffer(AsBytes(xml), *this); }

    std::ostringstream tags;
    std::string text;
};

}  // namespace

TEST(XmlParser, ExpandsInternalEntitiesAsXmllintDoes)
{
    // The first declaration of an entity binds, so "a" stays "café" despite the later "second".
    // Attribute p:k therefore becomes "café&", while "&a;" inside the CDATA section stays as
    // written.
    const std::string xml = R"(<!DOCTYPE r [<!ENTITY a "caf&#233;"><!ENTITY b "&a; <i>&a;</i>"><!ENTITY a "second">
        <!ATTLIST r d CDATA "default">]>
        <r xmlns="urn:r" xmlns:p="urn:p" p:k="&a;&amp;"> &b; <p:e/>&b;&lt;<![CDATA[<&a;>]]></r>)";
    CPdfBuilder pdf;
    pdf.AddPage("");
    const uint32_t stream = pdf.AddStream("", xml);

    CRecorder recorder;
    ASSERT_OK(CPdfXmlParser::Parse(*OpenDocument(pdf.Build()), {stream}, CPdfIndirectObject::TEncryption::Decrypted,
                                   recorder));
    // xmllint ends its output with a line feed. It supplies the expected text only; the tags are
    // spelled out below.
    EXPECT_EQ(recorder.text + "\n", CommandOutput({"xmllint", "--noent", "--xpath", "string(/)", "-"}, xml));
    // The i elements come from entity text and still take urn:r, the default namespace where the
    // entity is referenced. A default namespace does not apply to attributes, so d has none.
    EXPECT_EQ(recorder.tags.str(), "<{urn:r}r xmlns:=urn:r xmlns:p=urn:p p{urn:p}k=café& {}d~default>"
                                   "<{urn:r}i></i><p{urn:p}e></e><{urn:r}i></i></r>");
}

TEST(XmlParser, ReadsNoFileThatTheTextNames)
{
    const CTempDir dir;
    const std::string secret = dir.Write("secret", "secret"), dtd = dir.Write("dtd", "<!ENTITY e 'secret'>");
    CRecorder recorder;
    // The file exists, so a parser that opened it would add its content between "a" and "b". The
    // reference must yield nothing and the parse must still succeed.
    EXPECT_OK(recorder.Parse("<!DOCTYPE r [<!ENTITY e SYSTEM '" + secret + "'>]><r>a&e;b</r>"));
    EXPECT_EQ(recorder.text, "ab");

    // The results are ignored, since only the text matters: the recorder is reused, and reading
    // the DTD would append the value of e to "ab".
    PdfIgnore(recorder.Parse("<!DOCTYPE r SYSTEM '" + dtd + "'><r>&e;</r>"));
    PdfIgnore(recorder.Parse("<!DOCTYPE r [<!ENTITY % p SYSTEM '" + dtd + "'>%p;]><r>&e;</r>"));
    EXPECT_EQ(recorder.text, "ab");
}

TEST(XmlParser, RefusesMalformedTextAndEntityBombs)
{
    // Each of the 12 levels repeats the one below ten times, so two letters would grow to 2 *
    // 10^12 bytes.
    std::string nested = "<!DOCTYPE r [<!ENTITY e0 'ha'>";
    for (int i = 1; i <= 12; ++i)
        nested += "<!ENTITY e" + std::to_string(i) + " '" + Repeated("&e" + std::to_string(i - 1) + ";", 10) + "'>";
    // One level is enough here: 50000 references to 50000 characters make 2.5 GB without deep
    // nesting.
    const std::string wide =
        "<!DOCTYPE r [<!ENTITY e '" + std::string(50000, 'x') + "'>]><r>" + Repeated("&e;", 50000) + "</r>";

    for (const std::string& xml :
         {std::string(), std::string("<a><b></a>"), nested + "]><r>&e12;</r>", nested + "]><r a='&e12;'/>", wide}) {
        CRecorder recorder;
        EXPECT_EQ(recorder.Parse(xml), TPdfError::Unexpected) << xml.substr(0, 40);
        // The error alone would not show that expansion stopped early, so the text delivered
        // before it is bounded too.
        EXPECT_LT(recorder.text.size(), 10000000u);
    }
}

TEST(XmlParser, NamesTheBoundThatItsTextPassed)
{
    // The index keeps the names distinct, since a repeated attribute would be malformed:
    // attributes(2, "a") gives " a0='v' a1='v'".
    const auto attributes = [](int count, const std::string& name) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += " " + name + std::to_string(i) + "='v'";
        return text;
    };
    const auto nested = [](int depth) { return Repeated("<e>", depth) + Repeated("</e>", depth); };
    // This expands to 10 MB from about 50 KB of source, past both 1 MB and 16 times its length,
    // which is about 810 KB.
    const std::string wide = "<!DOCTYPE r [<!ENTITY e '" + std::string(50000, 'x') + "'>]><r>" + Repeated("&e;", 200);
    // e7 stands for 10^8 characters, reached through seven levels of references inside an
    // attribute value.
    std::string bomb = "<!DOCTYPE r [<!ENTITY e0 'aaaaaaaaaa'>";
    for (int i = 1; i < 8; ++i)
        bomb += "<!ENTITY e" + std::to_string(i) + " '" + Repeated("&e" + std::to_string(i - 1) + ";", 10) + "'>";
    bomb += "]><r a='&e7;'/>";
    // Each element under 250 scopes of 999 namespaces costs the library a lookup through all of them.
    const std::string scopes = Repeated("<s" + attributes(999, "xmlns:p") + ">", 250);
    // The namespace case stays within this bound and the next, with 999 attributes on an element
    // and a depth of 251, so neither can be what refuses it.
    const std::string many = "has an element with more than 1000 attributes";
    const std::string deep = "nests its elements more than 256 deep";
    // Namespace declarations count as attributes, so 600 and 401 together are one too many.
    // Attributes in entity text count as well, and so do repeated declarations in an ATTLIST. The
    // r element is a level itself: 255 nested elements reach 256.
    const struct {
        std::string xml;
        TPdfError error;
        std::string note;
    } cases[] = {
        {"<r" + attributes(1000, "a") + "/>", TPdfError::None, ""},
        {"<r" + attributes(1001, "a") + "/>", TPdfError::Unsupported, many},
        {"<r" + attributes(600, "xmlns:p") + attributes(401, "a") + "/>", TPdfError::Unsupported, many},
        {"<!DOCTYPE r [<!ENTITY e \"<i" + attributes(1001, "a") + "/>\">]><r>&e;</r>", TPdfError::Unsupported, many},
        {"<!DOCTYPE r [<!ATTLIST r" + Repeated(" d CDATA 'x'", 1001) + ">]><r/>", TPdfError::Unsupported, many},
        // What comments, character data and instructions hold is no attribute.
        {"<r><!--" + attributes(1001, "a") + "--><![CDATA[" + attributes(1001, "a") + "]]><?p" + attributes(1001, "a") +
             "?></r>",
         TPdfError::None, ""},
        {"<r>" + nested(255) + "</r>", TPdfError::None, ""},
        {"<r>" + nested(256) + "</r>", TPdfError::Unexpected, deep},
        {wide + "</r>", TPdfError::Unexpected, "expands its entities past 1 MB and 16 times its own length"},
        {bomb, TPdfError::Unexpected, "nests its entities past the reader's limit"},
        {scopes + Repeated("<e/>", 1000) + Repeated("</s>", 250), TPdfError::Unsupported,
         "declares too many namespaces in the scopes of its elements"},
    };
    for (const auto& [xml, error, note] : cases) {
        CRecorder recorder;
        // A note left by an earlier case could otherwise be taken for this one's.
        PdfClearFailureNote();
        EXPECT_EQ(recorder.Parse(xml), error) << xml.substr(0, 60);
        EXPECT_EQ(PdfTakeFailureNote(error), note) << xml.substr(0, 60);
        if (note == many) {
            EXPECT_EQ(recorder.tags.str(), "");  // Refused before the library read the element.
        }
    }
}

TEST(XmlParser, EndsAtTheCallbacksFirstFailure)
{
    // In the second input the failure comes while an entity is being expanded. In both, neither
    // the text after the stop element nor an end tag may follow.
    for (const char* xml : {"<r><stop/>text</r>", "<!DOCTYPE r [<!ENTITY e '<stop/>text'>]><r>&e;</r>"}) {
        CRecorder recorder;
        EXPECT_EQ(recorder.Parse(xml), TPdfError::NotFound);
        EXPECT_EQ(recorder.tags.str() + recorder.text, "<{}r><{}stop>");
    }
}

TEST(XmlParser, ReadsAnAmpersandThatBeginsNoReferenceAsItself)
{
    // "&&;", "&#;", "&#x;" and "&1;" have no name or digits where a reference needs them, so they
    // stay text. In the last case the CDATA ampersands pass unchanged, while "&amp;" after them
    // becomes a single one.
    const struct {
        std::string xml;
        std::string text;
        std::string tags;
    } cases[] = {
        {"<r a='R&D'>Smith & Sons &&; &#; &#x; &1;</r>", "Smith & Sons &&; &#; &#x; &1;", "<{}r {}a=R&D></r>"},
        {"<r>&amp;&#38;&#x26;&lt; caf\xC3\xA9 &</r>", "&&&< caf\xC3\xA9 &", "<{}r></r>"},
        {"<r><![CDATA[a && b]]><!-- c & d --><?p e & f?>&amp;</r>", "a && b&", "<{}r></r>"},
    };
    for (const auto& [xml, text, tags] : cases) {
        CRecorder recorder;
        EXPECT_OK(recorder.Parse(xml)) << xml;
        EXPECT_EQ(recorder.text, text) << xml;
        EXPECT_EQ(recorder.tags.str(), tags) << xml;
    }
    // A reference to an entity that nothing declares is still malformed.
    for (const std::string xml : {"<r>&unknown;</r>", "<r>&\xC3\xA9t\xC3\xA9;</r>"}) {
        // The second name begins with the two UTF-8 bytes of "é", so letters outside ASCII begin a
        // reference too.
        CRecorder recorder;
        EXPECT_EQ(recorder.Parse(xml), TPdfError::Unexpected) << xml;
    }
}
