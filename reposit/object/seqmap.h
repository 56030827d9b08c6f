#pragma once
// Names of the repository's id sequences. Every kind of id is drawn from a named sequence in the
// repository; code refers to a sequence by its kind number (1 to 54) or by its name.

// Highest sequence kind the repository knows.
constexpr unsigned int kLastSequenceKind = 54;

// The name of sequence kind (1 .. kLastSequenceKind). A kind outside that range is reported
// and gives the empty name.
const char* getSequenceName(unsigned int kind);

// The kind of a sequence name, compared exactly (case matters); 0 for an unknown or null name.
unsigned int getSequenceKind(const char* name);
