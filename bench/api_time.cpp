// Times battles through the public C++ API, for the Python benchmark beside it:
//
//   skirmond_api_time ROUNDS REPEATS THREADS SEED warrior-file...
//
// assembles the warriors once under the default settings, plays the battle
// REPEATS times, and prints the fastest and the median seconds of one battle
// and the first warrior's wins and ties.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <vector>

#include <skirmond/skirmond.h>

int main(int argc, char** argv) {
  namespace sk = skirmond;
  if (argc < 6) {
    std::cerr << "usage: skirmond_api_time ROUNDS REPEATS THREADS SEED warrior-file...\n";
    return 2;
  }
  sk::settings_t settings;
  settings.rounds = static_cast<std::uint32_t>(std::atol(argv[1]));
  const int repeats = std::max(1, std::atoi(argv[2]));
  sk::battle_options_t options;
  options.threads = static_cast<unsigned>(std::atoi(argv[3]));
  options.seed = std::atoi(argv[4]);
  settings.warriors = static_cast<std::uint32_t>(argc - 5);

  std::vector<sk::warrior_t> images;
  for (int k = 5; k < argc; ++k) {
    sk::assembly_t a = sk::assemble_file(argv[k], settings, &std::cerr);
    if (a.kind != sk::failure_kind::none) return 1;
    images.push_back(std::move(a.warrior));
  }
  std::vector<const sk::warrior_t*> warriors;
  for (const sk::warrior_t& w : images) warriors.push_back(&w);

  std::vector<double> seconds;
  sk::battle_result_t last;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    sk::battle_outcome_t outcome = sk::play_battle(warriors, settings, options);
    const auto t1 = std::chrono::steady_clock::now();
    if (outcome.refusal.refused()) {
      std::cerr << outcome.refusal.message;
      return 1;
    }
    seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
    last = std::move(outcome.result);
  }
  std::sort(seconds.begin(), seconds.end());
  std::cout << "best " << seconds.front() << " median " << seconds[seconds.size() / 2] << " wins "
            << last.wins(0) << " ties " << last.ties(0) << '\n';
  return 0;
}
