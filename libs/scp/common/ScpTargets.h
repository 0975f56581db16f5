#pragma once
// The instruction sets the line decoders' block walk is built for besides the baseline.
#ifdef __SSE2__
#include <emmintrin.h>
#endif
// x86-64 builds for the baseline processor; the AVX2 form is chosen at run time.
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define SCP_LINE_BLOCKS_AVX2 1
#include <immintrin.h>
#define SCP_TARGET_AVX2 __attribute__((target("avx2,pclmul,bmi,bmi2,popcnt")))
// A processor with AVX-512BW classifies a whole block in one step, its compares giving the bits
// at once; with VBMI2 the tokens' places are gathered from the bits at once too.
#define SCP_TARGET_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi2,avx2,pclmul,bmi,bmi2,popcnt")))
#endif
