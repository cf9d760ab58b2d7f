/*
 * Gives every caller that asks for the same name one shared object, made at the first request and
 * kept in a map for its kind. Models are loaded as part of being made, textures are not. The maps
 * have no lock, so calls must not overlap between threads.
 */
#include "src/resource_cache.h"

#include <cstdio>

namespace {

template <class T, class Make>
std::shared_ptr<T> cached(std::map<std::string, std::shared_ptr<T>>& map, const std::string& name, Make make)
{
    auto it = map.find(name);
    if (it != map.end()) return it->second;
    // The entry is added only after make returns, so a make that throws leaves the name free for
    // another try.
    std::shared_ptr<T> made = make();
    map.emplace(name, made);
    return made;
}

template <class T, class Create>
std::shared_ptr<T> cached_model(std::map<std::string, std::shared_ptr<T>>& map, const std::string& name,
                                Create create)
{
    return cached(map, name, [&] {
        std::shared_ptr<T> model(create());
        // A failure leaves the empty model in place for good: say so once, or the thing it
        // was meant for is simply never seen.
        if (!model->load(name))
            std::fprintf(stderr, "Model \"%s\" not loaded: missing, malformed or larger than a model may be\n",
                         name.c_str());
        return model;
    });
}

} // namespace

std::shared_ptr<qel::ITexture> ResourceCache::getTexture(const std::string& name)
{
    // The name is only the map key here; the new texture is not told it.
    return cached(textures, name, [] { return std::shared_ptr<qel::ITexture>(qel::create_texture()); });
}

std::shared_ptr<qel::IPolygonModel> ResourceCache::getPolygonModel(const std::string& name)
{
    return cached_model(polygon_models, name, qel::create_polygon_model);
}

std::shared_ptr<qel::IAnimatedModel> ResourceCache::getAnimatedModel(const std::string& name)
{
    return cached_model(animated_models, name, qel::create_animated_model);
}

std::shared_ptr<qel::ICachedAnimatedModel> ResourceCache::getCachedAnimatedModel(const std::string& name)
{
    // Each kind has its own map, so one file asked for as two kinds is loaded twice.
    return cached_model(cached_animated_models, name, qel::create_cached_animated_model);
}
