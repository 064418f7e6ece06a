#include "graph/tensor.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

Tensor::Tensor() : buffer_(nullptr), size_(0) {}

Tensor::~Tensor() { std::free(buffer_); }

void Tensor::set_shape(const std::vector<int>& shape) {
  int64_t count = 1;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] < 0) {
      throw std::invalid_argument("Tensor::set_shape: dimension " + std::to_string(i) +
                                  " is negative (" + std::to_string(shape[i]) + ")");
    }
    count *= shape[i];
    if (count > std::numeric_limits<int32_t>::max()) {
      throw std::length_error("Tensor::set_shape: element count exceeds the 32-bit range");
    }
  }
  // Everything that can fail comes before the tensor is touched.
  std::vector<int> new_shape(shape);
  const size_t bytes = static_cast<size_t>(count) * sizeof(float);
  // malloc(0) may give null; one byte keeps "null only before the first shape".
  void* fresh = std::malloc(bytes > 0 ? bytes : 1);
  if (fresh == nullptr) throw std::bad_alloc();
  std::free(buffer_);
  buffer_ = fresh;
  shape_.swap(new_shape);
  size_ = static_cast<int>(count);
}

void Tensor::set_data(const std::vector<float>& data) {
  if (data.size() != static_cast<size_t>(size_)) {
    std::cerr << "Data size mismatch" << std::endl;
    return;
  }
  if (size_ > 0) std::memcpy(buffer_, data.data(), static_cast<size_t>(size_) * sizeof(float));
}

std::vector<float> Tensor::get_data() const {
  std::vector<float> data(static_cast<size_t>(size_));
  if (size_ > 0) std::memcpy(data.data(), buffer_, data.size() * sizeof(float));
  return data;
}

void Tensor::set_rawdata(const void* data) {
  if (data == nullptr || size_ <= 0) return;
  std::memcpy(buffer_, data, static_cast<size_t>(size_) * sizeof(float));
}
