/*
 * Registers Google Benchmark cases for MobileNetV2's convolutions, both all together and one layer
 * at a time, and for its 1280-to-1000 gemm. Each case is registered once per instruction path this
 * CPU reports, plus once for the oracle. Each case builds its buffers inside its benchmark
 * function. measure selects the path before the timed loop, and a rate counter turns the case's
 * multiply-add count into GFLOP/s.
 */
#include <benchmark/benchmark.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "models/mobilenet_v2_layers.h"
#include "kernel/conv_compute.h"
#include "kernel/gemm_compute.h"
#include "kernel/x86/instruction_paths.h"
#include "reference/conv_gemm_reference.h"

using namespace zorvel_models;

// GFLOP/s (a multiply and an add per term) of each convolution and gemm of
// MobileNetV2, on each instruction-set path of this CPU ("avx512", "avx2",
// "sse2") and on the plain-loop oracle ("oracle"), side by side.
namespace {

// The fixed seed makes every buffer the same from run to run, and buffers of equal length get
// equal values, drawn from [-1, 1).
std::vector<float> random_buffer(size_t count) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> buffer(count);
  for (float& x : buffer) x = value(rng);
  return buffer;
}

// The buffers and attribute lists of one convolution.
struct ConvCase {
  // Each output channel has in_channels / group input channels of weights, e.g. a depthwise layer
  // of 32 channels, group 32 and a 3 x 3 kernel gets 32 x 1 x 9 = 288 floats; the batch is always
  // 1.
  explicit ConvCase(const ConvLayer& layer)
      : input_shape{1, layer.in_channels, layer.size, layer.size},
        out_shape{1, layer.out_channels, layer.out_size(), layer.out_size()},
        kernel_shape{layer.kernel, layer.kernel},
        pads{layer.pad, layer.pad, layer.pad, layer.pad},
        strides{layer.stride, layer.stride},
        group{layer.group},
        input(random_buffer(size_t(layer.in_channels) * layer.size * layer.size)),
        weight(random_buffer(size_t(layer.out_channels) * (layer.in_channels / layer.group) * layer.kernel *
                             layer.kernel)),
        bias(random_buffer(layer.out_channels)),
        out(size_t(layer.out_channels) * layer.out_size() * layer.out_size()) {}

  // Both branches take the same buffers and attribute lists, so the oracle and each path time the
  // same work on the same data.
  void run(bool oracle) {
    if (oracle) {
      zorvel_reference::conv_reference(input.data(), weight.data(), bias.data(), out.data(), dilations, group, kernel_shape,
                                  pads, strides, input_shape, out_shape);
    } else {
      conv_func(input.data(), weight.data(), bias.data(), out.data(), dilations, group, kernel_shape, pads, strides,
                input_shape, out_shape);
    }
  }

  std::vector<int> input_shape, out_shape, kernel_shape, pads, strides, group;
  // Dilation is 1 in both dimensions for every layer.
  std::vector<int> dilations{1, 1};
  std::vector<float> input, weight, bias, out;
};

// The classifier: 1 x 1280 by 1000 x 1280, transB 1, bias of 1000.
struct GemmCase {
  void run(bool oracle) {
    if (oracle) {
      zorvel_reference::gemm_reference(input.data(), weight.data(), bias.data(), out.data(), {1, 1280}, {1000, 1280}, {1000},
                                  {1}, {1});
    } else {
      gemm_func(input.data(), weight.data(), bias.data(), out.data(), {1, 1280}, {1000, 1280}, {1000}, {1}, {1});
    }
  }

  // Sized for the transB layout: the weight is 1000 rows of 1280, one row per output.
  std::vector<float> input = random_buffer(1280), weight = random_buffer(1000 * 1280), bias = random_buffer(1000);
  std::vector<float> out = std::vector<float>(1000);
};

// Runs `work` on `path` (or the oracle) and reports its rate.
void measure(benchmark::State& state, const std::string& path, double macs, const std::function<void(bool)>& work) {
  // The name oracle is not an instruction path, so nothing is selected for it.
  const bool oracle = path == "oracle";
  if (!oracle) select_instruction_path(path);
  for (auto _ : state) work(oracle);
  // The counter is multiplied by the iteration count and divided by elapsed time, so 2 x macs is
  // one iteration's floating-point work; for the gemm that is 2 x 1 280 000 = 2.56 million
  // operations, scaled by 1000 rather than 1024.
  state.counters["GFLOP/s"] =
      benchmark::Counter(2.0 * macs, benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::OneK::kIs1000);
}

// The layers benchmarked one by one; the whole network is benchmarked too.
bool benchmarked_alone(const ConvLayer& layer) {
  // A layer runs alone only when its name matches one of these exactly.
  static const char* const names[] = {"stem3to32s2@224", "dw32s1@112",   "dw96s2@112",   "dw144s1@56",   "dw144s2@56",
                                      "dw192s1@28",      "dw192s2@28",   "dw384s1@14",   "dw576s1@14",   "dw576s2@14",
                                      "dw960s1@7",       "pw16to96@112", "pw32to16@112", "pw144to24@56", "pw24to144@56",
                                      "pw192to64@14",    "pw576to160@7", "pw320to1280@7"};
  for (const char* name : names) {
    if (layer.name == name) return true;
  }
  return false;
}

void register_all() {
  std::vector<std::string> paths = available_instruction_paths();
  paths.push_back("oracle");
  const std::vector<ConvLayer> layers = mobilenet_v2_convs();
  double network_macs = 0;
  // The sum counts repeated layers each time, matching what one iteration of the all-convs case
  // runs.
  for (const ConvLayer& layer : layers) network_macs += layer.macs();
  for (const std::string& path : paths) {
    // The lambda copies layers, path and network_macs, so it does not depend on register_all's
    // locals; the ConvCase buffers are built only when the benchmark runs, before its timed loop.
    benchmark::RegisterBenchmark(("mobilenet_v2_all_convs/" + path).c_str(), [=](benchmark::State& state) {
      std::vector<ConvCase> cases(layers.begin(), layers.end());
      measure(state, path, network_macs, [&](bool oracle) {
        for (ConvCase& c : cases) c.run(oracle);
      });
    })->Unit(benchmark::kMillisecond);
  }
  std::set<std::string> registered;
  for (const ConvLayer& layer : layers) {
    // Some names recur, e.g. pw24to144@56 is the expanding layer of two consecutive blocks, so the
    // set lets only the first occurrence register.
    if (!benchmarked_alone(layer) || !registered.insert(layer.name).second) continue;
    for (const std::string& path : paths) {
      benchmark::RegisterBenchmark(("conv/" + layer.name + "/" + path).c_str(), [=](benchmark::State& state) {
        ConvCase c(layer);
        measure(state, path, layer.macs(), [&](bool oracle) { c.run(oracle); });
      })->Unit(benchmark::kMicrosecond);
    }
  }
  for (const std::string& path : paths) {
    benchmark::RegisterBenchmark(("gemm/1x1280_by_1000x1280_transB/" + path).c_str(), [=](benchmark::State& state) {
      GemmCase c;
      // One multiply-add per term of each of the 1000 outputs.
      measure(state, path, 1280.0 * 1000.0, [&](bool oracle) { c.run(oracle); });
    })->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  // A nonzero exit status follows any argument the library did not consume.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
