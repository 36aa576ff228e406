/*
 * Writes XML to a stream piece by piece, keeping a stack of open element names so that end tags
 * match. A start tag stays unfinished until the next call shows whether attributes, a child or the
 * end follows. Starting a, starting b and ending twice thus gives <a><b/></a>. Calls out of order
 * throw std::logic_error.
 */
#include "pdf/xml_writer.h"

#include <ostream>
#include <stdexcept>

namespace PDF {

namespace {

/// Escapes what the value of an attribute in double quotes cannot hold as it is. Line breaks and tabs are escaped
/// too, since a reader would otherwise turn them into blanks.
std::string Escaped(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    // One pass over the input means that the ampersands of inserted escapes are not escaped again.
    for (const char character : text) {
        switch (character) {
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '&': escaped += "&amp;"; break;
        case '"': escaped += "&quot;"; break;
        case '\t': escaped += "&#9;"; break;
        case '\n': escaped += "&#10;"; break;
        case '\r': escaped += "&#13;"; break;
        default: escaped += character;
        }
    }
    return escaped;
}

}  // namespace

void XmlStreamWriter::WriteStartElement(std::string_view name)
{
    if (name.empty())
        throw std::logic_error("an element needs a name");
    // The parent's start tag must be finished before a child begins; from then on the parent takes
    // no more attributes.
    CloseStartTag();
    Write("<");
    Write(name);
    mOpen.emplace_back(name);
    mStartTagOpen = true;
}

void XmlStreamWriter::WriteAttributeString(std::string_view name, std::string_view value)
{
    if (!mStartTagOpen || name.empty())
        throw std::logic_error("an attribute belongs in an open start tag");
    Write(" ");
    Write(name);
    Write("=\"");
    Write(Escaped(value));
    Write("\"");
}

void XmlStreamWriter::WriteEndElement()
{
    if (mOpen.empty())
        throw std::logic_error("no element is open");
    // Nothing was written inside the element, so the short form suffices.
    if (mStartTagOpen) {
        Write("/>");
        mStartTagOpen = false;
    } else {
        Write("</");
        Write(mOpen.back());
        Write(">");
    }
    mOpen.pop_back();
}

void XmlStreamWriter::CloseStartTag()
{
    if (mStartTagOpen)
        Write(">");
    mStartTagOpen = false;
}

void XmlStreamWriter::Write(std::string_view text)
{
    // Checked after each piece, so a failing stream stops the writer at once.
    mOutput.write(text.data(), std::streamsize(text.size()));
    if (!mOutput)
        throw std::ios_base::failure("the markup cannot be written");
}

}  // namespace PDF
