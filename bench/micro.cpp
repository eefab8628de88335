// Google Benchmark: the whole dialogue for one year, into a sink that
// throws the text away, so that only our own code is measured.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "layout.hpp"
#include "output.hpp"
#include "run.hpp"

namespace {

bool discard(void* bytes, const char* /*data*/, std::size_t size) {
  *static_cast<std::size_t*>(bytes) += size;
  return true;
}

void wholeYear(benchmark::State& state) {
  std::FILE* reply = std::tmpfile();
  std::fputs("2024\n", reply);
  std::size_t bytes = 0;
  for ([[maybe_unused]] auto _ : state) {
    std::rewind(reply);
    yearcal::Output out(discard, &bytes);
    benchmark::DoNotOptimize(yearcal::run(reply, yearcal::Source::file, out, stderr));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  std::fclose(reply);
}
BENCHMARK(wholeYear);

void oneMonthGrid(benchmark::State& state) {
  std::size_t bytes = 0;
  for ([[maybe_unused]] auto _ : state) {
    yearcal::Output out(discard, &bytes);
    std::int32_t counter = 1;
    yearcal::printMonth(out, 31, counter);
    out.flush();
    benchmark::DoNotOptimize(counter);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(oneMonthGrid);

void firstWeekday(benchmark::State& state) {
  std::int32_t year = -2000000000;
  for ([[maybe_unused]] auto _ : state) {
    benchmark::DoNotOptimize(yearcal::firstDayofnewyearMonth(year));
    year += 7919;
  }
  state.SetItemsProcessed(state.iterations());  // years
}
BENCHMARK(firstWeekday);

}  // namespace

BENCHMARK_MAIN();
