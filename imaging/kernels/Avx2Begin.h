// Compiles the functions that follow, up to kernels/TargetEnd.h, for AVX2: included after the
// headers whose functions must keep the build's own target (the standard and system ones), and
// before those meant to be compiled for AVX2 too. Such functions run only where the CPU reports
// AVX2. GCC and clang each spell this their own way. Each file compiled for AVX2 includes it
// once, and TargetEnd.h at its end.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
