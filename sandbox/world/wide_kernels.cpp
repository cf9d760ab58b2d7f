// The wide solver's lane kernels for any processor.
#define WORLD_LANE_SET plain
#define WORLD_LANE_WIDTH 4
#define WORLD_LANE_KERNELS kPlainKernels
#include "world/wide_kernels.inl"
