// The tick delay: ticks of 1/60 second, counted from the first use.
#pragma once

#include <cstdint>

namespace runtime {

constexpr int kTicksPerSecond = 60;

// Sleeps `ticks` ticks and answers the tick count at the end.
uint32_t TickDelay(uint32_t ticks);
uint32_t TickCount();

}  // namespace runtime
