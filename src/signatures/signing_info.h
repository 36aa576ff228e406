#pragma once

// The parameters of one signing or time-stamping: the kind of signature and its algorithms, the texts that it states,
// what it lets others change afterwards, and the time stamp to ask for. The application and the signature field fill
// it in, the signer reads it and hands back the time stamp that it obtained. One thread at a time.

#include "core/strings/date_time.h"
#include "signatures/build_properties.h"
#include "signatures/signature_capabilities.h"
#include "signatures/signature_references.h"
#include "signatures/time_stamp.h"

class CPdfSigningInfo final : public CPdfRefObjectBase {
public:
    using TCaps = CPdfSignatureCapabilities;

    static TPdfError Create(CPdfAutoReleasePtr<CPdfSigningInfo>& result);

    CPdfSigningInfo() = default;

    TCaps::TSigType type = TCaps::UnknownType;
    TCaps::TFilter filter = TCaps::TFilter(0);
    TCaps::TSubFilter subFilter = TCaps::TSubFilter(0);
    TCaps::TDigestAlgorithm digest = TCaps::UnknownDigest;
    TCaps::TEncryptAlgorithm encryption = TCaps::UnknownEncryption;
    CPdfStringBuffer reason;
    /// An empty one writes no attestation.
    CPdfStringBuffer legalAttestation;
    /// Undefined: the signature states no time ("M").
    CPdfDateTime signingTime;
    CPdfStringBuffer name;
    CPdfStringBuffer location;
    CPdfStringBuffer contactInfo;
    /// The access that a certification grants; Unknown for an approval.
    TPdfMDPAccess mdpPermissions = TPdfMDPAccess::Unknown;
    TPdfFieldLockAction lockAction = TPdfFieldLockAction::None;
    bool createTimeStamp = false;
    CPdfStringBuffer timeStampServerUrl;
    /// Whether the revocation data of the signer's chain is embedded.
    bool addRevocationInfo = false;
    /// What the signature states of the software that made it.
    CPdfSignatureBuildProp buildProperties;

    /// The fully qualified names of the fields that the lock action includes or excludes.
    const CPdfStringArray<char16_t>& LockFields() const { return m_lockFields; }
    /// A name already listed is not listed again. NoMemory.
    TPdfError AddLockField(std::u16string_view fieldName);

    /// The time stamp that the signer obtained; null before.
    CPdfTimeStamp* TimeStamp() const { return m_timeStamp; }
    void SetTimeStamp(CPdfTimeStamp* timeStamp) { m_timeStamp = PdfRetain(timeStamp); }

private:
    CPdfStringArray<char16_t> m_lockFields;
    CPdfAutoReleasePtr<CPdfTimeStamp> m_timeStamp;
};
