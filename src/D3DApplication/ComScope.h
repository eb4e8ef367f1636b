// COM for the length of a query (WMI and friends), undone only when this
// scope initialised it.
#pragma once

#include <objbase.h>

struct CComScope
{
    CComScope() : hr(CoInitialize(nullptr)) {}
    ~CComScope()
    {
        if (SUCCEEDED(hr))
            CoUninitialize();
    }
    CComScope(const CComScope&) = delete;
    CComScope& operator=(const CComScope&) = delete;
    HRESULT hr;
};
