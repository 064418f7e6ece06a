/*
 * Exercises Predictor over small graphs of Add nodes. prepare() appends one kernel per graph node,
 * and each call appends the whole sequence again. run() executes the kernels in order and logs a
 * start and an end line for each on standard output. dump_all_outputs() lists the output tensor of
 * every prepared kernel. Input and output tensors are looked up by the graph's current index
 * lists. The async variants run on another thread. StderrPipe points standard error into a pipe so
 * that a test can wait for the line a background run writes.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "graph/graph.h"
#include "graph/register.h"
#include "runtime/predictor.h"
#include "tests/support/kernel_harness.h"

using namespace zorvel_test;

namespace {

// t0, t1 inputs; A: t2 = t0 + t1, B: t3 = t2 + t1, C: t4 = t3 + t0; output t4.
std::shared_ptr<Graph> chain_graph() {
  auto graph = std::make_shared<Graph>();
  const float one[] = {1, 2}, ten[] = {10, 20};
  // Inputs and outputs are set before the tensors exist; the lookup test further down shows that
  // indices are checked only when a predictor reads them.
  graph->set_inputs({0, 1});
  graph->set_outputs({4});
  graph->add_tensor({2}, one);
  graph->add_tensor({2}, ten);
  for (int i = 0; i < 3; ++i) graph->add_tensor({2}, nullptr);
  // With t0 = {1, 2} and t1 = {10, 20}: t2 = {11, 22}, t3 = {21, 42}, t4 = {22, 44}.
  const std::vector<std::vector<int>> wiring{{0, 1, 2}, {2, 1, 3}, {3, 0, 4}};
  for (const auto& w : wiring) {
    AttributeMap attrs;
    graph->add_node(OpFactory::global().create(ADD), {w[0], w[1]}, {w[2]}, attrs);
  }
  return graph;
}

size_t count_lines(const std::string& text, const std::string& piece) {
  size_t count = 0;
  // Counts occurrences rather than lines, and moves on by one character, so overlapping matches
  // count too.
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// Standard error led into a pipe, so that a line written by a detached thread
// can be waited for.
class StderrPipe {
 public:
  // Keeps a duplicate of the original descriptor 2; the destructor puts it back before closing the
  // pipe, so later writes reach the real standard error.
  StderrPipe() {
    EXPECT_EQ(pipe(fds_), 0);
    saved_ = dup(STDERR_FILENO);
    dup2(fds_[1], STDERR_FILENO);
  }
  ~StderrPipe() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(fds_[0]);
    close(fds_[1]);
  }
  // The next line, or what came before a 10 s timeout.
  std::string next_line() {
    std::string line;
    char c = 0;
    pollfd readable{fds_[0], POLLIN, 0};
    // Reads one byte at a time so that it never consumes past the newline; the following line
    // stays in the pipe for the next call. poll bounds each wait at 10 s, so a missing line ends
    // the test instead of hanging it.
    while (poll(&readable, 1, 10000) == 1 && read(fds_[0], &c, 1) == 1) {
      line += c;
      if (c == '\n') break;
    }
    return line;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

}  // namespace

TEST(Predictor, UnpreparedRunsNothingButHandsOutTensors) {
  auto graph = chain_graph();
  Predictor predictor(graph);
  // Without prepare() there are no kernels, yet the tensor lookups still work.
  EXPECT_EQ(capture_stdout([&] { predictor.run(); }), "");
  EXPECT_TRUE(predictor.dump_all_outputs().empty());
  EXPECT_EQ(predictor.get_input_tensors(), (TensorList{graph->get_tensors()[0], graph->get_tensors()[1]}));
  EXPECT_EQ(predictor.get_output_tensors(), (TensorList{graph->get_tensors()[4]}));

  Predictor empty(std::make_shared<Graph>());
  empty.prepare();
  EXPECT_EQ(capture_stdout([&] { empty.run(); }), "");
}

TEST(Predictor, RunsNodesInOrderAndDumpsTheirOutputs) {
  auto graph = chain_graph();
  const auto& t = graph->get_tensors();
  Predictor predictor(graph);
  predictor.prepare();
  const std::string out = capture_stdout([&] { predictor.run(); });
  EXPECT_EQ(count_lines(out, "] kernel run start\n"), 3u);
  EXPECT_EQ(count_lines(out, "] kernel run end\n"), 3u);
  EXPECT_EQ(predictor.get_output_tensors()[0]->get_data(), (std::vector<float>{22, 44}));
  EXPECT_EQ(predictor.dump_all_outputs(), (TensorList{t[2], t[3], t[4]}));

  // A filled input changes the next run; handed-out tensors outlive the predictor.
  auto inputs = predictor.get_input_tensors();
  // New t0 = {100, 200} gives t2 = {110, 220}, t3 = {120, 240} and t4 = {220, 440}.
  inputs[0]->set_data({100, 200});
  capture_stdout([&] { predictor.run(); });
  EXPECT_EQ(t[4]->get_data(), (std::vector<float>{220, 440}));
}

TEST(Predictor, HandedOutTensorsOutliveThePredictorAndGraph) {
  auto predictor = std::make_unique<Predictor>(chain_graph());
  predictor->prepare();
  capture_stdout([&] { predictor->run(); });
  auto outputs = predictor->get_output_tensors();
  // The predictor held the only reference to the graph, so the returned tensor pointers alone keep
  // the data alive.
  predictor.reset();
  EXPECT_EQ(outputs[0]->get_data(), (std::vector<float>{22, 44}));
}

TEST(Predictor, SecondPrepareRunsTheWholeSequenceAgain) {
  // A: t2 = t0 + t1, B: t0 = t2 + t1. A,B,A,B leaves t0 = 41; A,A,B,B would leave 21.
  auto graph = std::make_shared<Graph>();
  const float zero[] = {1}, one[] = {10};
  graph->add_tensor({1}, zero);
  graph->add_tensor({1}, one);
  graph->add_tensor({1}, nullptr);
  AttributeMap attrs;
  graph->add_node(OpFactory::global().create(ADD), {0, 1}, {2}, attrs);
  graph->add_node(OpFactory::global().create(ADD), {2, 1}, {0}, attrs);
  Predictor predictor(graph);
  predictor.prepare();
  // The kernel list becomes A, B, A, B. From t0 = 1 and t1 = 10: t2 = 11, t0 = 21, t2 = 31, t0 =
  // 41.
  predictor.prepare();
  const std::string out = capture_stdout([&] { predictor.run(); });
  EXPECT_EQ(count_lines(out, "] kernel run start\n"), 4u);
  EXPECT_EQ(graph->get_tensors()[0]->get_data(), std::vector<float>{41});
  const auto& t = graph->get_tensors();
  EXPECT_EQ(predictor.dump_all_outputs(), (TensorList{t[2], t[0], t[2], t[0]}));
}

TEST(Predictor, RepeatedInputIndexGivesTheSameTensor) {
  auto graph = chain_graph();
  graph->set_inputs({1, 0, 1});
  Predictor predictor(graph);
  const auto& t = graph->get_tensors();
  EXPECT_EQ(predictor.get_input_tensors(), (TensorList{t[1], t[0], t[1]}));
}

TEST(Predictor, RefusesEmptyGraphAndBadIndices) {
  EXPECT_THROW(Predictor(nullptr), std::invalid_argument);
  auto graph = chain_graph();
  Predictor predictor(graph);
  for (int bad : {-1, 5}) {
    // The graph holds 5 tensors, so -1 and 5 are both outside. The indices are changed after
    // construction, and the lookups read the graph's current lists.
    graph->set_inputs({0, bad});
    graph->set_outputs({bad});
    EXPECT_THROW(predictor.get_input_tensors(), std::out_of_range);
    EXPECT_THROW(predictor.get_output_tensors(), std::out_of_range);
  }
}

TEST(Predictor, PrepareWithoutKernelCreatorAddsNoKernel) {
  auto graph = chain_graph();
  Predictor predictor(graph);
  predictor.prepare();
  AttributeMap attrs;
  graph->add_node(std::make_shared<UnregisteredNode>(), {}, {}, attrs);
  // The node has no registered kernel, so prepare throws, and the kernel list keeps the 3 kernels
  // from the first prepare.
  EXPECT_THROW(predictor.prepare(), std::runtime_error);
  EXPECT_EQ(predictor.dump_all_outputs().size(), 3u);
}

TEST(Predictor, KernelFailureStopsTheRun) {
  auto graph = chain_graph();
  AttributeMap attrs;
  // t4 is preset to -1 so that an unchanged value proves C never ran. Only A and B log a start
  // line.
  graph->get_tensors()[4]->set_data({-1, -1});
  // B now writes a tensor of one element where it needs two: C must not run.
  graph->get_tensors()[3]->set_shape({1});
  Predictor predictor(graph);
  predictor.prepare();
  const std::string out = capture_stdout_of_refusal<std::invalid_argument>([&] { predictor.run(); });
  EXPECT_EQ(count_lines(out, "] kernel run start\n"), 2u);
  EXPECT_EQ(graph->get_tensors()[4]->get_data(), (std::vector<float>{-1, -1}));
}

TEST(Predictor, AsyncRunFutureRunsOnAnotherThread) {
  auto graph = chain_graph();
  Predictor predictor(graph);
  predictor.prepare();
  const std::string out = capture_stdout([&] {
    std::future<void> done = predictor.async_run_future();
    done.get();
  });
  EXPECT_EQ(count_lines(out, "] kernel run end\n"), 3u);
  EXPECT_EQ(graph->get_tensors()[4]->get_data(), (std::vector<float>{22, 44}));

  // A now writes into a one-element tensor; the run's exception reaches the caller through the
  // future's get().
  graph->get_tensors()[2]->set_shape({1});
  capture_stdout([&] {
    std::future<void> failed = predictor.async_run_future();
    EXPECT_THROW(failed.get(), std::invalid_argument);
  });
}

TEST(Predictor, AsyncRunCallbackCallsBackOnTheRunThread) {
  auto graph = chain_graph();
  Predictor predictor(graph);
  predictor.prepare();
  std::promise<std::thread::id> called;
  std::vector<float> seen;
  int calls = 0;
  capture_stdout([&] {
    predictor.async_run_callback([&] {
      ++calls;
      seen = graph->get_tensors()[4]->get_data();
      // The promise records the calling thread's id, and the wait bounds the test at 10 s if the
      // callback never comes.
      called.set_value(std::this_thread::get_id());
    });
    auto when = called.get_future();
    ASSERT_EQ(when.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(when.get(), std::this_thread::get_id());
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, (std::vector<float>{22, 44}));
}

TEST(Predictor, AsyncRunCallbackFailuresAreReportedOnStandardError) {
  auto graph = chain_graph();
  Predictor predictor(graph);
  predictor.prepare();
  StderrPipe stderr_pipe;
  std::ostringstream silenced;
  // Standard output goes into a string stream, and is restored below only after the last run has
  // finished.
  auto* saved = std::cout.rdbuf(silenced.rdbuf());

  // An empty callback, then one that throws.
  predictor.async_run_callback({});
  // Each read waits for the line of the run just started, so the three lines are read in the order
  // of their runs.
  const std::string empty_callback = stderr_pipe.next_line();
  predictor.async_run_callback([] { throw std::runtime_error("callback broke"); });
  const std::string throwing_callback = stderr_pipe.next_line();

  // A failed run: reported, and the callback still tells the caller.
  graph->get_tensors()[2]->set_shape({1});
  std::promise<void> called;
  // The run fails because t2 now holds one element, and the callback must still be called after
  // the failure has been reported.
  predictor.async_run_callback([&] { called.set_value(); });
  const std::string failed_run = stderr_pipe.next_line();
  const auto status = called.get_future().wait_for(std::chrono::seconds(10));
  std::cout.rdbuf(saved);

  EXPECT_NE(empty_callback.find("callback"), std::string::npos) << empty_callback;
  EXPECT_NE(throwing_callback.find("callback broke"), std::string::npos) << throwing_callback;
  EXPECT_NE(failed_run.find("run failed: Add: "), std::string::npos) << failed_run;
  EXPECT_EQ(status, std::future_status::ready);
}

// Failure lines of runs on many threads at once each come out whole.
TEST(Predictor, FailureLinesOfConcurrentCallbackRunsNeverMix) {
  constexpr int kRuns = 32;
  std::vector<std::unique_ptr<Predictor>> predictors;
  // Each predictor gets its own graph, broken the same way, so all 32 runs fail and each writes
  // one failure line.
  for (int i = 0; i < kRuns; ++i) {
    auto graph = chain_graph();
    graph->get_tensors()[2]->set_shape({1});
    predictors.push_back(std::make_unique<Predictor>(graph));
    predictors.back()->prepare();
  }
  StderrPipe stderr_pipe;
  std::vector<std::promise<void>> called(kRuns);
  std::vector<std::future<void>> calls;
  for (auto& call : called) calls.push_back(call.get_future());
  std::vector<std::string> lines;
  capture_stdout([&] {
    // called is captured by reference and i by value, so each callback sets only its own promise.
    for (int i = 0; i < kRuns; ++i) predictors[i]->async_run_callback([&called, i] { called[i].set_value(); });
    for (int i = 0; i < kRuns; ++i) lines.push_back(stderr_pipe.next_line());
    for (auto& call : calls) EXPECT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  });
  const std::regex whole("Predictor::async_run_callback: run failed: Add: [^\n]*\n");
  // A line that took bytes from another run's line would not match the pattern as a whole.
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, whole)) << line;
}
