// The one random-number generator of the system. It draws exactly what the
// Windows C runtime's rand() draws (the same seed gives the same numbers), so
// every build of the program behaves alike whatever C runtime is underneath.
#pragma once

const int RandomMax = 32767;

void SeedRandom(unsigned int seed);
// 0 .. RandomMax.
int RandomNext();

// a + RandomNext() % (b - a + 1): both bounds included; needs b >= a.
int RandomInt(int a, int b);
// RandomNext() / 32767 * (b - a) + a: both bounds can come back.
float RandomFloat(float a, float b);
