// The screensaver program without a sound device: the same runs, built for
// the case where both starts fail.
#define TARNHOLM_NO_SOUND_DEVICE
#include "WoodlandSoundProgramTest.cpp"
