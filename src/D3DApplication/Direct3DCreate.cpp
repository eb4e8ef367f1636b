/*
 * Chooses the Direct3D 9 maker on each call: the function set by SetDirect3DCreateFunction, else
 * Direct3DCreate9.
 */
#include "D3DApplication/Direct3DCreate.h"

namespace
{
TDirect3DCreate s_pCreate = nullptr;
}

IDirect3D9* CreateDirect3D()
{
    return (s_pCreate ? s_pCreate : Direct3DCreate9)(D3D_SDK_VERSION);
}

void SetDirect3DCreateFunction(TDirect3DCreate create)
{
    s_pCreate = create;
}
