#include "navigation/actions/actions.h"

#include "core/failure_note.h"
#include "core/streams/buffered_stream.h"
#include "core/strings/text.h"
#include "document/document_base.h"

namespace {

/// A script's stream, which notes when its data passed the limit of streams kept in memory.
class CScriptStream final : public CPdfBufferedStream {
public:
    using CPdfBufferedStream::CPdfBufferedStream;

    bool passedLimit = false;

private:
    TPdfError OnStreamData(TPdfBytes data, bool final) override
    {
        const TPdfError error = CPdfBufferedStream::OnStreamData(data, final);
        passedLimit |= error == TPdfError::Unsupported;
        return error;
    }
};

/// Hands out a new action only when `fill` succeeds on it.
template <typename Action, typename Fill>
TPdfError CreateFilled(CPdfActionPtr& result, Fill fill)
{
    CPdfAutoReleasePtr<Action> action;
    PDF_TRY(PdfCreate(action));
    PDF_TRY(fill(*action));
    result = std::move(action);
    return TPdfError::None;
}

TPdfError LoadDestination(const CPdfDictionary& dictionary, CPdfResolver& resolver, CPdfDestination& destination)
{
    const CPdfObject* value = dictionary.Find("D");
    return value ? destination.LoadArray(*resolver.Document(), *value) : TPdfError::InvalidArgument;
}

TPdfError LoadOptionalFile(const CPdfDictionary& dictionary, CPdfResolver& resolver, CPdfFileSpecificationPtr& file)
{
    const CPdfObject* value = dictionary.Find("F");
    return value ? CPdfFileSpecification::Load(*resolver.Document(), *value, file) : TPdfError::None;
}

}  // namespace

void CPdfAction::MadeFor(const CPdfDocumentBase& document)
{
    m_document = document.Serial();
}

TPdfError CPdfAction::CheckDocument(const CPdfDocumentBase& document) const
{
    if (m_document == 0 || m_document == document.Serial())
        return TPdfError::None;
    return PdfNoteFailure(TPdfError::InvalidArgument, "the action was made for another document");
}

TPdfError CPdfActionGoTo::Create(const CPdfDestination& destination, CPdfActionPtr& result)
{
    return CreateFilled<CPdfActionGoTo>(result, [&](auto& action) { return action.m_destination.Set(destination); });
}

TPdfError CPdfActionGoTo::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    return LoadDestination(dictionary, resolver, m_destination);
}

TPdfError CPdfActionGoTo::Serialize(CPdfDictionary& dictionary) const
{
    CPdfObjectPtr destination;
    PDF_TRY(m_destination.ToArray(destination));
    PDF_TRY(dictionary.SetValueEx("D", destination));
    return dictionary.SetValueEx("S", CPdfName("GoTo"));
}

TPdfError CPdfActionGoToRemote::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    m_newWindow = dictionary.GetValueOr("NewWindow", false, resolver);
    PDF_TRY(LoadOptionalFile(dictionary, resolver, m_file));
    return LoadDestination(dictionary, resolver, m_destination);
}

TPdfError CPdfActionURI::Create(std::u16string_view uri, bool isMap, CPdfActionPtr& result)
{
    CPdfAsciiStringBuffer utf8;
    PDF_TRY(ConvertToUTF8(uri, utf8));
    return CreateFilled<CPdfActionURI>(result, [&](auto& action) {
        action.m_isMap = isMap;
        return ConvertToUri(utf8, action.m_uri);
    });
}

TPdfError CPdfActionURI::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    m_isMap = dictionary.GetValueOr("IsMap", false);
    CPdfByteString uri;
    PDF_TRY(dictionary.GetValueEx("URI", uri, resolver));
    return m_uri.Set(uri.substr(0, uri.find('\0')));
}

TPdfError CPdfActionURI::Serialize(CPdfDictionary& dictionary) const
{
    PDF_TRY(dictionary.SetValueEx("URI", CPdfByteString(m_uri)));
    PDF_TRY(dictionary.SetValueEx("IsMap", m_isMap));
    return dictionary.SetValueEx("S", CPdfName("URI"));
}

TPdfError CPdfActionLaunch::Create(std::u16string_view url, bool newWindow, CPdfActionPtr& result)
{
    return CreateFilled<CPdfActionLaunch>(result, [&](auto& action) {
        action.m_newWindow = newWindow;
        return CPdfFileSpecification::CreateUrl(url, action.m_file);
    });
}

TPdfError CPdfActionLaunch::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    m_newWindow = dictionary.GetValueOr("NewWindow", false, resolver);
    PDF_TRY(LoadOptionalFile(dictionary, resolver, m_file));
    if (!dictionary.Find("Win"))
        return TPdfError::None;

    const CPdfDictionary* windows = nullptr;
    PDF_TRY(dictionary.GetValueEx("Win", windows, resolver));
    CPdfByteString file;
    PDF_TRY(windows->GetValueEx("F", file, resolver));
    m_winPrint = windows->GetValueOr("O", CPdfByteString(), resolver) == "print";
    PDF_TRY(m_winFile.Set(file));
    PDF_TRY(m_winDefaultDir.Set(windows->GetValueOr("D", CPdfByteString(), resolver)));
    return m_winParams.Set(windows->GetValueOr("P", CPdfByteString(), resolver));
}

TPdfError CPdfActionNamed::Create(std::string_view name, CPdfActionPtr& result)
{
    return CreateFilled<CPdfActionNamed>(result, [&](auto& action) { return action.m_name.Set(name); });
}

TPdfError CPdfActionNamed::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    CPdfName name;
    PDF_TRY(dictionary.GetValueEx("N", name, resolver));
    return m_name.Set(name);
}

TPdfError CPdfActionJS::Create(std::u16string_view script, CPdfActionPtr& result)
{
    return CreateFilled<CPdfActionJS>(result, [&](auto& action) { return action.m_script.Set(script); });
}

TPdfError CPdfActionJS::Load(const CPdfDictionary& dictionary, CPdfResolver& resolver)
{
    if (CPdfByteString text; Succeeded(dictionary.GetValueEx("JS", text, resolver)))
        return m_script.SetPdfTextString(text);

    CPdfObjectIdentifier id;
    if (Failed(dictionary.GetValueEx("JS", id)))
        return TPdfError::InvalidArgument;
    CScriptStream stream(resolver.Document());
    const TPdfError loaded = resolver.Document()->LoadObject(id, stream);
    if (stream.passedLimit) {
        m_oversizedStream = id;
        return m_script.Set(u"");
    }
    PDF_TRY(loaded);
    return m_script.SetPdfTextString(AsText(stream.Data()));
}

TPdfError CPdfActionJS::Serialize(CPdfDictionary& dictionary) const
{
    PDF_TRY(dictionary.SetValueEx("S", CPdfName("JavaScript")));
    return IsOversized() ? dictionary.SetValueEx("JS", m_oversizedStream) : dictionary.SetValueEx("JS", Script());
}
