/*
 * Runs one battle through a single heap context; the order matters, since the checks read the
 * warrior table that conversion fills.
 */
#include <memory>

#include "driver/battle.h"
#include "driver/init.h"
#include "driver/loading.h"
#include "driver/run.h"
#include "simulator/sim.h"

int main(int argc, char** argv) {
  auto battle = std::make_unique<battle_t>();
  init(*battle, argc, argv);
  const auto images = assemble_warriors(*battle);
  convert_warriors(*battle, images);
  check_sanity(*battle);
  run_battle(*battle);
  sim_free_bufs(*battle);
  return 0;
}
