#pragma once
// Textures and models shared by file name for the life of the game. A texture is made but not
// loaded: its first user sets it up and loads it while it is still empty. A model is loaded
// once; one that fails stays empty and is never tried again (a line on standard error names it).
// Plug-ins compile against this header.

#include <map>
#include <memory>
#include <string>

#include "qel/i3d/animated_model.h"
#include "qel/i3d/cached_animated_model.h"
#include "qel/i3d/polygon_model.h"
#include "qel/texture.h"

class IResourceCache {
public:
    virtual ~IResourceCache() = default;
    virtual std::shared_ptr<qel::ITexture> getTexture(const std::string& name) = 0;
    virtual std::shared_ptr<qel::IPolygonModel> getPolygonModel(const std::string& name) = 0;
    virtual std::shared_ptr<qel::IAnimatedModel> getAnimatedModel(const std::string& name) = 0;
    virtual std::shared_ptr<qel::ICachedAnimatedModel> getCachedAnimatedModel(const std::string& name) = 0;
};

class ResourceCache : public IResourceCache {
public:
    std::shared_ptr<qel::ITexture> getTexture(const std::string& name) override;
    std::shared_ptr<qel::IPolygonModel> getPolygonModel(const std::string& name) override;
    std::shared_ptr<qel::IAnimatedModel> getAnimatedModel(const std::string& name) override;
    std::shared_ptr<qel::ICachedAnimatedModel> getCachedAnimatedModel(const std::string& name) override;

private:
    std::map<std::string, std::shared_ptr<qel::ITexture>> textures;
    std::map<std::string, std::shared_ptr<qel::IPolygonModel>> polygon_models;
    std::map<std::string, std::shared_ptr<qel::IAnimatedModel>> animated_models;
    std::map<std::string, std::shared_ptr<qel::ICachedAnimatedModel>> cached_animated_models;
};
