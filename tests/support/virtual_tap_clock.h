#pragma once

#include "core/tap_clock.h"
#include "platform/monotonic_tap_clock.h"
#include "support/virtual_clock.h"

namespace orv::test {

// Tap tempo's clock in virtual time: a fixed afternoon plus the virtual
// clock's milliseconds, so that presses and beats share one time line.
class VirtualTapClock final : public TapClock {
public:
    // 16 December 2026, 14:30, in milliseconds since 30 December 1899.
    static constexpr std::int64_t StartMs = 46'372 * std::int64_t{86'400'000} + 52'200'000;

    explicit VirtualTapClock(const VirtualClock& clock)
        : clock_(clock) {}
    double Now() override { return MsToDateTime(StartMs + clock_.now()); }

private:
    const VirtualClock& clock_;
};

} // namespace orv::test
