// Ends what kernels/Avx2Begin.h began: the functions that follow are compiled for the build's
// own target again.
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
