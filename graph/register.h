#pragma once

#include <functional>
#include <map>
#include <memory>

#include "graph/kernel.h"
#include "graph/node.h"
#include "graph/type.h"

// Process-wide registry from Op to a creator of its node class. Filled at load
// time by the registrar objects of the operator sources, only read afterwards.
class OpFactory {
 public:
  using Creator = std::function<std::shared_ptr<Node>()>;

  void register_creator(Op type, Creator func) { op_registry_[type] = std::move(func); }

  // Created on first use and never destroyed, so the order in which the
  // sources' static initialisers run does not matter.
  static OpFactory& global() {
    static OpFactory* x = new OpFactory();
    return *x;
  }

  // A new node, or an empty pointer when nothing is registered under type.
  std::shared_ptr<Node> create(Op type) const {
    auto it = op_registry_.find(type);
    if (it == op_registry_.end()) return nullptr;
    return it->second();
  }

 private:
  std::map<Op, Creator> op_registry_;
};

// The same for kernels.
class KernelFactory {
 public:
  using Creator = std::function<std::shared_ptr<Kernel>()>;

  void register_creator(Op type, Creator func) { kernel_registry_[type] = std::move(func); }

  static KernelFactory& global() {
    static KernelFactory* x = new KernelFactory();
    return *x;
  }

  std::shared_ptr<Kernel> create(Op type) const {
    auto it = kernel_registry_.find(type);
    if (it == kernel_registry_.end()) return nullptr;
    return it->second();
  }

 private:
  std::map<Op, Creator> kernel_registry_;
};

class OpRegistrar {
 public:
  OpRegistrar(Op type, OpFactory::Creator func) {
    OpFactory& factory = OpFactory::global();
    factory.register_creator(type, func);
  }
  // Referenced from the module's touch calls so that a static link keeps the
  // source that defines the registrar; does nothing.
  void touch() {}
};

class KernelRegistrar {
 public:
  KernelRegistrar(Op type, KernelFactory::Creator func) {
    KernelFactory& factory = KernelFactory::global();
    factory.register_creator(type, func);
  }
  void touch() {}
};

// The registration line that ends every operator source: the creator, the
// registrar object <OP>_registrar and the touch function touch_op_<OP>.
#define REGISTER_OP(OP, NodeClass)                                                  \
  static OpRegistrar OP##_registrar(                                                \
      OP, []() -> std::unique_ptr<Node> { return std::unique_ptr<Node>(new NodeClass(OP)); }); \
  int touch_op_##OP() {                                                             \
    OP##_registrar.touch();                                                         \
    return 0;                                                                       \
  }

// The registration line that ends every kernel source.
#define REGISTER_KERNEL(OP, KernelClass)                                            \
  static KernelRegistrar OP##_registrar(                                            \
      OP, []() -> std::unique_ptr<Kernel> { return std::unique_ptr<Kernel>(new KernelClass()); }); \
  int touch_kernel_##OP() {                                                         \
    OP##_registrar.touch();                                                         \
    return 0;                                                                       \
  }
