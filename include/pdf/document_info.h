#pragma once

#include "pdf/base.h"

#include <chrono>
#include <optional>
#include <vector>

class CPdfDocument;

namespace PDF {

class Document;

/// The title, authors and other descriptive data of a document, from its XMP packet and its Info dictionary.
///
/// A getter answers nothing for what is absent, and giving a setter std::nullopt removes the value. A change can be
/// read at once, and is written, to the packet only, with the next push; the document then raises PropertyChanged.
/// Members throw AccessDenied until the password is given.
class PDF_API DocumentInfo : public Object {
public:
    using Phrases = std::vector<std::u16string>;

    void Dispose() noexcept { m_pDocument.reset(); }

    /// The text in the document's default language, whichever is asked for. The setters replace all languages.
    std::optional<std::u16string> GetTitle(std::u16string_view language = {}) const;
    std::optional<std::u16string> GetSubject(std::u16string_view language = {}) const;
    void SetTitle(std::optional<std::u16string_view> title);
    void SetSubject(std::optional<std::u16string_view> subject);

    /// One text is split at ";" and ",", except between double quotes.
    std::optional<Phrases> Authors() const;
    void SetAuthors(const std::optional<Phrases>& authors);
    void SetAuthors(std::u16string_view authors);
    std::optional<Phrases> Keywords() const;
    void SetKeywords(const std::optional<Phrases>& keywords);
    void SetKeywords(std::u16string_view keywords);

    /// The program that the content was made with, and the one that wrote the PDF.
    std::optional<std::u16string> Creator() const;
    std::optional<std::u16string> Producer() const;
    void SetProducer(std::optional<std::u16string_view> producer);

    /// As text, normally in the form of ISO 8601.
    std::optional<std::u16string> CreationDate() const;
    std::optional<std::u16string> ModificationDate() const;

    /// The instant of "D:20240102030405Z" or "2024-01-02T03:04:05Z". Throws Error for text of neither form.
    static std::chrono::sys_seconds TryParseDate(std::u16string_view date);

    /// The one text that SetAuthors and SetKeywords split into these phrases; empty without any.
    static std::u16string SerializePhrases(const std::optional<Phrases>& phrases);

    /// The library's side.
    explicit DocumentInfo(Document& document);

private:
    std::shared_ptr<CPdfDocument> m_pDocument;
};

}  // namespace PDF
