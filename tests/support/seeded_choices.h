// Random choices from a seed, the same on every machine: a splitmix64 sequence, and the choices a test's
// generator makes from it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace icv_test {

// The output function of splitmix64: a well-mixed 64-bit value for each input.
inline uint64_t splitmix64(uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

class seeded_choices {
public:
    explicit seeded_choices(uint64_t seed) : state_(seed) {}

    uint64_t next() { return splitmix64(state_ += 0x9E3779B97F4A7C15ull); }
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }
    bool one_in(size_t n) { return below(n) == 0; }
    template <typename T, size_t N>
    T pick(const T (&items)[N])
    {
        return items[below(N)];
    }

private:
    uint64_t state_;
};

}  // namespace icv_test
