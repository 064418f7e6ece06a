// Built with the baseline x86-64 flags: SSE2 is the floor every x86-64 CPU has.
#include "kernel/x86/clip_kernel.h"
#include "kernel/x86/vector_sse2.h"

void clip_sse2(const float* in, float* out, int count, float max_val, float min_val) {
  clip_loop<Sse2>(in, out, count, max_val, min_val);
}
