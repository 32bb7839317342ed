// The tick delay: ticks of 1/60 second, counted from the first use.
#pragma once

#include <cstdint>
#include <functional>

namespace runtime {

constexpr int kTicksPerSecond = 60;

// Sleeps `ticks` ticks and answers the tick count at the end.
uint32_t TickDelay(uint32_t ticks);
uint32_t TickCount();

// Replaces the sleep of TickDelay by `waiter` (tests use it to look at a port in the middle of
// a wait); an empty one restores the sleep.
void SetTickWaiter(std::function<void(uint32_t ticks)> waiter);

}  // namespace runtime
