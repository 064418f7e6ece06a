/*
 * Holds the argument checks shared by the kernels. Every failing check goes through refuse, which
 * throws std::invalid_argument with the message "op: limit". A kernel that runs these checks
 * before writing therefore leaves its output untouched when a check fails.
 */
#include "kernel/kernel_checks.h"

#include <limits>
#include <stdexcept>

#include "graph/element_count.h"

void refuse(const char* op, const std::string& limit) {
  throw std::invalid_argument(std::string(op) + ": " + limit);
}

void require_record(const void* params, const char* op) {
  if (params == nullptr) refuse(op, "the kernel has no parameter record");
}

Tensor& require_tensor(const std::shared_ptr<Tensor>& tensor, const char* op, const char* name) {
  if (!tensor) refuse(op, std::string("the ") + name + " tensor is missing");
  // Returns a reference, so callers check and dereference in one step.
  return *tensor;
}

void require_values(const std::vector<int>& list, size_t count, const char* op, const char* name) {
  if (list.size() < count) {
    refuse(op, std::string("attribute \"") + name + "\" needs at least " + std::to_string(count) +
                   " value(s), has " + std::to_string(list.size()));
  }
}

void require_rank(const std::vector<int>& shape, size_t count, const char* op, const char* name) {
  if (shape.size() < count) {
    refuse(op, std::string("the ") + name + " tensor needs at least " + std::to_string(count) +
                   " dimension(s), has " + std::to_string(shape.size()));
  }
}

void require_elements(const Tensor& tensor, int64_t count, const char* op, const char* name) {
  // A lower bound only: a tensor may hold more elements than needed.
  if (tensor.get_size() < count) {
    refuse(op, std::string("the ") + name + " tensor holds " + std::to_string(tensor.get_size()) +
                   " element(s), needs " + std::to_string(count));
  }
}

int32_t checked_int(int64_t value, const char* op, const char* what) {
  // Compared in 64 bits before narrowing, so the cast cannot wrap.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    refuse(op, std::string(what) + " exceeds the 32-bit range");
  }
  return static_cast<int32_t>(value);
}

int64_t checked_count(const std::vector<int>& dims, const char* op, const char* what) {
  // Refuses on either fault that count_elements reports, with `what` named in the message;
  // otherwise returns its count.
  const ElementCount elements = count_elements(dims);
  if (elements.fault == ElementCount::NEGATIVE_DIMENSION) refuse(op, std::string(what) + " has a negative dimension");
  if (elements.fault == ElementCount::BEYOND_INT32) refuse(op, std::string(what) + " exceeds the 32-bit range");
  return elements.count;
}
