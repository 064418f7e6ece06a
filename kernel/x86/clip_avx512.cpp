// Built with -mavx512f (see x86.cmake); called only when the CPU has AVX-512F.
#include "kernel/x86/clip_kernel.h"
#include "kernel/x86/vector_avx512.h"

void clip_avx512(const float* in, float* out, int count, float max_val, float min_val) {
  clip_loop<Avx512>(in, out, count, max_val, min_val);
}
