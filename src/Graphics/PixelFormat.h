// Texels of lockable textures and surfaces read and written as float
// colours, in the uncompressed formats of one layout table:
// A8R8G8B8, X8R8G8B8, R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4,
// X4R4G4B4, A8R3G3B2, V8U8 and L6V5U5 (the bump formats as plain unsigned
// fields: U as red, V as green, L as blue). A format outside the table is
// not an error: nothing is read or written.
//
// A field reads as field / max. A value is written as the integer part of
// max x value, the value first held within 0 to 1; only the field's bits
// change, and a channel the format lacks is neither read (0) nor written.
// Derived alpha, where a fill or rebuild makes it, is the integer part of
// ((r + g + b) x 0.33333334) x max.
#pragma once

#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>

#include <functional>
#include <vector>

struct TColorRGB
{
    float r, g, b;
};

// Pixel x of a locked row. A format outside the table leaves *pColor as it was.
void ReadPixelColor(const void* pRow, D3DFORMAT format, unsigned x, D3DXCOLOR* pColor);
// Writes r, g and b into pixel x; the alpha field and every other bit stay.
void WritePixelColor(void* pRow, D3DFORMAT format, unsigned x, const D3DXCOLOR& color);

// Copies the colour of every level the two textures have in common into the
// destination, keeping its alpha. True when the level counts are equal and
// every level was copied whole between surfaces of the same size (a false
// result still leaves the copied pixels in place). A DXT source is refused.
bool CopyTextureLevels(IDirect3DTexture9* pDest, IDirect3DTexture9* pSource);
// The same for one pair of surfaces.
bool CopySurfacePixels(IDirect3DSurface9* pDest, IDirect3DSurface9* pSource);

// Called with (level, x, y) for every pixel, level by level, column by
// column, each column from the top.
typedef std::function<TColorRGB(unsigned level, unsigned x, unsigned y)> TColorFunction;
// Columns of colours: pixel (x, y) takes columns[x][y]. Pixels beyond the
// columns given keep what they held.
typedef std::vector<std::vector<TColorRGB>> TColorColumns;

// Every pixel of every level from the function, alpha derived. An empty
// function throws std::bad_function_call before anything is locked.
void FillTextureFromFunction(IDirect3DTexture9* pTexture, const TColorFunction& function);
// Every pixel of every level from the same columns, alpha derived.
void FillTextureFromData(IDirect3DTexture9* pTexture, const TColorColumns& columns);
// Every pixel of the surface from the columns, alpha derived; the lock's result.
HRESULT FillSurfaceFromData(IDirect3DSurface9* pSurface, const TColorColumns& columns);
// Every pixel set to the colour, alpha from its a; the lock's result.
HRESULT FillSurfaceWithColor(IDirect3DSurface9* pSurface, const D3DXCOLOR& color);
// Every pixel's alpha rebuilt from its own r, g and b.
void SetSurfaceAlphaFromColor(IDirect3DSurface9* pSurface);
void SetTextureAlphaFromColor(IDirect3DTexture9* pTexture);
