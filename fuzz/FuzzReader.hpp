#ifndef LAMVEX_FUZZ_FUZZREADER_HPP
#define LAMVEX_FUZZ_FUZZREADER_HPP

// Values taken one after another from a fuzzer's input; past the end the
// missing bytes read as zero, so every input decodes to something.

#include <cstddef>
#include <cstdint>
#include <cstring>

struct FuzzReader
{
    const uint8_t *p;
    size_t n;
    template<typename T> T get()
    {
        T v{};
        const size_t k = n < sizeof(T) ? n : sizeof(T);
        std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
};

#endif
