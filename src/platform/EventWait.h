#pragma once

namespace scrivio
{

// The container's yield: lets the event loop deliver what is pending (download completions,
// timer ticks, input) and, when nothing is, sleeps until something arrives. A short wake-up timer
// bounds the sleep so that a caller's loop condition is looked at again; a waiting loop uses no CPU.
class EventWait
{
public:
    static constexpr int kWakeUpMs = 50;
    static void yield();
};

} // namespace scrivio
