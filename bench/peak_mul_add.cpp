#include <benchmark/benchmark.h>
#include <immintrin.h>

// The machine's peak for separate multiplies and adds on 16-lane vectors:
// 16 independent chains of a multiply then an add, enough that only the
// throughput of the two instructions limits the loop.
namespace {

__attribute__((target("avx512f"))) float mul_add_steps(long steps) {
  __m512 acc[16];
  const __m512 x = _mm512_set1_ps(1.0000001f);
  const __m512 y = _mm512_set1_ps(0.9999999f);
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) acc[i] = _mm512_set1_ps(static_cast<float>(i));
  for (long s = 0; s < steps; ++s) {
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
      acc[i] = _mm512_add_ps(_mm512_mul_ps(acc[i], y), x);
      __asm__ volatile("" : "+v"(acc[i]));  // keeps the loop from being folded away
    }
  }
  __m512 total = acc[0];
#pragma GCC unroll 16
  for (int i = 1; i < 16; ++i) total = _mm512_add_ps(total, acc[i]);
  return _mm512_cvtss_f32(total);
}

void peak_mul_add_avx512(benchmark::State& state) {
  if (!__builtin_cpu_supports("avx512f")) {
    state.SkipWithError("no AVX-512F");
    return;
  }
  const long steps = 1 << 20;
  for (auto _ : state) benchmark::DoNotOptimize(mul_add_steps(steps));
  state.counters["GFLOP/s"] = benchmark::Counter(2.0 * 16 * 16 * steps, benchmark::Counter::kIsIterationInvariantRate,
                                                 benchmark::Counter::OneK::kIs1000);
}

}  // namespace

BENCHMARK(peak_mul_add_avx512)->Unit(benchmark::kMillisecond);
