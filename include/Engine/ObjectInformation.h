// The debugging view of a scene node that carries geometry: tools ask it for
// its name, size and position without knowing its class. Geometry objects
// take it as their second base.
#pragma once

class CObjectInformation
{
public:
    CObjectInformation() = default;
    CObjectInformation(const CObjectInformation&) = default;
    CObjectInformation& operator=(const CObjectInformation&) = default;
    virtual ~CObjectInformation() = default;
};
