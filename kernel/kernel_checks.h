#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graph/tensor.h"

// Refusals for a kernel run whose record cannot run: a missing record or one
// that breaks the kernel's limits. Every check throws std::invalid_argument
// (a ValueError in Python) before the kernel writes anything; messages start
// with the operator's name.

// std::invalid_argument("<op>: <limit>").
[[noreturn]] void refuse(const char* op, const std::string& limit);

// The kernel was given a record.
void require_record(const void* params, const char* op);

// The tensor, or a refusal naming the missing record field.
Tensor& require_tensor(const std::shared_ptr<Tensor>& tensor, const char* op, const char* name);

// The attribute list holds at least `count` values.
void require_values(const std::vector<int>& list, size_t count, const char* op, const char* name);

// The shape has at least `count` dimensions.
void require_rank(const std::vector<int>& shape, size_t count, const char* op, const char* name);

// The tensor holds at least `count` elements.
void require_elements(const Tensor& tensor, int64_t count, const char* op, const char* name);

// `value` as an int, or a refusal when it leaves the 32-bit signed range.
int32_t checked_int(int64_t value, const char* op, const char* what);

// The element count of the dimensions as a tensor takes it (1 for none, 0
// when any is 0); a refusal when a dimension is negative or a count without
// zeros leaves the 32-bit signed range.
int64_t checked_count(const std::vector<int>& dims, const char* op, const char* what);

inline float* float_buffer(const Tensor& tensor) { return static_cast<float*>(tensor.get_buffer()); }
