#pragma once

// The program's one pseudo-random sequence for made-up file names. It is never
// seeded, so it runs the same at every start of the program.
namespace modRandom {

// The next whole number from 0 to 9999 of the sequence.
int NextFileNumber();

} // namespace modRandom
