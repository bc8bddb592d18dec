/*
 * Assembles a tree of warrior files, hill by hill. A table gives the name and limits of the hills;
 * the files in the directory named after a hill are then assembled under its limits, with the
 * file's path traced on failure. Without the table the test skips, or fails where the corpus is
 * required.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "assembler/asm_test_util.h"
#include "tests/warriors_required.h"

namespace skirmond {

namespace {

namespace fs = std::filesystem;

// Every warrior of the shared corpus assembles without an error under the
// settings of its hill (warnings are allowed).
TEST(Corpus, EveryWarriorAssemblesUnderItsHill) {
  const fs::path root = warriors_dir(SKIRMOND_WARRIORS_DIR);
  std::ifstream table(root / "hills.tsv");
  if (!table) {
    if (warriors_required()) FAIL() << warriors_missing(root) << ", and they are required here";
    GTEST_SKIP() << warriors_missing(root);
  }

  std::map<std::string, hill_t> hills;
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string name;
    hill_t h;
    // A row with a missing or non-numeric field is dropped whole; a repeated name keeps its last
    // row.
    if (fields >> name >> h.coresize >> h.cycles >> h.maxprocs >> h.maxlen >> h.minsep) hills[name] = h;
  }

  int assembled = 0;
  for (const auto& [hill_name, hill] : hills) {
    const fs::path dir = root / hill_name;
    if (!fs::is_directory(dir)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      SCOPED_TRACE(entry.path().string());
      asm_state_t as;
      std::ostringstream err;
      set_hill(as, hill, err);
      warrior_t warrior;
      const failure_kind status = assemble_warrior(as, entry.path().string(), warrior);
      EXPECT_EQ(status, failure_kind::none) << err.str();
      EXPECT_EQ(err.str().find("Error"), std::string::npos) << err.str();
      EXPECT_FALSE(warrior.code.empty());
      EXPECT_LE(warrior.code.size(), static_cast<std::size_t>(hill.maxlen));
      ++assembled;
    }
  }
  // Hills without a directory are passed over above, so a corpus with no warrior files would
  // otherwise pass unnoticed.
  EXPECT_GT(assembled, 0);
}

}  // namespace

}  // namespace skirmond
