// Compiles the functions that follow, up to kernels/TargetEnd.h, for AVX-512 with the byte and
// word instructions (BW), their 128- and 256-bit forms (VL), byte permutes (VBMI) and the Galois
// field byte instructions (GFNI), besides AVX2: included as kernels/Avx2Begin.h is, and such
// functions run only where the CPU reports all of these and the system saves the zmm state.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi2,avx512f,avx512bw,avx512vl,avx512vbmi,gfni"))),           \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi2,avx512f,avx512bw,avx512vl,avx512vbmi,gfni")
#endif
