// Whole-network timing: a MobileNetV2-shaped model at 224x224, written with
// the project's model writer, loaded and run through Predictor::run, one
// thread. Prints the median run and, from the kernels' own elapsed-time
// lines, the median time per node class and outside the kernels (log lines,
// the predictor's loop).
//
//   zorvel_network_bench [--path=avx512|avx2|sse2|all] [--runs=N] [--warmup=N] [--nodes]
//
// --nodes adds the median time of every node, with its output's shape.
//
// Without --path the widest path of this CPU runs. For A/B comparisons pin
// it to one core (taskset -c 3 ...).
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "models/mobilenet_v2_network.h"
#include "graph/use_kernel.h"  // links every operator and kernel source in
#include "graph/use_op.h"
#include "kernel/x86/instruction_paths.h"
#include "parser/model_loader.h"
#include "runtime/predictor.h"

using namespace zorvel_models;

namespace {

// Points standard output (fd 1, where the log lines go) at `fd` for the
// object's lifetime.
class StdoutTo {
 public:
  explicit StdoutTo(int fd) : saved_(dup(STDOUT_FILENO)) {
    std::cout.flush();
    std::fflush(stdout);
    dup2(fd, STDOUT_FILENO);
  }
  ~StdoutTo() {
    std::cout.flush();
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  StdoutTo(const StdoutTo&) = delete;
  StdoutTo& operator=(const StdoutTo&) = delete;

 private:
  int saved_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double run_ms(Predictor& predictor) {
  const auto start = std::chrono::steady_clock::now();
  predictor.run();
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// The seconds of every "Elapsed time: <s> seconds" line, in order.
std::vector<double> elapsed_seconds(const std::string& log) {
  static const char kMarker[] = "Elapsed time: ";
  std::vector<double> seconds;
  for (size_t at = log.find(kMarker); at != std::string::npos; at = log.find(kMarker, at + 1)) {
    seconds.push_back(std::strtod(log.c_str() + at + sizeof kMarker - 1, nullptr));
  }
  return seconds;
}

std::string read_all(int fd) {
  std::string text;
  lseek(fd, 0, SEEK_SET);
  char chunk[1 << 16];
  for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(got));
  lseek(fd, 0, SEEK_SET);
  if (ftruncate(fd, 0) != 0) throw std::runtime_error("cannot empty the log capture file");
  return text;
}

struct Options {
  std::string path;
  int runs = 30;
  int warmup = 5;
  bool nodes = false;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--path=", 0) == 0) {
      options.path = arg.substr(7);
    } else if (arg.rfind("--runs=", 0) == 0) {
      options.runs = std::max(1, std::atoi(arg.c_str() + 7));
    } else if (arg.rfind("--warmup=", 0) == 0) {
      options.warmup = std::max(0, std::atoi(arg.c_str() + 9));
    } else if (arg == "--nodes") {
      options.nodes = true;
    } else {
      throw std::invalid_argument("unknown argument " + arg +
                                  " (use --path=avx512|avx2|sse2|all, --runs=N, --warmup=N, --nodes)");
    }
  }
  return options;
}

void bench_path(const std::string& path, const Options& options, const MobileNetV2Model& model,
                Predictor& predictor, int devnull, int capture) {
  select_instruction_path(path);
  std::array<int, kNodeClassCount> nodes{};
  for (NodeClass c : model.node_classes) ++nodes[static_cast<int>(c)];

  std::vector<double> totals;
  std::array<std::vector<double>, kNodeClassCount> per_class;
  std::vector<std::vector<double>> per_node(model.node_classes.size());
  std::vector<double> outside;
  for (int i = 0; i < options.warmup; ++i) {
    StdoutTo sink(devnull);
    predictor.run();
  }
  // Alternate plain runs (log to /dev/null: the headline) with runs whose log
  // is kept and read back for the kernels' own timers.
  for (int i = 0; i < options.runs; ++i) {
    {
      StdoutTo sink(devnull);
      totals.push_back(run_ms(predictor));
    }
    double total = 0;
    {
      StdoutTo sink(capture);
      total = run_ms(predictor);
    }
    const std::vector<double> seconds = elapsed_seconds(read_all(capture));
    if (seconds.size() != model.node_classes.size()) throw std::runtime_error("unexpected number of log lines");
    std::array<double, kNodeClassCount> sums{};
    double in_kernels = 0;
    for (size_t n = 0; n < seconds.size(); ++n) {
      sums[static_cast<int>(model.node_classes[n])] += seconds[n] * 1e3;
      per_node[n].push_back(seconds[n] * 1e3);
      in_kernels += seconds[n] * 1e3;
    }
    for (int c = 0; c < kNodeClassCount; ++c) per_class[c].push_back(sums[c]);
    outside.push_back(total - in_kernels);
  }
  std::printf("path %s: median of %d runs, ms\n", path.c_str(), options.runs);
  std::printf("  %-22s %8.3f\n", "whole run", median(totals));
  for (int c = 0; c < kNodeClassCount; ++c) {
    const std::string label = std::string(node_class_name(static_cast<NodeClass>(c))) + " (" +
                              std::to_string(nodes[c]) + ")";
    std::printf("  %-22s %8.3f\n", label.c_str(), median(per_class[c]));
  }
  std::printf("  %-22s %8.3f\n", "outside kernels", median(outside));
  if (options.nodes) {
    const auto& outputs = predictor.dump_all_outputs();
    for (size_t n = 0; n < per_node.size(); ++n) {
      std::string shape;
      for (int d : outputs[n]->get_shape()) shape += (shape.empty() ? "" : "x") + std::to_string(d);
      std::printf("  node %3zu %-10s %-16s %8.3f\n", n, node_class_name(model.node_classes[n]), shape.c_str(),
                  median(per_node[n]));
    }
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parse(argc, argv);
    const MobileNetV2Model model = mobilenet_v2_model(NetworkSize{}, 2024);
    const int devnull = open("/dev/null", O_WRONLY);
    const int capture = memfd_create("zorvel-log", 0);
    if (devnull < 0 || capture < 0) throw std::runtime_error("cannot open /dev/null or a memory file");

    auto graph = std::make_shared<Graph>();
    std::unique_ptr<Predictor> predictor;
    {
      StdoutTo sink(devnull);  // the node checks log too
      const std::string fault = load_model_buffer(build_model(model.description), *graph);
      if (!fault.empty()) throw std::runtime_error("the model does not load: " + fault);
      predictor = std::make_unique<Predictor>(graph);
      predictor->prepare();
    }
    std::vector<float> image(static_cast<size_t>(3) * 224 * 224);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<float>((i * 7919) % 255) / 255.0f;
    predictor->get_input_tensors()[0]->set_data(image);

    std::vector<std::string> paths;
    if (options.path == "all") {
      paths = available_instruction_paths();
    } else {
      paths.push_back(options.path.empty() ? available_instruction_paths().front() : options.path);
    }
    for (const std::string& path : paths) bench_path(path, options, model, *predictor, devnull, capture);
    close(capture);
    close(devnull);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zorvel_network_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
