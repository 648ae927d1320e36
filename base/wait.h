// The program's one pause: sleeps on a waitable timer while dispatching the calling
// thread's window messages, so windows keep painting and answering during a wait.
#pragma once

#include <cstdint>
#include <optional>

enum class WaitUnit : int32_t { milliseconds = 0, seconds = 1, minutes = 2, hours = 3 };

// Waits `interval` units (absent: 0; unit absent: milliseconds). A zero or negative
// interval returns at once. Always returns true.
bool wait_pumping_messages(std::optional<int32_t> interval = std::nullopt,
                           std::optional<WaitUnit> unit = std::nullopt);

// Dispatches every window message waiting in the calling thread's queue. A quit met
// on the way is put back for the message loop and ends the pass: false then.
bool dispatch_pending_messages();

// One wake-up of a nested wait for messages: dispatches what is queued, until a quit
// is met (and put back for the message loop); from then on only messages sent by
// other threads are answered, since the quit put back would wake a wait for posted
// messages again at once. `quit_met` starts false for each wait.
void answer_wake(bool* quit_met);

// The timer's due time in 100 ns units, negative for a relative time.
int64_t wait_due_time(int32_t interval, WaitUnit unit);
