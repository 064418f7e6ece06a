#pragma once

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

// The convolution on the active instruction-set path. Every output element
// starts from its channel's bias and adds its products one at a time in the
// order input channel, kernel row, kernel column, with +0.0 as the input of
// each term that falls on the padding, exactly as the direct loop nest does;
// it is vectorised across output positions only. The caller has checked the
// geometry against the buffers, and out overlaps none of the inputs.
void conv_tiled(const ConvGeometry& geometry, const float* input, const float* weight, const float* bias, float* out);
