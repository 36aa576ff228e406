#pragma once

#include "filters/flate_filter_base.h"

struct z_stream_s;

/// FlateDecode. Damage is no error: the output goes on from the next full-flush point, or ends.
class CPdfFlateFilter final : public CPdfFlateFilterBase {
public:
    CPdfFlateFilter();

    TPdfError Init(const CPdfDictionary* decodeParms) override;

private:
    ~CPdfFlateFilter() override;

    TPdfError Decompress(TPdfBytes& input, CPdfByteVector& output, size_t limit) override;

    std::unique_ptr<z_stream_s> m_stream;
};
