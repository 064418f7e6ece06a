/*
 * Manages a tensor's float buffer. set_shape counts the elements and allocates with malloc, padded
 * for 64-byte alignment. Only then does it free the old allocation and swap in the new shape, so a
 * throw leaves the tensor unchanged. The data setters and the getter copy size_ floats with memcpy
 * and skip empty tensors.
 */
#include "graph/tensor.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>

#include "graph/element_count.h"
#include "utils/write_line.h"

namespace {

constexpr size_t kBufferAlignment = 64;

void* aligned_within(void* allocation) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(allocation);
  // Rounds up to the next multiple of 64: 0x1010 becomes 0x1040, and an address already aligned
  // stays as it is. The 63 spare bytes that set_shape allocates keep the result inside the
  // allocation.
  return reinterpret_cast<void*>((address + kBufferAlignment - 1) & ~uintptr_t{kBufferAlignment - 1});
}

}  // namespace

Tensor::Tensor() : buffer_(nullptr), size_(0), allocation_(nullptr) {}

// free of a null pointer does nothing, so a tensor that never got a shape needs no check here.
Tensor::~Tensor() { std::free(allocation_); }

void Tensor::set_shape(const std::vector<int>& shape) {
  const ElementCount elements = count_elements(shape);
  if (elements.fault == ElementCount::NEGATIVE_DIMENSION) {
    throw std::invalid_argument("Tensor::set_shape: dimension " + std::to_string(elements.dimension) +
                                " is negative (" + std::to_string(shape[elements.dimension]) + ")");
  }
  if (elements.fault == ElementCount::BEYOND_INT32) {
    throw std::length_error("Tensor::set_shape: element count exceeds the 32-bit range");
  }
  const int64_t count = elements.count;
  // Everything that can fail comes before the tensor is touched.
  std::vector<int> new_shape(shape);
  const size_t bytes = static_cast<size_t>(count) * sizeof(float);
  // Room to move the start to a 64-byte boundary; never 0 bytes, so that the
  // buffer is null only before the first shape.
  void* fresh = std::malloc(bytes + kBufferAlignment - 1);
  if (fresh == nullptr) throw std::bad_alloc();
  std::free(allocation_);
  allocation_ = fresh;
  buffer_ = aligned_within(fresh);
  shape_.swap(new_shape);
  size_ = static_cast<int>(count);
}

void Tensor::set_data(const std::vector<float>& data) {
  if (data.size() != static_cast<size_t>(size_)) {
    write_line(std::cerr, "Data size mismatch");
    return;
  }
  if (size_ > 0) std::memcpy(buffer_, data.data(), static_cast<size_t>(size_) * sizeof(float));
}

std::vector<float> Tensor::get_data() const {
  // A tensor that never got a shape has size_ 0, so it yields an empty vector and the null buffer
  // is never read.
  std::vector<float> data(static_cast<size_t>(size_));
  if (size_ > 0) std::memcpy(data.data(), buffer_, data.size() * sizeof(float));
  return data;
}

void Tensor::set_rawdata(const void* data) {
  if (data == nullptr || size_ <= 0) return;
  std::memcpy(buffer_, data, static_cast<size_t>(size_) * sizeof(float));
}
