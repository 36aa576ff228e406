/*
 * Reads and writes the descriptive fields of a document, such as title, authors and dates. Each
 * accessor fetches the engine's information object anew through InfoOf and keeps only the document
 * between calls. Getters report a missing entry as nullopt, while setters treat nullopt as an
 * order to reset the entry. Phrase lists are converted between engine and standard containers on
 * the way.
 */
#include "pdf/document_info.h"

#include "api/bridge.h"
#include "core/strings/date_time.h"
#include "core/strings/text.h"
#include "document/document.h"
#include "navigation/metadata/document_info.h"
#include "pdf/document.h"

namespace PDF {

namespace {

using TPhrases = CPdfDocumentInfo::TPhrases;

CPdfAutoReleasePtr<CPdfDocumentInfo> InfoOf(const std::shared_ptr<CPdfDocument>& document)
{
    CPdfAutoReleasePtr<CPdfDocumentInfo> info;
    Check(Alive(document).GetDocumentInfo(info));
    return info;
}

/// False for NotFound; any other error is thrown.
bool IsFound(TPdfError result)
{
    Check(AllowMissing(result));
    return Succeeded(result);
}

// The getter is passed as a member pointer, and extra arguments go before the output buffer. An
// entry that is found but empty gives an empty string, which callers can tell from the nullopt of
// a missing one.
template <typename Getter, typename... Arguments>
std::optional<std::u16string> ReadText(CPdfDocumentInfo& info, Getter get, Arguments... arguments)
{
    CPdfStringBuffer text;
    return IsFound((info.*get)(arguments..., text)) ? std::optional(std::u16string(text.View())) : std::nullopt;
}

std::optional<DocumentInfo::Phrases> ReadPhrases(CPdfDocumentInfo& info, TPdfError (CPdfDocumentInfo::*get)(TPhrases&))
{
    TPhrases phrases;
    if (!IsFound((info.*get)(phrases)))
        return std::nullopt;
    DocumentInfo::Phrases result;
    for (const auto& phrase : phrases)
        result.emplace_back(phrase.View());
    return result;
}

// Add may fail for a single phrase; the exception then leaves before the caller has passed
// anything to the engine.
TPhrases EnginePhrases(const DocumentInfo::Phrases& phrases)
{
    TPhrases result;
    for (const std::u16string& phrase : phrases)
        Check(result.Add(phrase));
    return result;
}

}  // namespace

DocumentInfo::DocumentInfo(Document& document) : m_pDocument(Hold(document.PdfDocument())) {}

std::optional<std::u16string> DocumentInfo::GetTitle(std::u16string_view) const
{
    return ReadText(*InfoOf(m_pDocument), &CPdfDocumentInfo::GetTitle, std::nullopt);
}

std::optional<std::u16string> DocumentInfo::GetSubject(std::u16string_view) const
{
    return ReadText(*InfoOf(m_pDocument), &CPdfDocumentInfo::GetSubject, std::nullopt);
}

// An empty title is not the same as nullopt: the empty text goes to SetTitle, and only nullopt
// reaches ResetTitle. The other optional setters below choose in the same way.
void DocumentInfo::SetTitle(std::optional<std::u16string_view> title)
{
    const auto info = InfoOf(m_pDocument);
    Check(title ? info->SetTitle(*title) : info->ResetTitle());
}

void DocumentInfo::SetSubject(std::optional<std::u16string_view> subject)
{
    const auto info = InfoOf(m_pDocument);
    Check(subject ? info->SetSubject(*subject) : info->ResetSubject());
}

std::optional<DocumentInfo::Phrases> DocumentInfo::Authors() const
{
    return ReadPhrases(*InfoOf(m_pDocument), &CPdfDocumentInfo::GetAuthor);
}

void DocumentInfo::SetAuthors(const std::optional<Phrases>& authors)
{
    const auto info = InfoOf(m_pDocument);
    Check(authors ? info->SetAuthors(EnginePhrases(*authors)) : info->ResetAuthors());
}

// The text goes to the engine whole; no splitting into phrases happens here, unlike in the
// overload that takes a list.
void DocumentInfo::SetAuthors(std::u16string_view authors)
{
    Check(InfoOf(m_pDocument)->SetAuthors(authors));
}

std::optional<DocumentInfo::Phrases> DocumentInfo::Keywords() const
{
    return ReadPhrases(*InfoOf(m_pDocument), &CPdfDocumentInfo::GetKeywords);
}

void DocumentInfo::SetKeywords(const std::optional<Phrases>& keywords)
{
    const auto info = InfoOf(m_pDocument);
    Check(keywords ? info->SetKeywords(EnginePhrases(*keywords)) : info->ResetKeywords());
}

void DocumentInfo::SetKeywords(std::u16string_view keywords)
{
    Check(InfoOf(m_pDocument)->SetKeywords(keywords));
}

std::optional<std::u16string> DocumentInfo::Creator() const
{
    return ReadText(*InfoOf(m_pDocument), &CPdfDocumentInfo::GetCreator);
}

std::optional<std::u16string> DocumentInfo::Producer() const
{
    return ReadText(*InfoOf(m_pDocument), &CPdfDocumentInfo::GetProducer);
}

void DocumentInfo::SetProducer(std::optional<std::u16string_view> producer)
{
    const auto info = InfoOf(m_pDocument);
    Check(producer ? info->SetProducer(*producer) : info->ResetProducer());
}

std::optional<std::u16string> DocumentInfo::CreationDate() const
{
    return ReadText(*InfoOf(m_pDocument), &CPdfDocumentInfo::GetCreationDate);
}

std::optional<std::u16string> DocumentInfo::ModificationDate() const
{
    return ReadText(*InfoOf(m_pDocument), &CPdfDocumentInfo::GetModificationDate);
}

// Tries the PDF date format first and ISO 8601 second. The first failure is dropped, so a text
// that fits neither throws the error of the ISO 8601 attempt. Text that cannot be converted to
// ASCII throws before any parsing.
std::chrono::sys_seconds DocumentInfo::TryParseDate(std::u16string_view date)
{
    CPdfAsciiStringBuffer text;
    Check(ConvertToAscii(date, text));
    CPdfDateTime parsed;
    if (Failed(parsed.Init(CPdfDateTime::TStrType::Pdf, text)))
        Check(parsed.Init(CPdfDateTime::TStrType::Iso8601, text));
    // The parsed time is taken as whole seconds since the start of 1970 in UTC, so 86400 becomes
    // midnight on 2 January 1970.
    return std::chrono::sys_seconds(std::chrono::seconds(parsed.Time()));
}

// Needs no document information object. Both nullopt and a list that serializes to nothing give an
// empty string, never a missing value.
std::u16string DocumentInfo::SerializePhrases(const std::optional<Phrases>& phrases)
{
    CPdfStringBuffer text;
    if (phrases)
        Check(CPdfDocumentInfo::SerializePhrases(EnginePhrases(*phrases), text));
    return std::u16string(text.View());
}

}  // namespace PDF
