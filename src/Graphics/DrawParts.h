// Drawing from pooled buffer parts.
#pragma once

#include <windows.h>

#include <d3d9.h>

#include "Graphics/BufferManager.h"

// Binds a vertex part and an index part for an indexed draw: stream 0 at the
// vertex part's offset with the stride, the index part's buffer, no vertex
// shader and the FVF, and gives the index part's first index. False, with
// nothing bound, when either part has no Direct3D buffer.
bool BindParts(IDirect3DDevice9* pDevice, CManagedVertexBuffer& vertices, CManagedIndexBuffer& indices, UINT stride,
               DWORD fvf, UINT* pStartIndex);
