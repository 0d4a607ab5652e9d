// Hot row loops get a second, AVX2 build that the loader picks on processors that have it. Both builds give
// the same bits: the loops use integer arithmetic and IEEE multiplications, additions and conversions, never
// fused (-ffp-contract=off), and the wider registers only do more lanes at once.
#pragma once

// The loader calls the picker before a sanitizer's runtime is up, so sanitized builds keep one build.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
#define FUSION_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define FUSION_ROW_CLONES
#endif
