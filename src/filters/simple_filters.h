#pragma once

// The three decode filters without parameters. Each answers Unexpected for input outside its format.

#include "filters/buffering_filter.h"

/// A format with an end-of-data mark.
class CPdfDelimitedFilter : public CPdfBufferingFilter {
public:
    bool IsEndOfData() const final { return m_finished; }
    bool CanDetectEndOfData() const final { return true; }

protected:
    bool m_finished = false;
};

/// Data without "~>" is accepted when it ends between two groups.
class CPdfASCII85Filter final : public CPdfDelimitedFilter {
public:
    TPdfError Write(TPdfBytes data, bool final) override;
    TPdfBytes EndMark() const override { return AsBytes("~>"); }

private:
    TPdfError Take(uint8_t character);
    TPdfError FlushGroup();

    uint32_t m_value = 0;
    int m_digits = 0;
    bool m_tildeSeen = false;
};

/// An odd last digit counts only when ">" follows it.
class CPdfASCIIHexFilter final : public CPdfDelimitedFilter {
public:
    TPdfError Write(TPdfBytes data, bool final) override;
    TPdfBytes EndMark() const override { return AsBytes(">"); }

private:
    uint8_t m_highNibble = 0;
    bool m_expectHigh = true;
};

/// The end of the data is reported when a byte arrives after the end-of-data mark.
class CPdfRunLengthFilter final : public CPdfDelimitedFilter {
public:
    TPdfError Write(TPdfBytes data, bool final) override;
    TPdfBytes EndMark() const override
    {
        static constexpr uint8_t kMark[] = {kEndOfData};
        return kMark;
    }

private:
    static constexpr size_t kEndOfData = 128;
    static constexpr size_t kBetweenRuns = 256;

    /// The length byte of the current run. That of a literal run counts down as its bytes arrive.
    size_t m_state = kBetweenRuns;
};
