// Scene::ObjectIterator: the scene's registered objects whose whole name
// matches a regular expression (ECMAScript, case-sensitive), in the
// registry's name order, optionally only those of one type:
//
//     for (Scene::ObjectIterator<Camera> it(scene.GetRegistry(), "Camera.*"); !it.IsEnd(); ++it)
//         use(*it);
//
// Object visits every type, GeomObject only geometry, Camera only cameras.
// Entries without an object, and names longer than MaxMatchedTextLength, are
// skipped. The iterator neither owns the
// objects nor may outlive the scene, and the registry must not change while
// it is in use. Included by Scene.h.
#pragma once

#include <memory>
#include <regex>
#include <string>
#include <utility>

#include "Engine/Object.h"
#include "Utils/TextLimits.h"

class Camera;
class GeomObject;

namespace SceneObjectIteratorTypes
{
// The object type an iterator stops at; -1 for any.
template <class TObject>
struct Wanted
{
    static constexpr int value = -1;
};
template <>
struct Wanted<GeomObject>
{
    static constexpr int value = OBJECT_TYPE_GEOMETRY;
};
template <>
struct Wanted<Camera>
{
    static constexpr int value = OBJECT_TYPE_CAMERA;
};
}  // namespace SceneObjectIteratorTypes

template <class TObject>
class Scene::ObjectIterator
{
public:
    // Compiles the pattern; an invalid one lets std::regex_error reach the
    // caller (callers with patterns from content catch it).
    ObjectIterator(const Registry& registry, const std::string& pattern)
        : ObjectIterator(registry, std::make_shared<const std::regex>(pattern, std::regex::ECMAScript))
    {
    }
    // Shares an expression compiled once for several walks.
    ObjectIterator(const Registry& registry, std::shared_ptr<const std::regex> pExpression)
        : m_Position(registry.begin()), m_pRegistry(&registry), m_pExpression(std::move(pExpression))
    {
        FindMatch();
    }

    ObjectIterator& operator++()
    {
        if (m_Position != m_pRegistry->end())
        {
            ++m_Position;
            FindMatch();
        }
        return *this;
    }
    TObject* operator*() const { return static_cast<TObject*>(m_Position->second); }
    TObject* operator->() const { return static_cast<TObject*>(m_Position->second); }
    const std::string& GetName() const { return m_Position->first; }

    bool IsEnd() const { return m_Position == m_pRegistry->end(); }
    bool operator==(Registry::const_iterator end) const { return m_Position == end; }
    bool operator!=(Registry::const_iterator end) const { return m_Position != end; }

private:
    void FindMatch()
    {
        const int wanted = SceneObjectIteratorTypes::Wanted<TObject>::value;
        for (; m_Position != m_pRegistry->end(); ++m_Position)
        {
            const Object* pObject = m_Position->second;
            if (!pObject || (wanted >= 0 && pObject->GetType() != wanted))
                continue;
            if (MatchWhole(m_Position->first, *m_pExpression))
                return;
        }
    }

    Registry::const_iterator m_Position;
    const Registry* m_pRegistry;
    std::shared_ptr<const std::regex> m_pExpression;
};
