// Base of every object that holds Direct3D resources which must not survive a
// device reset. The render-state cache keeps a list of all of them and asks
// each to let go of its resources before it resets the device; the object
// re-creates them itself when it is next used.
#pragma once

class CDeviceObject
{
public:
    // Registers with the render-state cache (creating the cache if needed, so
    // device objects may exist before the device does).
    CDeviceObject();
    virtual ~CDeviceObject();

    CDeviceObject(const CDeviceObject&) = delete;
    CDeviceObject& operator=(const CDeviceObject&) = delete;

    // Releases at least everything in D3DPOOL_DEFAULT, nulls the pointers and
    // marks what must be rebuilt at the next use. Never resets the device, and
    // is called again after a failed reset, when nothing is held any more.
    virtual void InvalidateDeviceResources() = 0;
};
