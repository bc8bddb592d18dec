// Assembly time against the number of generated lines: a source of nested
// FOR blocks, outer x 100 lines each with its own label, for several outer
// counts. The time per generated line should stay flat as the count grows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "assembler/asm_state.h"
#include "assembler/assemble.h"
#include "core/warrior.h"

namespace {

using namespace skirmond;

std::string nested_source(int outer, int inner) {
  std::ostringstream s;
  s << ";redcode\n;assert 1\n"
    << "i for " << outer << "\n"
    << "j for " << inner << "\n"
    << "c&i&j mov.i c&i&j, c&i&j+i*j\n"
    << "rof\nrof\nend\n";
  return s.str();
}

void bm_nested_for(benchmark::State& state) {
  const int outer = static_cast<int>(state.range(0));
  constexpr int inner = 100;
  const std::string source = nested_source(outer, inner);
  asm_state_t as;
  std::ostringstream sink;
  as.diagnostics = &sink;
  as.settings.warriors = 1;
  as.settings.coresize = 65536;
  as.settings.cycles = 80000;
  as.settings.maxprocs = 8000;
  as.settings.maxlen = outer * inner;
  as.settings.minsep = static_cast<std::uint32_t>(as.settings.maxlen);
  std::int32_t length = 0;
  for (auto _ : state) {
    warrior_t warrior{};
    if (assemble_warrior_text(as, source, warrior) != failure_kind::none) {
      state.SkipWithError("the source did not assemble");
      return;
    }
    length = static_cast<std::int32_t>(warrior.code.size());
    benchmark::DoNotOptimize(length);
  }
  if (length != outer * inner) state.SkipWithError("the image is not one cell per generated line");
  state.counters["lines"] = outer * inner;
  state.counters["ns/line"] = benchmark::Counter(static_cast<double>(outer) * inner * 1e-9,
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK(bm_nested_for)->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
