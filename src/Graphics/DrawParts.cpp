#include "Graphics/DrawParts.h"

bool BindParts(IDirect3DDevice9* pDevice, CManagedVertexBuffer& vertices, CManagedIndexBuffer& indices, UINT stride,
               DWORD fvf, UINT* pStartIndex)
{
    // Each call may upload, and an upload may move a part: read them all
    // before binding anything.
    IDirect3DVertexBuffer9* pVertexBuffer = vertices.GetBuffer();
    const UINT offset = vertices.GetOffset();
    IDirect3DIndexBuffer9* pIndexBuffer = indices.GetBuffer();
    *pStartIndex = indices.GetStartIndex();
    if (!pDevice || !pVertexBuffer || !pIndexBuffer)
        return false;
    pDevice->SetStreamSource(0, pVertexBuffer, offset, stride);
    pDevice->SetIndices(pIndexBuffer);
    pDevice->SetVertexShader(nullptr);
    pDevice->SetFVF(fvf);
    return true;
}
