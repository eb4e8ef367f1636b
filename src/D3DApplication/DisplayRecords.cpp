/*
 * Finds a display mode by scanning one adapter's device records in order. The stored counts are
 * clamped to the fixed array sizes, so a count larger than the arrays cannot read past them.
 */
#include "D3DApplication/DisplayRecords.h"

DWORD FindDisplayModeInTable(const AdapterRecord* pTable, DWORD tableSize, DWORD adapter, DWORD width, DWORD height,
                             D3DFORMAT format)
{
    if (!pTable || adapter >= tableSize)
        return 0;
    const AdapterRecord& record = pTable[adapter];
    for (DWORD d = 0; d < record.dwNumDevices && d < AdapterRecord::MaxDevices; ++d)
    {
        const DeviceRecord& device = record.devices[d];
        for (DWORD m = 0; m < device.dwNumModes && m < DeviceRecord::MaxModes; ++m)
        {
            const DisplayModeRecord& mode = device.modes[m];
            if (mode.dwWidth == width && mode.dwHeight == height && mode.Format == format)
                return m;
        }
    }
    // A match at position 0 and no match at all both return 0.
    return 0;
}
