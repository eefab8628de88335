// Google Benchmark: the whole dialogue for one year, into a sink that
// throws the text away, so that only our own code is measured.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "layout.hpp"
#include "output.hpp"
#include "run.hpp"
#include "scripted_reply.hpp"

namespace {

bool discard(void* bytes, const char* /*data*/, std::size_t size) {
  *static_cast<std::size_t*>(bytes) += size;
  return true;
}

void wholeYear(benchmark::State& state) {
  std::size_t bytes = 0;
  for ([[maybe_unused]] auto _ : state) {
    yearcal::test::ScriptedReply reply("2024\n");
    yearcal::Output out(discard, &bytes);
    benchmark::DoNotOptimize(yearcal::run(reply, out, stderr));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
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
