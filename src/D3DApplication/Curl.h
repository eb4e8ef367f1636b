// libcurl for both builds. The Winelib build links the Linux library, whose
// header must not see the Windows macros (Wine's winsock would clash with
// the C library's sockets).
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
#include <curl/curl.h>
#pragma pop_macro("_WIN64")
#pragma pop_macro("__WIN32__")
#pragma pop_macro("WIN32")
#pragma pop_macro("_WIN32")
#else
#include <curl/curl.h>
#endif
