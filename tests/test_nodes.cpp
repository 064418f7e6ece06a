/*
 * Checks the nodes that OpFactory creates, one node class at a time, through their parameter
 * records. The kNodeClasses table pairs each Op with lambdas that read the record's input tensor
 * fields and attribute fields in a fixed order, so every test loops over all eleven classes
 * through the same accessors. record_of reaches the record through create_kernel, which is the
 * route the predictor takes. The tests cover four behaviours. A fresh record is empty, and tensors
 * are taken by position and released on rewiring. Attributes are copied only for exact keys, and
 * rejected attributes or inputs produce one log line. Every kernel shares the node's single
 * record.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "graph/param.h"
#include "graph/register.h"
#include "tests/support/kernel_harness.h"

using namespace zorvel_test;

namespace {

using AttributeLists = std::vector<std::vector<int>>;

// One node class: the record fields that its inputs go to, and the attribute
// keys that it reads with the record fields they go to, both in table order.
struct NodeClass {
  // Selects the factory entry and, through as<P>, which record type the lambdas cast to.
  Op op;
  // Returns the record's input tensors in the order the node fills them. CONCAT returns its whole
  // list.
  std::function<TensorList(Params*)> input_fields;
  // Each key lines up with the field at the same position in attribute_fields.
  std::vector<std::string> keys;
  std::function<AttributeLists(Params*)> attribute_fields;
};

// An unchecked cast, so the record must really be a P. The table keeps this true by pairing each
// Op with its own record type.
template <typename P>
P* as(Params* p) {
  return static_cast<P*>(p);
}

// Used for classes that read no attributes, so their attribute comparisons see an empty list.
AttributeLists none(Params*) { return {}; }

// Eleven classes. Adding a node class here puts it under every loop in this file.
const NodeClass kNodeClasses[] = {
    {ADD, [](Params* p) { return TensorList{as<AddParams>(p)->input1, as<AddParams>(p)->input2}; }, {}, none},
    {CONV,
     [](Params* p) {
       auto r = as<ConvParams>(p);
       return TensorList{r->input1, r->input2, r->input3};
     },
     {"dilations", "group", "kernel_shape", "pads", "strides"},
     [](Params* p) {
       auto r = as<ConvParams>(p);
       return AttributeLists{r->dilations, r->group, r->kernel_shape, r->pads, r->strides};
     }},
    {CLIP, [](Params* p) { return TensorList{as<ClipParams>(p)->input1}; }, {"max", "min"},
     [](Params* p) { return AttributeLists{as<ClipParams>(p)->max, as<ClipParams>(p)->min}; }},
    {SHAPE, [](Params* p) { return TensorList{as<ShapeParams>(p)->input1}; }, {}, none},
    {GATHER, [](Params* p) { return TensorList{as<GatherParams>(p)->input1, as<GatherParams>(p)->input2}; },
     {"axis"}, [](Params* p) { return AttributeLists{as<GatherParams>(p)->axis}; }},
    {UNSQUEEZE, [](Params* p) { return TensorList{as<UnsqueezeParams>(p)->input1}; }, {"axes"},
     [](Params* p) { return AttributeLists{as<UnsqueezeParams>(p)->axes}; }},
    {CONCAT, [](Params* p) { return as<ConcatParams>(p)->inputs; }, {"axis"},
     [](Params* p) { return AttributeLists{as<ConcatParams>(p)->axis}; }},
    {GLOBALAVERAGEPOOL, [](Params* p) { return TensorList{as<GlobalaveragepoolParams>(p)->input1}; }, {}, none},
    {RESHAPE,
     [](Params* p) { return TensorList{as<ReshapeParams>(p)->input1, as<ReshapeParams>(p)->input2}; }, {},
     none},
    {GEMM,
     [](Params* p) {
       auto r = as<GemmParams>(p);
       return TensorList{r->input1, r->input2, r->input3};
     },
     {"alpha", "beta", "transB"},
     [](Params* p) {
       auto r = as<GemmParams>(p);
       return AttributeLists{r->alpha, r->beta, r->transB};
     }},
    {CONSTANT, [](Params*) { return TensorList{}; }, {"value"},
     [](Params* p) { return AttributeLists{as<ConstantParams>(p)->value}; }},
};

// The record of a node, reached the way the predictor reaches it.
Params* record_of(Node& node) { return node.create_kernel()->get_params(); }

// Each tensor is a distinct one-element tensor held only by the returned list. Pointer equality
// therefore identifies a position, and each use_count starts at 1.
TensorList fresh_tensors(int count) {
  TensorList tensors;
  for (int i = 0; i < count; ++i) tensors.push_back(make_tensor({1}));
  return tensors;
}

// The log line that a node check writes.
std::regex check_line(const std::string& source, const std::string& message) {
  // Matches one whole log line: a date and time, INFO, the operator's source file under
  // ../zorvel/operator/ with any line number, then the message and a newline.
  return std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d INFO \.\./zorvel/operator/)" + source +
                    R"(\.cpp:\d+\] )" + message + "\n");
}

}  // namespace

TEST(Nodes, FreshRecordIsEmpty) {
  for (const NodeClass& c : kNodeClasses) {
    // The integer value of the Op names the failing class in the trace.
    SCOPED_TRACE(static_cast<int>(c.op));
    auto node = OpFactory::global().create(c.op);
    Params* record = record_of(*node);
    EXPECT_EQ(record->output, nullptr);
    for (const auto& tensor : c.input_fields(record)) EXPECT_EQ(tensor, nullptr);
    for (const auto& list : c.attribute_fields(record)) EXPECT_TRUE(list.empty());
  }
}

TEST(Nodes, TakeTheirPositionsAndReplaceOnRewiring) {
  for (const NodeClass& c : kNodeClasses) {
    SCOPED_TRACE(static_cast<int>(c.op));
    auto node = OpFactory::global().create(c.op);
    Params* record = record_of(*node);
    // Four inputs are more than the three that any fixed-input class reads, so each class shows
    // how many positions it takes.
    TensorList inputs = fresh_tensors(4);  // more than any class reads
    TensorList outputs = fresh_tensors(2);
    capture_stdout([&] {
      node->set_input_tensors(inputs);
      node->set_output_tensors(outputs);
    });
    // CONCAT keeps the whole list. Every other class takes exactly as many leading tensors as it
    // has fields.
    const size_t taken = c.op == CONCAT ? inputs.size() : c.input_fields(record).size();
    EXPECT_EQ(c.input_fields(record), TensorList(inputs.begin(), inputs.begin() + taken));
    EXPECT_EQ(record->output, outputs[0]);

    // Handed shorter lists, the node reads nothing past them and gives up
    // the tensors it held.
    TensorList one = fresh_tensors(1), none;
    // Rewiring with one input and no outputs must overwrite the earlier wiring, not append to it.
    capture_stdout([&] {
      node->set_input_tensors(one);
      node->set_output_tensors(none);
    });
    // Keeping this copy raises one[0]'s count, so only the old tensors' counts are checked below.
    const TensorList retaken = c.input_fields(record);  // holds one more share of one[0]
    if (c.op == CONCAT) {
      EXPECT_EQ(retaken, one);
    } else if (!retaken.empty()) {
      EXPECT_EQ(retaken[0], one[0]);
      for (size_t i = 1; i < retaken.size(); ++i) EXPECT_EQ(retaken[i], nullptr);
    }
    EXPECT_EQ(record->output, nullptr);
    // A count of 1 means only the local list still holds the old second input, so the node dropped
    // it on rewiring.
    EXPECT_EQ(inputs[1].use_count(), 1);
    EXPECT_EQ(outputs[0].use_count(), 1);
  }
}

TEST(Nodes, CopyTheirAttributesByExactKey) {
  for (const NodeClass& c : kNodeClasses) {
    if (c.keys.empty()) continue;
    SCOPED_TRACE(static_cast<int>(c.op));
    auto node = OpFactory::global().create(c.op);
    Params* record = record_of(*node);
    // No class reads "unknown", so copying must skip it without a log line.
    AttributeMap attrs{{"unknown", {7}}};
    AttributeLists expected;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      // Each key gets {i + 1, −i}, for example {1, 0} for the first key and {3, −2} for the third.
      // A field filled from the wrong key therefore shows.
      expected.push_back({static_cast<int>(i) + 1, -static_cast<int>(i)});
      attrs[c.keys[i]] = expected.back();
    }
    EXPECT_EQ(capture_stdout([&] { node->set_attributes(attrs); }), "");
    EXPECT_EQ(c.attribute_fields(record), expected);
    // Changing the map after the call must not reach the record, which shows the record keeps its
    // own copies.
    for (auto& entry : attrs) entry.second.push_back(99);
    EXPECT_EQ(c.attribute_fields(record), expected);

    // Misspelt keys are missing ones: the fields are emptied, and the lookups
    // leave empty entries in the map.
    AttributeMap misspelt;
    for (const auto& key : c.keys) misspelt[key + "X"] = {1};
    EXPECT_EQ(capture_stdout([&] { node->set_attributes(misspelt); }), "");
    // AttributeLists(n) holds n empty lists, one for each field.
    EXPECT_EQ(c.attribute_fields(record), AttributeLists(c.keys.size()));
    for (const auto& key : c.keys) EXPECT_EQ(misspelt.at(key), std::vector<int>{});
  }
  // Keys are compared exactly, case included.
  auto gemm = OpFactory::global().create(GEMM);
  // The key differs from "transB" only in case.
  AttributeMap attrs{{"transb", {1}}};
  gemm->set_attributes(attrs);
  EXPECT_TRUE(as<GemmParams>(record_of(*gemm))->transB.empty());
}

TEST(Nodes, ChecksWriteOneLineAndKeepNothing) {
  struct Check {
    Op op;
    const char* source;
    const char* message;
  };
  const Check checks[] = {{ADD, "add", "Add should not have attributes."},
                          {SHAPE, "shape", "Shape should not have attributes."},
                          {GLOBALAVERAGEPOOL, "globalaveragepool", "Globalaveragepool should not have attributes."},
                          {RESHAPE, "reshape", "Reshape should not have attributes."}};
  for (const Check& c : checks) {
    SCOPED_TRACE(c.source);
    // Both maps log, including the one whose single entry has an empty key and no values. The
    // check fires on any entry at all.
    for (const AttributeMap& attrs : {AttributeMap{{"axis", {1}}}, AttributeMap{{"", {}}}}) {
      auto node = OpFactory::global().create(c.op);
      AttributeMap handed = attrs;
      const std::string out = capture_stdout([&] { node->set_attributes(handed); });
      EXPECT_TRUE(std::regex_match(out, check_line(c.source, c.message))) << out;
      // The check only reports, and the caller's map comes back unchanged.
      EXPECT_EQ(handed, attrs);
    }
    AttributeMap empty;
    // Only a non-empty map triggers the line.
    EXPECT_EQ(capture_stdout([&] { OpFactory::global().create(c.op)->set_attributes(empty); }), "");
  }

  auto constant = OpFactory::global().create(CONSTANT);
  TensorList inputs = fresh_tensors(1), outputs = fresh_tensors(1), none;
  AttributeMap attrs{{"value", {3}}};
  const std::string out = capture_stdout([&] {
    constant->set_input_tensors(inputs);
    constant->set_output_tensors(outputs);
    constant->set_attributes(attrs);
  });
  EXPECT_TRUE(std::regex_match(out, check_line("constant", "Constant should not have input tensors."))) << out;
  // The constant logs about its input and does not keep it.
  EXPECT_EQ(inputs[0].use_count(), 1);
  auto record = as<ConstantParams>(record_of(*constant));
  EXPECT_EQ(record->output, outputs[0]);
  // Output and attribute are still taken even though the input was refused.
  EXPECT_EQ(record->value, (std::vector<int>{3}));
  // An empty input list is accepted silently.
  EXPECT_EQ(capture_stdout([&] { constant->set_input_tensors(none); }), "");
}

TEST(Nodes, EveryKernelGetsTheNodesOwnRecord) {
  auto node = OpFactory::global().create(ADD);
  auto first = KernelFactory::global().create(ADD);
  auto second = KernelFactory::global().create(ADD);
  // Initializing two kernels in turn gives both the same record pointer, and create_kernel later
  // returns a kernel on that record too. A null kernel throws invalid_argument.
  node->init_kernel(first);
  node->init_kernel(second);
  EXPECT_NE(first->get_params(), nullptr);
  EXPECT_EQ(first->get_params(), second->get_params());
  EXPECT_EQ(node->create_kernel()->get_params(), first->get_params());
  EXPECT_THROW(node->init_kernel(nullptr), std::invalid_argument);
}

TEST(Nodes, DestroyingTheNodeReleasesItsRecordsTensors) {
  TensorList inputs = fresh_tensors(2), outputs = fresh_tensors(1);
  auto node = OpFactory::global().create(ADD);
  node->set_input_tensors(inputs);
  node->set_output_tensors(outputs);
  // Dropping the kernel leaves the tensors held, with a count of 2 for the local list plus the
  // record, because the record belongs to the node.
  auto kernel = node->create_kernel();
  kernel.reset();
  EXPECT_EQ(inputs[0].use_count(), 2);
  // Destroying the node frees the record and with it every tensor share it held.
  node.reset();
  EXPECT_EQ(inputs[0].use_count(), 1);
  EXPECT_EQ(inputs[1].use_count(), 1);
  EXPECT_EQ(outputs[0].use_count(), 1);
}

TEST(Nodes, CreateKernelWithoutCreatorIsRefused) {
  UnregisteredNode node;
  // A node with no registered kernel creator throws runtime_error instead of returning a null
  // kernel.
  EXPECT_THROW(node.create_kernel(), std::runtime_error);
}
