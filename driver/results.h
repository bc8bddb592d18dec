// The result table: per warrior, the rounds it survived by number of
// survivors and the rounds it died; and the round log line.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "include/skirmond/skirmond.h"

namespace skirmond {

// An empty table for n warriors.
[[nodiscard]] battle_result_t empty_result(std::uint32_t n);

// Counts one round whose outcome for warrior k (command-line order) is
// outcomes[k]: the survivors if it survived, else 0.
void tally_round(battle_result_t& result, std::span<const std::uint16_t> outcomes);

}  // namespace skirmond
