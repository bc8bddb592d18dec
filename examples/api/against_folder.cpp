// Plays one candidate warrior against every .red warrior in a folder through
// the skirmond library and prints each battle's wins, ties and losses with
// the usual score (3 points a win, 1 a tie, per 100 rounds).
//
//   against_folder CANDIDATE.red FOLDER [ROUNDS]
#include <skirmond/skirmond.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: against_folder CANDIDATE.red FOLDER [ROUNDS]\n";
    return 2;
  }
  skirmond::settings_t settings = skirmond::find_hill("94nop")->settings;
  settings.rounds = argc > 3 ? static_cast<std::uint32_t>(std::atoi(argv[3])) : 100;

  // Each warrior is assembled once; its image serves every battle.
  const skirmond::assembly_t candidate = skirmond::assemble_file(argv[1], settings, &std::cerr);
  if (candidate.kind != skirmond::failure_kind::none) return 1;

  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(argv[2])) {
    if (entry.path().extension() == ".red") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());

  skirmond::battle_options_t options;
  options.fixed_position = 4000;  // the same placements every run
  double total = 0;
  for (const auto& file : files) {
    const skirmond::assembly_t opponent = skirmond::assemble_file(file.string(), settings, nullptr);
    if (opponent.kind != skirmond::failure_kind::none) {
      std::cout << file.filename().string() << ": does not assemble\n";
      continue;
    }
    const std::vector<const skirmond::warrior_t*> pair = {&candidate.warrior, &opponent.warrior};
    const skirmond::battle_outcome_t outcome = skirmond::play_battle(pair, settings, options);
    if (outcome.refusal.refused()) {
      std::cout << file.filename().string() << ": " << outcome.refusal.message;
      continue;
    }
    const skirmond::battle_result_t& r = outcome.result;
    const double score = (3.0 * r.wins(0) + r.ties(0)) * 100.0 / std::max<std::uint32_t>(r.rounds, 1);
    total += score;
    std::printf("%-24s %4d %4d %4d %7.2f\n", opponent.warrior.name.c_str(), r.wins(0), r.ties(0), r.losses(0),
                score);
  }
  std::printf("%-24s %22.2f\n", "total", total);
  return 0;
}
