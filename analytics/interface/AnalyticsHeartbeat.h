// The background thread that reports "Using" at start and then once per period.
#pragma once

namespace Velmar::QM::Voxtrel
{
// Starts the heartbeat thread once per process. Never throws: when the thread cannot be started,
// nothing runs and a later call tries again.
void StartAnalyticsHeartbeat() noexcept;

// Wakes the heartbeat, waits for it to end (a report in flight finishes within its time-outs) and
// releases its hold on the library. The heartbeat is not started again afterwards.
void StopAnalyticsHeartbeat() noexcept;
} // namespace Velmar::QM::Voxtrel
