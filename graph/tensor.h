#pragma once

#include <vector>

// A float32 array with its shape. Owns its buffer (malloc/free); never copied,
// always handed around through shared pointers.
class Tensor {
 public:
  Tensor();
  ~Tensor();
  Tensor(const Tensor&) = delete;
  Tensor& operator=(const Tensor&) = delete;

  // Gives the tensor a new shape and a new, uninitialised buffer; the previous
  // buffer is released. A dimension of 0 anywhere gives 0 elements. Throws
  // std::invalid_argument for a negative dimension, std::length_error when the
  // element count leaves the 32-bit range and std::bad_alloc when the buffer
  // cannot be had; the tensor is then unchanged.
  void set_shape(const std::vector<int>& shape);
  const std::vector<int>& get_shape() const { return shape_; }
  int get_size() const { return size_; }
  // Valid until the next set_shape or the tensor's destruction; null before
  // the first set_shape.
  void* get_buffer() const { return buffer_; }

  // Copies the values in when the length equals the element count; otherwise
  // writes "Data size mismatch" to standard error and keeps the contents.
  void set_data(const std::vector<float>& data);
  std::vector<float> get_data() const;
  // Copies element count x 4 bytes from data; the caller guarantees that many
  // readable bytes. A null data copies nothing.
  void set_rawdata(const void* data);

 private:
  std::vector<int> shape_;
  void* buffer_;
  int size_;
  // What malloc gave: buffer_ is its first 64-byte aligned address, so that
  // the kernels' vectors never straddle two cache lines.
  void* allocation_;
};
