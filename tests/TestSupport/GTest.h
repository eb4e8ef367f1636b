// GoogleTest for both builds. In the Winelib build GoogleTest is compiled for
// the Linux C library underneath, so its header must not see the Windows macros.
#pragma once

#if defined(__WINE__)
#pragma push_macro("_WIN32")
#pragma push_macro("WIN32")
#pragma push_macro("__WIN32__")
#pragma push_macro("_WIN64")
#undef _WIN32
#undef WIN32
#undef __WIN32__
#undef _WIN64
#include <gtest/gtest.h>
#pragma pop_macro("_WIN64")
#pragma pop_macro("__WIN32__")
#pragma pop_macro("WIN32")
#pragma pop_macro("_WIN32")
#else
#include <gtest/gtest.h>
#endif
