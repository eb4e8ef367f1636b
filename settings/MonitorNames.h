// Friendly monitor names from the monitors' own identification data (WMI's
// "WmiMonitorID" objects), matched to a display device by the model code of
// its id. Wide texts are UTF-16 in std::u16string: the C library's wide
// functions differ between the builds.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The second part of a "\"-separated device id (empty parts skipped, as a
// tokenizer does): "MONITOR\ABC1234\{...}\0001" gives "ABC1234"; empty when
// there is no second part.
std::u16string GetMonitorModelCode(const std::u16string& id);

// What one "WmiMonitorID" object says, read bounded from its properties.
struct TWmiMonitorId
{
    std::u16string instanceName;
    unsigned nameLength = 0;              // "UserFriendlyNameLength"; 0 when null
    bool bNamePresent = false;            // "UserFriendlyName" is an array of integers
    std::vector<unsigned> friendlyName;   // its elements, as many as the array holds
};

// Longest friendly name taken from the data.
const size_t MaxFriendlyNameLength = 64;

// The friendly name for the model code `key` among the objects (the last
// match wins): the low byte of each of the first nameLength elements, never
// past the array, at most 64, up to a zero element. Empty when none matches.
std::string ChooseMonitorName(const std::u16string& key, const std::vector<TWmiMonitorId>& objects);

// The friendly name of the monitor that the display device describes, or empty.
std::string QueryMonitorNamesWmi(const DISPLAY_DEVICEA* pDevice);
