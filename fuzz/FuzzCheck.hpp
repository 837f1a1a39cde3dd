#ifndef LAMVEX_FUZZ_FUZZCHECK_HPP
#define LAMVEX_FUZZ_FUZZCHECK_HPP

// An invariant a fuzz target asserts: a broken one stops the run where the
// fuzzer records the input.
inline void fuzz_check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

#endif
