#pragma once

#include "filters/filter.h"

/// A filter that does all its work in Write, and hands out the result in one piece.
class CPdfBufferingFilter : public CPdfFilter {
public:
    TPdfError Read(TPdfBytes& data) final
    {
        data = m_output;
        m_output.Clear();
        return TPdfError::None;
    }

protected:
    CPdfByteVector m_output;
};
