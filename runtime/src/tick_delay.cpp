/*
 * Counts ticks on the monotonic clock from an origin fixed at first use, and waits for a number of
 * them through an installed waiter or, without one, by sleeping.
 */
#include "runtime/tick_delay.h"

#include <cerrno>
#include <ctime>
#include <utility>

namespace runtime {
namespace {

int64_t NowNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int64_t StartNanoseconds() {
  static const int64_t start = NowNanoseconds();
  return start;
}

std::function<void(uint32_t)>& Waiter() {
  static std::function<void(uint32_t)> waiter;
  return waiter;
}

}  // namespace

void SetTickWaiter(std::function<void(uint32_t ticks)> waiter) {
  Waiter() = std::move(waiter);
}

uint32_t TickCount() {
  const int64_t elapsed = NowNanoseconds() - StartNanoseconds();
  // Multiplying before dividing keeps the ticks of a part second; the cast wraps modulo 2^32.
  return static_cast<uint32_t>(elapsed * kTicksPerSecond / 1'000'000'000);
}

uint32_t TickDelay(uint32_t ticks) {
  // Fixes the origin before the wait; otherwise a first call would count from the wait's end and
  // return about 0.
  StartNanoseconds();
  if (Waiter()) {
    Waiter()(ticks);
    return TickCount();
  }
  // Sleeps to an absolute deadline, so that signals that interrupt the sleep do not stretch
  // or shorten the wait.
  const int64_t deadline =
      NowNanoseconds() + static_cast<int64_t>(ticks) * 1'000'000'000 / kTicksPerSecond;
  timespec until{};
  until.tv_sec = static_cast<time_t>(deadline / 1'000'000'000);
  until.tv_nsec = static_cast<long>(deadline % 1'000'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
  return TickCount();
}

}  // namespace runtime
