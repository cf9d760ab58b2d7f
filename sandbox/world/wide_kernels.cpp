// The wide solver's lane kernels for any processor.
#define WIDE_ISA base
#define WIDE_VEC 4
#include "world/wide_kernels.inl"
