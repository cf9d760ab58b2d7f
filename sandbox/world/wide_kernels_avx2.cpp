// The wide solver's lane kernels for processors with AVX2.
#define WORLD_LANE_SET avx2
#define WORLD_LANE_WIDTH 8
#define WORLD_LANE_KERNELS kAvx2Kernels
#include "world/wide_kernels.inl"
