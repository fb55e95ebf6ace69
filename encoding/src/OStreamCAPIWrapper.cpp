/*
 * Adapts a C record of callbacks to OStream: write, fail, tellp and seekp each call the record's
 * matching function, passing the record's user_data first.
 */
#include "OStreamCAPIWrapper.h"

namespace Velmar::Legacy::CAPI {

OStreamCAPIWrapper::OStreamCAPIWrapper(const OStreamCAPI& record) : m_Record(record) {}

void OStreamCAPIWrapper::write(const char* data, uint64_t size) { m_Record.write(m_Record.user_data, data, size); }
bool OStreamCAPIWrapper::fail() const { return m_Record.fail(m_Record.user_data); }
uint64_t OStreamCAPIWrapper::tellp() { return m_Record.tellp(m_Record.user_data); }
void OStreamCAPIWrapper::seekp(uint64_t position) { m_Record.seekp(m_Record.user_data, position); }

} // namespace Velmar::Legacy::CAPI
