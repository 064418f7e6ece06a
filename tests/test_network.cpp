/*
 * Runs MobileNetV2 models through the engine and compares every node's output bit for bit, first
 * across all available instruction paths and then against scalar reference code. LoadedNetwork
 * builds the model description into a buffer, loads it into its own graph and prepares one
 * predictor. Its run_on selects a path, writes the image into tensor 0, runs the predictor and
 * returns each node's output as raw bits. first_difference turns two such runs into a message
 * naming the first node and element that disagree. The fixture's TearDown reselects the first
 * listed path, because run_on leaves its own path selected.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "models/mobilenet_v2_network.h"
#include "graph/type.h"
#include "kernel/x86/instruction_paths.h"
#include "parser/model_loader.h"
#include "runtime/predictor.h"
#include "reference/conv_gemm_reference.h"
#include "tests/support/kernel_harness.h"

using namespace zorvel_test;
using namespace zorvel_models;
using namespace zorvel_reference;

namespace {

// Reinterprets a 32-bit pattern as a float through memcpy, which keeps the chosen bits without the
// aliasing problem of a pointer cast. The tests use it to plant NaNs with chosen payloads.
float from_bits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The model loaded into a graph of its own, ready to run.
struct LoadedNetwork {
  // Loader and prepare output are captured, so a run shows only failures. An empty string from
  // load_model_buffer means the load succeeded. The predictor is prepared once here, and every
  // later run_on reuses it.
  explicit LoadedNetwork(const MobileNetV2Model& model) : model(model) {
    capture_stdout([&] {
      EXPECT_EQ(load_model_buffer(build_model(model.description), *graph), "");
      predictor = std::make_unique<Predictor>(graph);
      predictor->prepare();
    });
  }

  // The index is the position in the graph's tensor list, which matches the description's tensor
  // indices because this graph receives exactly one load. at() throws on an index out of range.
  std::shared_ptr<Tensor> tensor(int index) const { return graph->get_tensors().at(static_cast<size_t>(index)); }

  // Every node's output after one run on `path`, bit for bit, in node order.
  std::vector<std::vector<uint32_t>> run_on(const std::string& path, const std::vector<float>& image) {
    // The selection stays in force after run_on returns. That is why the fixture's TearDown resets
    // it.
    select_instruction_path(path);
    // Tensor 0 is the image input, so the image must hold 3 × size × size floats.
    tensor(0)->set_data(image);
    capture_stdout([&] { predictor->run(); });
    std::vector<std::vector<uint32_t>> outputs;
    // Raw bits separate NaN payloads and −0.0 from +0.0, which float equality cannot do.
    for (const auto& out : predictor->dump_all_outputs()) outputs.push_back(bits_of(out->get_data()));
    return outputs;
  }

  // A reference, so the model passed to the constructor must outlive this object.
  const MobileNetV2Model& model;
  std::shared_ptr<Graph> graph = std::make_shared<Graph>();
  std::unique_ptr<Predictor> predictor;
};

// Deterministic for a given seed. For example, size 224 gives 3 × 224 × 224 = 150528 values, each
// drawn uniformly from [−1, 1).
std::vector<float> image_of(int size, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<float> image(static_cast<size_t>(3) * size * size);
  for (float& x : image) x = value(rng);
  return image;
}

// The node and element where two runs first differ, or "" when they agree.
std::string first_difference(const MobileNetV2Model& model, const std::vector<std::vector<uint32_t>>& expected,
                             const std::vector<std::vector<uint32_t>>& actual) {
  // Compares whole runs node by node and element by element, and stops at the first mismatch.
  if (expected.size() != actual.size()) return "different node counts";
  for (size_t n = 0; n < expected.size(); ++n) {
    if (expected[n].size() != actual[n].size()) return "node " + std::to_string(n) + ": different sizes";
    for (size_t i = 0; i < expected[n].size(); ++i) {
      if (expected[n][i] != actual[n][i]) {
        char text[160];
        // The message is cut at 159 characters if the node class name is long.
        std::snprintf(text, sizeof text, "node %zu (%s), element %zu: 0x%08x, expected 0x%08x", n,
                      node_class_name(model.node_classes[n]), i, actual[n][i], expected[n][i]);
        return text;
      }
    }
  }
  return "";
}

class SelectsWidestPathAfterwards : public testing::Test {
 protected:
  // gtest runs TearDown even after a failed expectation, so the next test starts on the first
  // listed path.
  void TearDown() override { select_instruction_path(available_instruction_paths().front()); }
};

using MobileNetV2Network = SelectsWidestPathAfterwards;

// Full size. NaNs with distinct payloads (quiet, signalling, negative) in the
// image meet each other in the convolutions' sums and, with NaNs in a row of
// the classifier's weight, in the gemm's products: every path must keep the
// same one.
TEST_F(MobileNetV2Network, EveryPathGivesTheSameBitsInEveryNodeOutput) {
  MobileNetV2Model model = mobilenet_v2_model(NetworkSize{}, 7);
  // The last node is the gemm, and its second input is the classifier weight.
  const int gemm_weight = model.description.nodes.back().inputs[1];
  std::vector<float>& classifier = *model.description.tensors[static_cast<size_t>(gemm_weight)].data;
  // With 1000 classes, k is the length of one row. A weight of 1280000 values, for example, gives
  // k = 1280.
  const size_t k = classifier.size() / 1000;
  // Every third element of row 5 receives a quiet NaN with a different payload, so the gemm's
  // products meet several distinct NaNs.
  for (size_t i = 0; i < k; i += 3) classifier[5 * k + i] = from_bits(0x7fc0beefu + static_cast<uint32_t>(i));
  LoadedNetwork network(model);

  std::vector<float> with_nans = image_of(224, 1);
  const uint32_t payloads[] = {0x7fc00001u, 0xffc00002u, 0x7f800003u, 0x7fd00004u, 0xffe00005u, 0x7fc12345u};
  // The stride of 3761 spreads the 40 NaNs over the whole image, and the six payloads repeat in
  // turn.
  for (size_t i = 0; i < 40; ++i) with_nans[(i * 3761 + 50) % with_nans.size()] = from_bits(payloads[i % 6]);
  struct Case {
    const char* name;
    std::vector<float> image;
  };
  // Both images come from seed 1, so they differ only at the 40 NaN positions.
  const Case cases[] = {{"finite image", image_of(224, 1)}, {"image with NaN payloads", with_nans}};
  const std::vector<std::string> paths = available_instruction_paths();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first path's output is the reference that each remaining path must equal.
    const auto widest = network.run_on(paths.front(), c.image);
    for (size_t p = 1; p < paths.size(); ++p) {
      EXPECT_EQ(first_difference(model, widest, network.run_on(paths[p], c.image)), "") << paths[p];
    }
  }
}

// Each node of a small copy (odd plane sizes 20, 10, 5, 3, 2) against the
// scalar oracles, fed with the inputs that the engine gave that node.
TEST_F(MobileNetV2Network, SmallCopyMatchesTheScalarOraclesOnEveryPath) {
  const MobileNetV2Model model = mobilenet_v2_model(NetworkSize{40, 4, 37}, 11);
  LoadedNetwork network(model);
  std::vector<float> with_specials = image_of(40, 2);
  const float inf = std::numeric_limits<float>::infinity();
  // Index 100 is +inf and index 2000 is −inf. Every planted index lies below 3 × 40 × 40 = 4800.
  with_specials[100] = inf;
  with_specials[2000] = -inf;
  with_specials[3001] = from_bits(0xffc00000u);  // the NaN that the hardware makes, so every sum keeps its bits
  with_specials[4] = -0.0f;

  for (const std::string& path : available_instruction_paths()) {
    {
      SCOPED_TRACE(path);
      // outputs[n] is taken as the output of description node n.
      const auto outputs = network.run_on(path, with_specials);
      for (size_t n = 0; n < model.description.nodes.size(); ++n) {
        const NodeDescription& node = model.description.nodes[n];
        std::vector<std::shared_ptr<Tensor>> in;
        // The oracle receives the tensors the engine actually fed this node, so each node is
        // checked on its own and an earlier error does not spread downstream.
        for (int index : node.inputs) in.push_back(network.tensor(index));
        const auto out = network.tensor(node.outputs[0]);
        std::vector<float> expected(static_cast<size_t>(out->get_size()));
        const auto buffer = [](const std::shared_ptr<Tensor>& t) { return static_cast<const float*>(t->get_buffer()); };
        // Yields an empty list when the node lacks the key.
        const auto attribute = [&](const char* key) {
          for (const AttributeDescription& a : node.attributes) {
            if (a.key == key) return a.values;
          }
          return std::vector<int>{};
        };
        switch (node.type) {
          case CONV:
            conv_reference(buffer(in[0]), buffer(in[1]), buffer(in[2]), expected.data(), attribute("dilations"),
                           attribute("group"), attribute("kernel_shape"), attribute("pads"), attribute("strides"),
                           in[0]->get_shape(), out->get_shape());
            break;
          case GEMM:
            gemm_reference(buffer(in[0]), buffer(in[1]), buffer(in[2]), expected.data(), in[0]->get_shape(),
                           in[1]->get_shape(), in[2]->get_shape(), attribute("alpha"), attribute("transB"));
            break;
          case CLIP:
            for (size_t i = 0; i < expected.size(); ++i) {
              const float x = buffer(in[0])[i];
              // The bounds 6 and 0 are fixed here rather than read from the node. A NaN fails both
              // comparisons and passes through unchanged.
              expected[i] = x > 6.0f ? 6.0f : x < 0.0f ? 0.0f : x;
            }
            break;
          case ADD:
            for (size_t i = 0; i < expected.size(); ++i) expected[i] = buffer(in[0])[i] + buffer(in[1])[i];
            break;
          case GLOBALAVERAGEPOOL: {
            // Values per channel. For example, an input of 1 × C × 2 × 2 with C outputs gives a
            // plane of 4.
            const size_t plane = static_cast<size_t>(in[0]->get_size()) / expected.size();
            for (size_t c = 0; c < expected.size(); ++c) {
              float sum = 0.0f;
              // Sums each channel in index order. Float addition isn't associative, so the order
              // is part of what the bit comparison checks.
              for (size_t i = 0; i < plane; ++i) sum = buffer(in[0])[c * plane + i] + sum;
              expected[c] = sum / static_cast<float>(plane);
            }
            break;
          }
          case RESHAPE:
            // A reshape only relabels the shape, so the data must come through unchanged.
            expected = in[0]->get_data();
            break;
          default:
            continue;  // the flatten chain's integer steps: the reshape checks their result
        }
        // ASSERT ends the test at the first wrong node, and any remaining paths are not run.
        ASSERT_EQ(bits_of(expected), outputs[n]) << "node " << n << " (" << node_class_name(model.node_classes[n])
                                                 << ")";
      }
    }
  }
}

}  // namespace
