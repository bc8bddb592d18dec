// Pictures in a build without libpng (picture.h): none is written.
#include "picture.h"

namespace skirmond_view {

bool picture_built() { return false; }

bool write_picture(const sk::round_trace_t&, std::optional<std::uint64_t>, const std::vector<std::string>&,
                   const layout_t&, const std::string&, std::uint64_t& shown, std::string& why) {
  shown = 0;
  why = "built without libpng, no --png";
  return false;
}

}  // namespace skirmond_view
