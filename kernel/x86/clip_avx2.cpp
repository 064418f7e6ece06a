// Built with -mavx2 (see x86.cmake); called only when the CPU has AVX2.
#include "kernel/x86/clip_kernel.h"
#include "kernel/x86/vector_avx2.h"

void clip_avx2(const float* in, float* out, int count, float max_val, float min_val) {
  clip_loop<Avx2>(in, out, count, max_val, min_val);
}
