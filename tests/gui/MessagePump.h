#pragma once

#include <functional>

namespace guitest
{
// Runs the message loop for a while: timers, async updates and window events get delivered.
void pumpMessages (int milliseconds);

// Runs the message loop until the condition holds or the time is up; returns the condition.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds);
}
