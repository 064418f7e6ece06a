#pragma once

#include <vector>

// The quantities of one convolution, read from its attributes and the input
// and output shapes. Pads are the model's [left, right, top, bottom].
struct ConvGeometry {
  int batch_size, in_channels, input_height, input_width;
  int out_channels, output_height, output_width;
  int dilation_h, dilation_w;
  int groups, in_group_size, out_group_size;
  int kernel_height, kernel_width;
  int padding_left, padding_right, padding_up, padding_down;
  int stride_height, stride_width;
};

// The geometry of conv_func's arguments, read as conv_func reads them: the
// lists must hold as many values as it reads and `group` must not be 0.
ConvGeometry conv_geometry(const std::vector<int>& dilations, const std::vector<int>& group,
                           const std::vector<int>& kernel_shape, const std::vector<int>& pads,
                           const std::vector<int>& strides, const std::vector<int>& input_shape,
                           const std::vector<int>& out_shape);
