// The wide solver's lane kernels for any processor.
#define WIDE_ISA base
#include "world/wide_kernels.inl"
