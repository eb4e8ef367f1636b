#include "D3DApplication/ProductLanguage.h"

#include <windows.h>

#include "Utils/WindowsHelpers.h"

std::string GetLanguage(const std::string& productKey)
{
    std::string raw;
    ReadRegistryString(HKEY_LOCAL_MACHINE, productKey, "Language", &raw, true);
    // The whole stored text: a string item "3: de", in exactly this case.
    if (raw == "3: de")
        return "de";
    if (raw == "3: fr")
        return "fr";
    if (raw == "3: ru")
        return "ru";
    return "en";
}
