// Presents the host's OStreamCAPI callback record as an OStream.
#pragma once

#include "Streams.h"

namespace Velmar::Legacy::CAPI {

class OStreamCAPIWrapper final : public OStream {
public:
    explicit OStreamCAPIWrapper(const OStreamCAPI& record);

    void write(const char* data, uint64_t size) override;
    bool fail() const override;
    uint64_t tellp() override;
    void seekp(uint64_t position) override;

private:
    OStreamCAPI m_Record;
};

} // namespace Velmar::Legacy::CAPI
