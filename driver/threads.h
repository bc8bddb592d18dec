// How many threads a battle may use when the caller leaves it to the library.
#pragma once

namespace skirmond {

// SKIRMOND_THREADS when it holds a positive number, else 0.
[[nodiscard]] unsigned thread_setting();

}  // namespace skirmond
