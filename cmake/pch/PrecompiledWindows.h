// The Windows part of the precompiled headers. windows.h defines `near` and
// `far` as nothing (the 16-bit pointer qualifiers); with windows.h in every
// source through the precompiled header they would break the sources that
// never include it and use the words as names (a camera's near and far
// planes). Nothing the project includes uses them.
#pragma once

#include <windows.h>

#undef near
#undef far
