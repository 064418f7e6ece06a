/*
 * Checks that the global node and kernel factories turn each Op in kRegistered into the expected
 * node and kernel classes, and that they build a new object on every call. It also checks that a
 * node asks for its partner kernel. Op values with no creator give an empty pointer without
 * printing anything. A second creator registered for the same Op replaces the first.
 */
#include <gtest/gtest.h>

#include <typeindex>
#include <typeinfo>

#include "graph/register.h"
#include "kernel/add_compute.h"
#include "kernel/clip_compute.h"
#include "kernel/concat_compute.h"
#include "kernel/constant_compute.h"
#include "kernel/conv_compute.h"
#include "kernel/gather_compute.h"
#include "kernel/gemm_compute.h"
#include "kernel/globalaveragepool_compute.h"
#include "kernel/reshape_compute.h"
#include "kernel/shape_compute.h"
#include "kernel/unsqueeze_compute.h"
#include "operator/add.h"
#include "operator/clip.h"
#include "operator/concat.h"
#include "operator/constant.h"
#include "operator/conv.h"
#include "operator/gather.h"
#include "operator/gemm.h"
#include "operator/globalaveragepool.h"
#include "operator/reshape.h"
#include "operator/shape.h"
#include "operator/unsqueeze.h"
#include "tests/support/kernel_harness.h"

using namespace zorvel_test;

namespace {

// One table row: an Op and the classes its two factories must produce, held as std::type_index so
// that typeid results can be stored and compared.
struct Registered {
  Op op;
  std::type_index node_class;
  std::type_index kernel_class;
};

const Registered kRegistered[] = {
    {ADD, typeid(Add), typeid(AddCompute)},
    {CONV, typeid(Conv), typeid(ConvCompute)},
    {CLIP, typeid(Clip), typeid(ClipCompute)},
    {SHAPE, typeid(Shape), typeid(ShapeCompute)},
    {GATHER, typeid(Gather), typeid(GatherCompute)},
    {UNSQUEEZE, typeid(Unsqueeze), typeid(UnsqueezeCompute)},
    {CONCAT, typeid(Concat), typeid(ConcatCompute)},
    {GLOBALAVERAGEPOOL, typeid(Globalaveragepool), typeid(GlobalaveragepoolCompute)},
    {RESHAPE, typeid(Reshape), typeid(ReshapeCompute)},
    {GEMM, typeid(Gemm), typeid(GemmCompute)},
    {CONSTANT, typeid(Constant), typeid(ConstantCompute)},
};

}  // namespace

TEST(Registry, EveryOpCreatesItsOwnClassesAnew) {
  for (const Registered& r : kRegistered) {
    // Failures are tagged with the Op's integer value, so a failing row can be found in the loop.
    SCOPED_TRACE(static_cast<int>(r.op));
    auto node = OpFactory::global().create(r.op);
    auto kernel = KernelFactory::global().create(r.op);
    ASSERT_TRUE(node && kernel);
    // typeid of the dereferenced pointer is compared with the row's class, not the pointer's
    // declared type.
    EXPECT_EQ(std::type_index(typeid(*node)), r.node_class);
    EXPECT_EQ(std::type_index(typeid(*kernel)), r.kernel_class);
    // A second create for the same Op must give a different object, so neither factory hands out a
    // cached instance.
    EXPECT_NE(OpFactory::global().create(r.op), node);
    EXPECT_NE(KernelFactory::global().create(r.op), kernel);
    // The node was built with its own Op: the kernel it asks for is its partner.
    auto bound = node->create_kernel();
    EXPECT_EQ(std::type_index(typeid(*bound)), r.kernel_class);
    // A count of 1 after create_kernel shows that neither the factories nor the bound kernel keep
    // a shared reference to these objects.
    EXPECT_EQ(node.use_count(), 1);
    EXPECT_EQ(kernel.use_count(), 1);
  }
}

TEST(Registry, OpWithoutCreatorGivesEmptyPointerSilently) {
  // Values with no registered creator, including a negative one cast to Op.
  for (int value : {11, 255, -1}) {
    SCOPED_TRACE(value);
    // The inner capture must read "" on stderr and the outer one "" on stdout, so a missed lookup
    // prints to neither stream.
    const std::string said = capture_stdout([&] {
      EXPECT_EQ(capture_stderr([&] {
                  EXPECT_EQ(OpFactory::global().create(static_cast<Op>(value)), nullptr);
                  EXPECT_EQ(KernelFactory::global().create(static_cast<Op>(value)), nullptr);
                }),
                "");
    });
    EXPECT_EQ(said, "");
  }
  // A registered Op still works after the misses, so a failed lookup leaves the registry usable.
  EXPECT_NE(OpFactory::global().create(ADD), nullptr);
}

TEST(Registry, LaterCreatorReplacesEarlierOne) {
  // An Op value used only by this test, so its registrations do not replace any creator the other
  // tests rely on.
  const Op unused = static_cast<Op>(42);
  // global() returns one instance each time, so a registration made through one call is seen by
  // the next.
  EXPECT_EQ(&OpFactory::global(), &OpFactory::global());
  EXPECT_EQ(&KernelFactory::global(), &KernelFactory::global());
  OpFactory::global().register_creator(unused, [] { return std::make_shared<Add>(ADD); });
  OpFactory::global().register_creator(unused, [] { return std::make_shared<Clip>(CLIP); });
  // KernelRegistrar registers its creator when constructed, and both registrars here use the same
  // Op.
  KernelRegistrar first(unused, [] { return std::make_shared<AddCompute>(); });
  KernelRegistrar second(unused, [] { return std::make_shared<ClipCompute>(); });
  // The create returns Clip, not Add, so the later registration won; these registrations stay in
  // the global factories after the test.
  EXPECT_EQ(std::type_index(typeid(*OpFactory::global().create(unused))), std::type_index(typeid(Clip)));
  EXPECT_EQ(std::type_index(typeid(*KernelFactory::global().create(unused))),
            std::type_index(typeid(ClipCompute)));
}
