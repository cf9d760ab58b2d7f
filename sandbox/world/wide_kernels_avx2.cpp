// The wide solver's lane kernels for processors with AVX2.
#define WIDE_ISA avx2
#include "world/wide_kernels.inl"
