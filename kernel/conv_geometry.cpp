/*
 * Copies a convolution's attributes and shapes into a ConvGeometry field by field, with no checks.
 * The only derived values are the per-group channel counts, which are integer quotients by
 * group[0]; for example, 6 input channels in 3 groups give in_group_size 2.
 */
#include "kernel/conv_geometry.h"

ConvGeometry conv_geometry(const std::vector<int>& dilations, const std::vector<int>& group,
                           const std::vector<int>& kernel_shape, const std::vector<int>& pads,
                           const std::vector<int>& strides, const std::vector<int>& input_shape,
                           const std::vector<int>& out_shape) {
  ConvGeometry g;
  g.batch_size = input_shape[0];
  g.in_channels = input_shape[1];
  g.input_height = input_shape[2];
  g.input_width = input_shape[3];
  // out_shape[0] is not read: the batch size always comes from the input.
  g.out_channels = out_shape[1];
  g.output_height = out_shape[2];
  g.output_width = out_shape[3];
  g.dilation_h = dilations[0];
  g.dilation_w = dilations[1];
  g.groups = group[0];
  g.in_group_size = g.in_channels / g.groups;
  g.out_group_size = g.out_channels / g.groups;
  g.kernel_height = kernel_shape[0];
  g.kernel_width = kernel_shape[1];
  g.padding_left = pads[0];
  g.padding_right = pads[1];
  g.padding_up = pads[2];
  g.padding_down = pads[3];
  g.stride_height = strides[0];
  g.stride_width = strides[1];
  return g;
}
