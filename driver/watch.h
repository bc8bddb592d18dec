// A battle played under the caller's stop flag and progress hook: on the
// calling thread when there is no hook, else on a thread of its own while the
// calling thread calls the hook.
#pragma once

#include <cstdint>
#include <functional>

#include "driver/run.h"
#include "include/skirmond/skirmond.h"

namespace skirmond {

// Runs play(watch), which returns false when the watch's flag stopped it,
// and returns what it returned. With options.progress set, play runs on a
// started thread (on this one when no thread can be started) and this thread
// calls the hook every options.progress_interval, and once when play has
// ended, with the rounds counted so far out of rounds_asked; it also passes
// options.stop on to the watch's own flag, which it sets when the hook throws,
// so that play ends before the exception goes on to the caller.
[[nodiscard]] bool watched_play(const battle_options_t& options, std::uint64_t rounds_asked,
                                const std::function<bool(const play_watch_t&)>& play);

}  // namespace skirmond
