#pragma once

// The actions that lead somewhere or run something. See form_actions.h for those that address form fields.

#include "navigation/actions/action.h"
#include "navigation/destination.h"
#include "navigation/file_specification.h"

class CPdfActionGoTo final : public CPdfActionOfType<CPdfAction::TType::GoTo> {
public:
    static TPdfError Create(const CPdfDestination& destination, CPdfActionPtr& result);

    const CPdfDestination& Destination() const { return m_destination; }

private:
    TPdfError Load(const CPdfDictionary& dictionary, CPdfResolver& resolver) override;
    TPdfError Serialize(CPdfDictionary& dictionary) const override;

    CPdfDestination m_destination;
};

class CPdfActionGoToRemote final : public CPdfActionOfType<CPdfAction::TType::GoToR> {
public:
    /// Null when the action names none.
    CPdfFileSpecification* File() const { return m_file; }
    const CPdfDestination& Destination() const { return m_destination; }
    bool NewWindow() const { return m_newWindow; }

private:
    TPdfError Load(const CPdfDictionary& dictionary, CPdfResolver& resolver) override;

    CPdfDestination m_destination;
    CPdfFileSpecificationPtr m_file;
    bool m_newWindow = false;
};

class CPdfActionURI final : public CPdfActionOfType<CPdfAction::TType::URI> {
public:
    /// Percent-escapes what may not stand in a URI. Existing escapes pass through.
    static TPdfError Create(std::u16string_view uri, bool isMap, CPdfActionPtr& result);

    std::string_view URI() const { return m_uri; }
    bool IsMap() const { return m_isMap; }

private:
    TPdfError Load(const CPdfDictionary& dictionary, CPdfResolver& resolver) override;
    TPdfError Serialize(CPdfDictionary& dictionary) const override;

    CPdfAsciiStringBuffer m_uri;
    bool m_isMap = false;
};

class CPdfActionLaunch final : public CPdfActionOfType<CPdfAction::TType::Launch> {
public:
    /// One that opens a URL. It can be run but not stored.
    static TPdfError Create(std::u16string_view url, bool newWindow, CPdfActionPtr& result);

    /// Null when the action names none.
    CPdfFileSpecification* FileSpecification() const { return m_file; }
    bool NewWindow() const { return m_newWindow; }

    /// The parameters for Windows. A text is null when it is absent.
    const CPdfAsciiStringBuffer& WinFile() const { return m_winFile; }
    const CPdfAsciiStringBuffer& WinDefaultDir() const { return m_winDefaultDir; }
    const CPdfAsciiStringBuffer& WinParams() const { return m_winParams; }
    bool WinPrint() const { return m_winPrint; }

private:
    TPdfError Load(const CPdfDictionary& dictionary, CPdfResolver& resolver) override;

    CPdfFileSpecificationPtr m_file;
    bool m_newWindow = false;
    CPdfAsciiStringBuffer m_winFile;
    CPdfAsciiStringBuffer m_winDefaultDir;
    CPdfAsciiStringBuffer m_winParams;
    bool m_winPrint = false;
};

class CPdfActionNamed final : public CPdfActionOfType<CPdfAction::TType::Named> {
public:
    /// It can be run but not stored.
    static TPdfError Create(std::string_view name, CPdfActionPtr& result);

    std::string_view Name() const { return m_name; }

private:
    TPdfError Load(const CPdfDictionary& dictionary, CPdfResolver& resolver) override;

    CPdfAsciiStringBuffer m_name;
};

class CPdfActionJS final : public CPdfActionOfType<CPdfAction::TType::JavaScript> {
public:
    static TPdfError Create(std::u16string_view script, CPdfActionPtr& result);

    std::u16string_view Script() const { return m_script; }

    /// Whether the script's stream decodes to more than a stream kept in memory may hold. The script is then empty,
    /// for its runner to say why, and the action writes the stream back as it stands.
    bool IsOversized() const { return !m_oversizedStream.IsNull(); }

private:
    TPdfError Load(const CPdfDictionary& dictionary, CPdfResolver& resolver) override;
    TPdfError Serialize(CPdfDictionary& dictionary) const override;

    CPdfStringBuffer m_script;
    CPdfObjectIdentifier m_oversizedStream;
};
