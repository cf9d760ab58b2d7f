// The wide solver's lane kernels for processors with AVX-512 (foundation, DQ, BW, VL).
#define WORLD_LANE_SET avx512
#define WORLD_LANE_WIDTH 16
#define WORLD_LANE_KERNELS kAvx512Kernels
#include "world/wide_kernels.inl"
