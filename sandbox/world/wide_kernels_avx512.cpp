// The wide solver's lane kernels for processors with AVX-512 (foundation, DQ, BW, VL).
#define WIDE_ISA avx512
#define WIDE_VEC 16
#include "world/wide_kernels.inl"
