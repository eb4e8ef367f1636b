// A scene object that carries meshes. So far what its meshes read of it: the
// name and world matrix of the node, and whether occluders may hide it.
#pragma once

#include <string>

#include "Engine/Object.h"

class GeomObject : public Object
{
public:
    explicit GeomObject(const std::string& name) : Object(name) {}

    ObjectType GetType() const override { return OBJECT_TYPE_GEOMETRY; }
    bool HasGeometry() const override { return true; }

    // Occluder objects themselves are never hidden by the occluders.
    bool IsOccludable() const { return m_bOccludable; }
    void SetOccludable(bool occludable) { m_bOccludable = occludable; }

private:
    bool m_bOccludable = true;
};
