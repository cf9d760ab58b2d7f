/*
 * Reads typed values out of boost::any payloads, with a default when another type is held, and
 * turns object ids into objects of the given or the current scene.
 */
#include "src/event.h"

#include <cstdio>

namespace {
template <class T>
T held_or(const boost::any& v, T fallback)
{
    // The pointer form of any_cast yields null on a mismatch instead of throwing, and nothing is
    // converted: ToFloat of an int 5 gives 0.
    const T* p = boost::any_cast<T>(&v);
    return p ? *p : fallback;
}
} // namespace

bool ToBool(const boost::any& v) { return held_or<bool>(v, false); }
int ToInt(const boost::any& v) { return held_or<int>(v, 0); }
unsigned int ToUnsigned(const boost::any& v) { return held_or<unsigned int>(v, 0u); }
float ToFloat(const boost::any& v) { return held_or<float>(v, 0.0f); }

const qel::vector4& ToVector4(const boost::any& v)
{
    // Static, because the function returns a reference that must outlive the call.
    static const qel::vector4 none(0, 0, 0, 1);
    const qel::vector4* p = boost::any_cast<qel::vector4>(&v);
    return p ? *p : none;
}

const std::string& ToString(const boost::any& v)
{
    static const std::string none;
    if (const std::string* p = boost::any_cast<std::string>(&v)) return *p;
    std::printf("ToString: warning\n");
    return none;
}

GameObjectPtr find_in_scene(SceneRegistry* scene, std::uint32_t id)
{
    if (!scene) return current_find_object(id);
    return id == 0 ? nullptr : scene->findObject(id);
}

GameObjectPtr ToObject(const boost::any& v, SceneRegistry* scene)
{
    // A negative int wraps to a high id: -1 looks up 4294967295.
    if (const int* p = boost::any_cast<int>(&v)) return find_in_scene(scene, static_cast<std::uint32_t>(*p));
    if (const unsigned* p = boost::any_cast<unsigned>(&v)) return find_in_scene(scene, *p);
    if (const GameObjectPtr* p = boost::any_cast<GameObjectPtr>(&v)) return *p;
    return nullptr;
}
