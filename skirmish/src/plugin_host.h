#pragma once
// The faction plug-ins and the four factory tables they fill. A plug-in that does not load,
// lacks OnLoad or registers a name that is taken is reported on standard error with its file
// name; the game goes on without it (or without that factory).

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qel/dynamic_shared_object.h"
#include "src/igame.h"
#include "src/object_factories.h"

class PluginHost : public ObjectFactories {
public:
    // OnLoad receives the game.
    explicit PluginHost(IGame* game) : game_(game) {}
    ~PluginHost() override;
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    void registerFaction(const std::string& name, FactionFactory factory);
    void registerUnit(const std::string& name, UnitFactory factory);
    void registerBuilding(const std::string& name, BuildingFactory factory);
    void registerMaterial(const std::string& name, MaterialFactory factory);

    GameObjectPtr createFaction(const std::string& name) override;
    GameObjectPtr createUnit(const std::string& name, GameObjectPtr owner) override;
    GameObjectPtr createBuilding(const std::string& name, GameObjectPtr owner) override;
    GameObjectPtr createMaterial(const std::string& name) override;
    GameObjectPtr createGroup(IGameObjectIterator* members) override;

    // Loads the library and calls its OnLoad; "<file> loaded." on standard output. False when
    // it is loaded already (also under another name of the same file) or is skipped.
    bool loadDSO(const std::string& file);
    // The named libraries in order, then every "*.dso" of the folder in name order. When no
    // faction came of them (no folder, or nothing usable in it), that failure is reported:
    // the game has nothing to show.
    void loadAll(const std::vector<std::string>& names, const std::string& folder);
    // OnRelease of every plug-in in file-name order, once.
    void releaseAll();
    // Releases what is not released yet, then unloads every library.
    void unloadAll();

    bool isLoaded(const std::string& file) const;
    std::size_t pluginCount() const { return plugins_.size(); }

private:
    template <class Factory>
    void add(std::map<std::string, Factory>& table, const char* kind, const std::string& name, Factory factory);

    struct Plugin {
        std::string file;
        std::unique_ptr<qel::DynamicSharedObject> library;
    };

    IGame* game_;
    std::map<std::string, FactionFactory> factiontable;
    std::map<std::string, UnitFactory> unittable;
    std::map<std::string, BuildingFactory> buildingtable;
    std::map<std::string, MaterialFactory> materialtable;
    std::map<std::string, Plugin> plugins_; // by the library's resolved path
    std::string loading_;                    // the file whose OnLoad runs
    bool released_ = false;
};
