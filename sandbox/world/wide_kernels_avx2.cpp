// The wide solver's lane kernels for processors with AVX2.
#define WIDE_ISA avx2
#define WIDE_VEC 8
#include "world/wide_kernels.inl"
