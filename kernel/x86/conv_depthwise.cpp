#include "kernel/x86/conv_depthwise.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

int round_up(int value, int multiple) { return (value + multiple - 1) / multiple * multiple; }

// Smallest t >= 0 with t * stride >= value.
long long steps_to_reach(long long value, int stride) { return value > 0 ? (value + stride - 1) / stride : 0; }

// Rows and columns of each phase plane of a staged channel.
int staged_height(const ConvGeometry& g) {
  return g.output_height + (g.kernel_height - 1) * g.dilation_h / g.stride_height;
}
int staged_width(const ConvGeometry& g) {
  return g.output_width + (g.kernel_width - 1) * g.dilation_w / g.stride_width;
}

// One input channel, zero-padded and split by stride into stride_height x
// stride_width phase planes of `height` x `width`: padded position (y, x)
// lies in phase (y % stride_height, x % stride_width) at row y /
// stride_height, column x / stride_width. Output position (oh, ow) then
// reads, for every window term, the element at flat index oh * width + ow
// past that term's offset, so a whole output plane (computed `width` wide,
// the extra columns dropped) is one run per term.
class StagedChannel {
 public:
  StagedChannel(const ConvGeometry& g, int lanes)
      : g_(g),
        height_(staged_height(g)),
        width_(staged_width(g)),
        phase_floats_(static_cast<std::ptrdiff_t>(height_) * width_),
        // The dropped columns of the last output row and the rounding of the
        // run up to whole vectors read less than width + lanes floats past
        // the planes.
        planes_(static_cast<std::size_t>(g.stride_height) * g.stride_width * phase_floats_ + width_ + lanes) {}

  int run_length() const { return g_.output_height * width_; }
  int width() const { return width_; }
  const float* data() const { return planes_.data(); }

  // Where the run of window term (kh, kw) starts.
  int offset(int kh, int kw) const {
    const int y = kh * g_.dilation_h;
    const int x = kw * g_.dilation_w;
    const std::ptrdiff_t phase =
        static_cast<std::ptrdiff_t>(y % g_.stride_height) * g_.stride_width + x % g_.stride_width;
    return static_cast<int>(phase * phase_floats_ + static_cast<std::ptrdiff_t>(y / g_.stride_height) * width_ +
                            x / g_.stride_width);
  }

  // Every channel fills the same positions; the padding around them keeps
  // the zeros the planes were created with.
  void stage(const float* channel) {
    float* row = planes_.data();
    for (int py = 0; py < g_.stride_height; ++py) {
      for (int px = 0; px < g_.stride_width; ++px) {
        // Columns c with 0 <= c * stride_width + px - padding_left < input_width.
        const long long lead = static_cast<long long>(g_.padding_left) - px;
        const int first = static_cast<int>(std::min<long long>(steps_to_reach(lead, g_.stride_width), width_));
        const int last = static_cast<int>(
            std::clamp<long long>(steps_to_reach(lead + g_.input_width, g_.stride_width), first, width_));
        for (int r = 0; r < height_; ++r, row += width_) {
          const long long ih = static_cast<long long>(r) * g_.stride_height + py - g_.padding_up;
          if (ih >= 0 && ih < g_.input_height) copy_strided(channel + ih * g_.input_width, first, last, lead, row);
        }
      }
    }
  }

 private:
  // row[c] = src[c * stride_width - lead] for first <= c < last.
  void copy_strided(const float* src, int first, int last, long long lead, float* row) const {
    if (first >= last) return;
    const float* from = src + (first * static_cast<long long>(g_.stride_width) - lead);
    if (g_.stride_width == 1) {
      std::memcpy(row + first, from, sizeof(float) * (last - first));
    } else if (g_.stride_width == 2) {
      for (int c = 0; c < last - first; ++c) row[first + c] = from[2 * c];  // a constant stride vectorises
    } else {
      for (int c = 0; c < last - first; ++c) row[first + c] = from[static_cast<std::ptrdiff_t>(c) * g_.stride_width];
    }
  }

  const ConvGeometry& g_;
  int height_;
  int width_;
  std::ptrdiff_t phase_floats_;
  std::vector<float> planes_;
};

// The phase planes cover every padded position between the windows' reach,
// whether read or not, and each output row is computed as wide as a plane
// row. A large stride, dilation or pad makes the planes far larger than the
// input and output planes, or the rows far wider than the output's, while
// the tiles' scratch and work follow only the terms read: such a
// convolution goes through the tiles.
bool staging_is_modest(const ConvGeometry& g) {
  constexpr double kSlackFloats = 4096;
  constexpr int kSlackColumns = 16;
  const int width = staged_width(g);
  if (width > 2 * static_cast<long long>(g.output_width) + kSlackColumns) return false;
  // In double: the product can pass the 64-bit range, and only its size
  // against the bound matters.
  const double staged = double{1} * g.stride_height * g.stride_width * staged_height(g) * width;
  const double planes = double{1} * g.input_height * g.input_width + double{1} * g.output_height * g.output_width;
  return staged <= 4 * planes + kSlackFloats;
}

}  // namespace

bool depthwise_applies(const ConvGeometry& g, const TilePath& path) {
  return g.in_group_size == 1 && g.out_group_size < path.block_rows && g.stride_height >= 1 && g.stride_width >= 1 &&
         g.kernel_height >= 1 && g.kernel_width >= 1 && g.output_height >= 1 && g.output_width >= 1 &&
         staging_is_modest(g);
}

void conv_depthwise(const ConvGeometry& g, const TilePath& path, const float* input, const float* weight,
                    const float* bias, float* out) {
  const int taps = g.kernel_height * g.kernel_width;
  const std::ptrdiff_t in_plane = static_cast<std::ptrdiff_t>(g.input_height) * g.input_width;
  const std::ptrdiff_t out_plane = static_cast<std::ptrdiff_t>(g.output_height) * g.output_width;
  StagedChannel staged(g, path.lanes);
  std::vector<int> offsets;
  for (int kh = 0; kh < g.kernel_height; ++kh) {
    for (int kw = 0; kw < g.kernel_width; ++kw) offsets.push_back(staged.offset(kh, kw));
  }
  std::vector<float> computed(round_up(staged.run_length(), path.lanes));

  for (int n = 0; n < g.batch_size; ++n) {
    for (int group = 0; group < g.groups; ++group) {
      staged.stage(input + (static_cast<std::ptrdiff_t>(n) * g.in_channels + group) * in_plane);
      for (int oc = 0; oc < g.out_group_size; ++oc) {
        const int out_c = group * g.out_group_size + oc;
        path.depthwise(staged.run_length(), taps, staged.data(), offsets.data(),
                       weight + static_cast<std::ptrdiff_t>(out_c) * taps, bias[out_c], computed.data());
        float* out_channel = out + (static_cast<std::ptrdiff_t>(n) * g.out_channels + out_c) * out_plane;
        for (int oh = 0; oh < g.output_height; ++oh) {
          const float* row = computed.data() + static_cast<std::ptrdiff_t>(oh) * staged.width();
          std::copy(row, row + g.output_width, out_channel + static_cast<std::ptrdiff_t>(oh) * g.output_width);
        }
      }
    }
  }
}
