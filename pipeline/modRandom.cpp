#include "pipeline/modRandom.h"

#include <random>

namespace modRandom {
namespace {

// std::minstd_rand with its default seed is fully specified by the standard,
// unlike the library's distributions, so the mapping below is our own.
std::minstd_rand& sequence()
{
    static std::minstd_rand generator;
    return generator;
}

} // namespace

int NextFileNumber()
{
    const auto v = sequence()() - std::minstd_rand::min();
    const auto span = std::minstd_rand::max() - std::minstd_rand::min() + 1;
    return int((unsigned long long)v * 10000ULL / (unsigned long long)span);
}

} // namespace modRandom
