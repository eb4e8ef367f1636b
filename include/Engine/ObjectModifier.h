// A per-frame change that an object applies to itself: Object::Update calls
// Apply on every modifier of the object's list once a frame, before it
// updates the object's children. Objects do not own their modifiers; whoever
// attaches one deletes it, and may do so through this interface.
#pragma once

#include <string>

class Object;

class ObjectModifier
{
public:
    virtual void Apply(Object* pObject) = 0;
    virtual std::string GetTypeName() const { return "Undefined"; }
    virtual ~ObjectModifier() = default;
};
