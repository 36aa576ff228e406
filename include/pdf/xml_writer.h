#pragma once

#include "pdf/base.h"

#include <iosfwd>
#include <vector>

namespace PDF {

/// Receives markup one element at a time: a start tag, its attributes, its children, its end tag. The library calls
/// it only from the thread that asked for the markup, and lets any exception that it throws travel to that caller.
class PDF_API XmlWriter {
public:
    virtual ~XmlWriter() = default;

    /// Opens an element as a child of the one that is open; its attributes follow before anything else.
    virtual void WriteStartElement(std::string_view name) = 0;

    /// An attribute of the element that was just opened. The value is text, not yet escaped.
    virtual void WriteAttributeString(std::string_view name, std::string_view value) = 0;

    /// Closes the innermost open element.
    virtual void WriteEndElement() = 0;
};

/// Writes UTF-8 markup to a stream that the caller owns and keeps open, with no declaration and no indentation; an
/// element without children is written as an empty-element tag. Used by one thread at a time.
class PDF_API XmlStreamWriter final : public XmlWriter {
public:
    explicit XmlStreamWriter(std::ostream& output) : mOutput(output) {}

    /// Throws std::logic_error for a name that is empty, and std::ios_base::failure when the stream fails.
    void WriteStartElement(std::string_view name) override;

    /// Throws std::logic_error when no start tag is open, since text has followed it or it has been ended.
    void WriteAttributeString(std::string_view name, std::string_view value) override;

    /// Throws std::logic_error when no element is open.
    void WriteEndElement() override;

    /// Whether every element that was opened has been closed.
    bool IsComplete() const { return mOpen.empty(); }

private:
    void CloseStartTag();
    void Write(std::string_view text);

    std::ostream& mOutput;
    std::vector<std::string> mOpen;
    bool mStartTagOpen = false;
};

}  // namespace PDF
