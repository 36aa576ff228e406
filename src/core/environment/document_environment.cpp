/*
 * Forwards the host operations of IPdfEnvironment to whatever Environment() returns, and builds
 * the environments of temporary documents. The target is looked up by a virtual call on each
 * operation, so a derived class redirects them all by overriding that one method.
 * CPdfTempEnvironment returns its base there, which forwards in turn, so a call climbs the chain
 * of bases until an override answers it. Arguments and error codes pass through unchanged. The one
 * state kept here is the counter in CPdfTempEnvironment::Create, which numbers update files across
 * all threads and bases.
 */
#include "core/environment/document_environment.h"

#include "core/strings/text.h"

#include <atomic>

TPdfError CPdfDocumentEnvironment::FindSystemFont(const CPdfFontDescriptor& descriptor,
                                                  std::optional<std::string_view> collection, size_t fallbackLevel,
                                                  const CPdfRichTextStyle* style,
                                                  CPdfAutoReleasePtr<CPdfSystemFontLocator>& result)
{
    return Environment().FindSystemFont(descriptor, collection, fallbackLevel, style, result);
}

// IPdfEnvironment has a default body for this one, answering NotFound. Without this override that
// default would answer and the host's own search would never be reached. The same holds for the
// other operations with a default, such as SaslPrep, MinLineWidthInPixels and TakeValuesIntoXfa.
TPdfError CPdfDocumentEnvironment::FindSystemFontForCharacter(char32_t codePoint, const CPdfRichTextStyle* style,
                                                              CPdfAutoReleasePtr<CPdfSystemFontLocator>& result)
{
    return Environment().FindSystemFontForCharacter(codePoint, style, result);
}

void CPdfDocumentEnvironment::OnFontDescriptorCreated(CPdfSystemFontLocator& locator,
                                                      const CPdfFontDescriptor& descriptor)
{
    Environment().OnFontDescriptorCreated(locator, descriptor);
}

TPdfError CPdfDocumentEnvironment::LoadSystemCMap(std::string_view name, CPdfGenericCMap& cmap)
{
    return Environment().LoadSystemCMap(name, cmap);
}

TPdfError CPdfDocumentEnvironment::LoadSystemXObject(std::string_view category, std::string_view name,
                                                     const CPdfColorSpace& fillColor,
                                                     CPdfAutoReleasePtr<CPdfDictionary>& header,
                                                     CPdfAsciiStringBuffer& content)
{
    return Environment().LoadSystemXObject(category, name, fillColor, header, content);
}

TPdfError CPdfDocumentEnvironment::GetSystemXObjectNames(std::string_view category, CPdfStringArray<char>& names)
{
    return Environment().GetSystemXObjectNames(category, names);
}

TPdfError CPdfDocumentEnvironment::LoadSystemCMYKProfile(void*& profile)
{
    return Environment().LoadSystemCMYKProfile(profile);
}

TPdfError CPdfDocumentEnvironment::GenerateDocumentId(const CPdfDocumentBase& document, CPdfByteVector& id) const
{
    return Environment().GenerateDocumentId(document, id);
}

TPdfError CPdfDocumentEnvironment::GenerateRandomSequence(std::span<uint8_t> buffer) const
{
    return Environment().GenerateRandomSequence(buffer);
}

TPdfError CPdfDocumentEnvironment::GetCodePageRepresentations(std::u16string_view text,
                                                              IPdfCollection<std::string_view>& sequences) const
{
    return Environment().GetCodePageRepresentations(text, sequences);
}

// The buffer's length is part of the span's type, so a caller with an array of another size than
// 128 does not compile, and no length check is needed on the way.
TPdfError CPdfDocumentEnvironment::SaslPrep(std::string_view password,
                                            std::span<char, kSaslPrepBufferSize> prepared) const
{
    return Environment().SaslPrep(password, prepared);
}

double CPdfDocumentEnvironment::MinLineWidthInPixels() const
{
    return Environment().MinLineWidthInPixels();
}

TPdfError CPdfDocumentEnvironment::OpenFile(std::u16string_view path, CPdfFile::TFlags mode, CPdfFilePtr& result) const
{
    return Environment().OpenFile(path, mode, result);
}

TPdfError CPdfDocumentEnvironment::DeleteFile(std::u16string_view path) const
{
    return Environment().DeleteFile(path);
}

// The destination comes first. Both paths have the same type, so the compiler does not notice if
// they are exchanged.
TPdfError CPdfDocumentEnvironment::MoveFile(std::u16string_view destination, std::u16string_view source) const
{
    return Environment().MoveFile(destination, source);
}

// Goes through the environment and not straight to file.Link, so that a host which overrides
// LinkFile is still asked.
TPdfError CPdfDocumentEnvironment::LinkFile(std::u16string_view path, const CPdfFile& file) const
{
    return Environment().LinkFile(path, file);
}

TPdfError CPdfDocumentEnvironment::GetTempFilePath(CPdfStringBuffer& result) const
{
    return Environment().GetTempFilePath(result);
}

size_t CPdfDocumentEnvironment::XObjectCacheSize() const
{
    return Environment().XObjectCacheSize();
}

// CPdfTempEnvironment overrides this together with CanRunInBackground, and the two have to keep
// agreeing: one refuses the work, the other says beforehand that it will.
TPdfError CPdfDocumentEnvironment::RunInBackground(IPdfAsyncTaskInternal& task, CPdfTaskHandlePtr* taskHandle)
{
    return Environment().RunInBackground(task, taskHandle);
}

bool CPdfDocumentEnvironment::CanRunInBackground() const
{
    return Environment().CanRunInBackground();
}

bool CPdfDocumentEnvironment::RunningOnMainThread() const
{
    return Environment().RunningOnMainThread();
}

TPdfError CPdfDocumentEnvironment::GetDefaultFieldNamePrefix(TPdfFieldType type, CPdfStringBuffer& prefix) const
{
    return Environment().GetDefaultFieldNamePrefix(type, prefix);
}

TPdfError CPdfDocumentEnvironment::GetProductName(CPdfStringBuffer& name) const
{
    return Environment().GetProductName(name);
}

TPdfError CPdfDocumentEnvironment::CreateLock(CPdfAutoReleasePtr<IPdfSyncLock>& result) const
{
    return Environment().CreateLock(result);
}

void CPdfDocumentEnvironment::Sleep(int32_t milliseconds) const
{
    Environment().Sleep(milliseconds);
}

TPdfError CPdfDocumentEnvironment::CreateEventHandler(CPdfDocument& document,
                                                      CPdfAutoReleasePtr<CPdfEventHandler>& result)
{
    return Environment().CreateEventHandler(document, result);
}

TPdfError CPdfDocumentEnvironment::TakeValuesIntoXfa(CPdfDocument& document,
                                                     std::span<const CPdfAutoReleasePtr<CPdfFormField>> fields)
{
    return Environment().TakeValuesIntoXfa(document, fields);
}

// The callee reads from `arguments`, after which the list must not be read again here. Ending it
// stays with whoever started it, as PdfLog does.
void CPdfDocumentEnvironment::Log(PdfLogLevel level, const char* format, va_list arguments)
{
    Environment().Log(level, format, arguments);
}

TPdfError CPdfDocumentEnvironment::CreateTextRecognizer(const CPdfStringArray<char16_t>& languages,
                                                        CPdfAutoReleasePtr<IPdfTextRecognizer>& result)
{
    return Environment().CreateTextRecognizer(languages, result);
}

TPdfError CPdfTempEnvironment::Create(CPdfDocumentEnvironment& base, TAccess access,
                                      CPdfAutoReleasePtr<CPdfDocumentEnvironment>& result, std::u16string_view suffix)
{
    // Tested before anything is made, so a refused call uses up no number and leaves `result`
    // alone.
    if (suffix.empty())
        return TPdfError::InvalidArgument;
    // Shared by all callers in the process. The increment below is atomic and yields the new
    // value, so two threads never get the same number; the first is 1.
    static std::atomic<uint64_t> s_made;
    CPdfAutoReleasePtr<CPdfTempEnvironment> made;
    PDF_TRY(PdfCreate(made, base, access));
    PDF_TRY(made->m_suffix.Set(suffix));
    // The number follows the suffix: ".clipboard" on the third call to get here becomes
    // ".clipboard3".
    PDF_TRY(PdfFormatInteger(int64_t(++s_made), made->m_suffix));
    // Handed over only once the suffix is complete, so a failure above leaves the caller's
    // `result` as it was.
    result = std::move(made);
    return TPdfError::None;
}

TPdfError CPdfTempEnvironment::GetUpdateFileName(CPdfStringBuffer& result) const
{
    // Decided before the base is asked, so a read-only environment has no update file even where
    // its base has one.
    if (m_access == TAccess::ReadOnly)
        return TPdfError::Unsupported;
    // The base's path has to be there before the suffix is added to it. A base without an update
    // file ends the call with its own error. When the base is temporary too, the suffixes add up,
    // as in "x.clipboard1.clipboard2".
    PDF_TRY(m_base->GetUpdateFileName(result));
    return result.Append(m_suffix.View());
}
