#pragma once

#include "core/clock.h"

#include <QCoroTask>

#include <chrono>

namespace lumivo {

// Waits `delay` on a timer of `timers`, so tests can move time instead of sleeping.
QCoro::Task<> waitFor(TimerSource& timers, std::chrono::milliseconds delay);

} // namespace lumivo
