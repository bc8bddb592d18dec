/*
 * Maps a failure kind to the spelling of its enumerator through one switch over string literals,
 * so the returned view never dangles.
 */
#include "core/failure.h"

namespace skirmond {

std::string_view failure_kind_name(failure_kind kind) {
  switch (kind) {
    case failure_kind::none: return "none";
    case failure_kind::bad_options: return "bad_options";
    case failure_kind::bad_settings: return "bad_settings";
    case failure_kind::bad_warriors: return "bad_warriors";
    case failure_kind::bad_request: return "bad_request";
    case failure_kind::cannot_open: return "cannot_open";
    case failure_kind::no_code: return "no_code";
    case failure_kind::assembly_failed: return "assembly_failed";
    case failure_kind::too_many_reports: return "too_many_reports";
    case failure_kind::out_of_memory: return "out_of_memory";
    case failure_kind::internal_error: return "internal_error";
    case failure_kind::stopped: return "stopped";
  }
  // Reached only by a value outside the enumeration, such as a cast of 12, since stopped is 11.
  return "unknown";
}

}  // namespace skirmond
