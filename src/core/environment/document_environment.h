#pragma once

#include "core/environment/environment.h"

/// The environment of one document: the application's, plus the names of the document's own files.
class CPdfDocumentEnvironment : public CPdfRefObjectBase, public IPdfEnvironment {
public:
    /// Where every operation of IPdfEnvironment is forwarded.
    virtual IPdfEnvironment& Environment() const = 0;

    /// The paths of the working copy and of the update file. Unsupported when the document has none.
    virtual TPdfError GetCacheFileName(CPdfStringBuffer& result) const = 0;
    virtual TPdfError GetUpdateFileName(CPdfStringBuffer& result) const = 0;

    /// Whether those files outlive the document; otherwise closing it deletes the update file.
    virtual bool CacheAndUpdateFilesArePlatformOwned() const { return false; }

    /// Whether a completed save marks the document as saved at once, or leaves that to the host.
    virtual bool ShouldAutoUpdateSavedState() const { return true; }

    TPdfError FindSystemFont(const CPdfFontDescriptor& descriptor, std::optional<std::string_view> collection,
                             size_t fallbackLevel, const CPdfRichTextStyle* style,
                             CPdfAutoReleasePtr<CPdfSystemFontLocator>& result) override;
    TPdfError FindSystemFontForCharacter(char32_t codePoint, const CPdfRichTextStyle* style,
                                         CPdfAutoReleasePtr<CPdfSystemFontLocator>& result) override;
    void OnFontDescriptorCreated(CPdfSystemFontLocator& locator, const CPdfFontDescriptor& descriptor) override;
    TPdfError LoadSystemCMap(std::string_view name, CPdfGenericCMap& cmap) override;
    TPdfError LoadSystemXObject(std::string_view category, std::string_view name, const CPdfColorSpace& fillColor,
                                CPdfAutoReleasePtr<CPdfDictionary>& header, CPdfAsciiStringBuffer& content) override;
    TPdfError GetSystemXObjectNames(std::string_view category, CPdfStringArray<char>& names) override;
    TPdfError LoadSystemCMYKProfile(void*& profile) override;
    TPdfError GenerateDocumentId(const CPdfDocumentBase& document, CPdfByteVector& id) const override;
    TPdfError GenerateRandomSequence(std::span<uint8_t> buffer) const override;
    TPdfError GetCodePageRepresentations(std::u16string_view text,
                                         IPdfCollection<std::string_view>& sequences) const override;
    TPdfError SaslPrep(std::string_view password, std::span<char, kSaslPrepBufferSize> prepared) const override;
    double MinLineWidthInPixels() const override;
    TPdfError OpenFile(std::u16string_view path, CPdfFile::TFlags mode, CPdfFilePtr& result) const override;
    TPdfError DeleteFile(std::u16string_view path) const override;
    TPdfError MoveFile(std::u16string_view destination, std::u16string_view source) const override;
    TPdfError LinkFile(std::u16string_view path, const CPdfFile& file) const override;
    TPdfError GetTempFilePath(CPdfStringBuffer& result) const override;
    size_t XObjectCacheSize() const override;
    TPdfError RunInBackground(IPdfAsyncTaskInternal& task, CPdfTaskHandlePtr* taskHandle) override;
    bool CanRunInBackground() const override;
    bool RunningOnMainThread() const override;
    TPdfError GetDefaultFieldNamePrefix(TPdfFieldType type, CPdfStringBuffer& prefix) const override;
    TPdfError GetProductName(CPdfStringBuffer& name) const override;
    TPdfError CreateLock(CPdfAutoReleasePtr<IPdfSyncLock>& result) const override;
    void Sleep(int32_t milliseconds) const override;
    TPdfError CreateEventHandler(CPdfDocument& document, CPdfAutoReleasePtr<CPdfEventHandler>& result) override;
    TPdfError TakeValuesIntoXfa(CPdfDocument& document,
                                std::span<const CPdfAutoReleasePtr<CPdfFormField>> fields) override;
    void Log(PdfLogLevel level, const char* format, va_list arguments) override;
    TPdfError CreateTextRecognizer(const CPdfStringArray<char16_t>& languages,
                                   CPdfAutoReleasePtr<IPdfTextRecognizer>& result) override;
};

/// The environment of a temporary document derived from another: no working copy, no background work, no scripts, and
/// an update file beside the base's.
class CPdfTempEnvironment final : public CPdfDocumentEnvironment {
public:
    enum class TAccess { Writable, ReadOnly };

    /// The update file is the base's name with the suffix and a number of this environment appended, so that the
    /// temporary documents of one base never share one. The suffix names the user (".clipboard"); none is ".tmp", under
    /// which a save writes its target. Answers InvalidArgument for an empty suffix.
    static TPdfError Create(CPdfDocumentEnvironment& base, TAccess access,
                            CPdfAutoReleasePtr<CPdfDocumentEnvironment>& result, std::u16string_view suffix);

    CPdfTempEnvironment(CPdfDocumentEnvironment& base, TAccess access) : m_base(PdfRetain(&base)), m_access(access) {}

    IPdfEnvironment& Environment() const override { return *m_base; }
    TPdfError GetCacheFileName(CPdfStringBuffer&) const override { return TPdfError::Unsupported; }
    TPdfError GetUpdateFileName(CPdfStringBuffer& result) const override;
    TPdfError RunInBackground(IPdfAsyncTaskInternal&, CPdfTaskHandlePtr*) override { return TPdfError::Unsupported; }
    bool CanRunInBackground() const override { return false; }
    bool RunningOnMainThread() const override { return true; }

    TPdfError CreateEventHandler(CPdfDocument&, CPdfAutoReleasePtr<CPdfEventHandler>&) override
    {
        return TPdfError::Unsupported;
    }

private:
    CPdfAutoReleasePtr<CPdfDocumentEnvironment> m_base;
    TAccess m_access;
    CPdfStringBuffer m_suffix;
};
