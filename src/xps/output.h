#pragma once

#include "core/error.h"
#include "pdf/xps.h"

#include <exception>

/// The application's side of one page export: its writer and its resource store, which may throw. The first exception
/// is kept for the caller of Encode, and from then on nothing more is written or asked: every call answers Unexpected,
/// so the content ends where it stands. Belongs to the thread of Encode.
class CXpsOutput {
public:
    /// Without a writer nothing is written, and painting only queues what cannot be written.
    CXpsOutput(PDF::XmlWriter* writer, PDF::IXpsResources& resources) : m_writer(writer), m_resources(resources) {}

    bool HasWriter() const { return m_writer != nullptr; }
    PDF::IXpsResources& Resources() const { return m_resources; }

    /// Runs application code; Unexpected when it throws, or when an earlier call did.
    template <typename Function>
    TPdfError Call(Function function)
    {
        if (m_exception)
            return TPdfError::Unexpected;
        try {
            function();
            return TPdfError::None;
        } catch (...) {
            m_exception = std::current_exception();
            return TPdfError::Unexpected;
        }
    }

    TPdfError Start(std::string_view element)
    {
        return Call([&] { m_writer->WriteStartElement(element); });
    }

    TPdfError Attribute(std::string_view name, std::string_view value)
    {
        return Call([&] { m_writer->WriteAttributeString(name, value); });
    }

    TPdfError End()
    {
        return Call([&] { m_writer->WriteEndElement(); });
    }

    /// Throws what the application threw, if it did.
    void Rethrow() const
    {
        if (m_exception)
            std::rethrow_exception(m_exception);
    }

private:
    PDF::XmlWriter* m_writer;
    PDF::IXpsResources& m_resources;
    std::exception_ptr m_exception;
};
