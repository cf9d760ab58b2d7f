/*
 * Loads plug-in libraries, lets each fill the factory tables from its OnLoad, and makes objects by
 * looking names up in those tables. Libraries are keyed by resolved path, so one file under two
 * names loads once. Shutdown runs in a fixed order: every OnRelease, then the tables, then the
 * libraries the table entries point into.
 */
#include "src/plugin_host.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "src/failure_line.h"
#include "src/group.h"


namespace fs = std::filesystem;

namespace {

// One key for every name of the same file.
std::string resolved(const std::string& file)
{
    // A path that cannot be resolved keeps its given spelling as the key, so loading goes on and
    // the library itself reports what is wrong.
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(fs::absolute(file, ec), ec);
    return ec ? file : p.string();
}

void report(const std::string& file, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", file.c_str(), text.c_str());
    std::fflush(stderr);
}

template <class Table, class... Args>
GameObjectPtr make_from(const Table& table, const std::string& name, Args&&... args)
{
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second(std::forward<Args>(args)...);
}

} // namespace

// Members are destroyed in reverse order of declaration, which would drop plugins_ before the
// tables; the explicit call keeps the tables first.
PluginHost::~PluginHost() { unloadAll(); }

template <class Factory>
void PluginHost::add(std::map<std::string, Factory>& table, const char* kind, const std::string& name,
                     Factory factory)
{
    // A null factory never reaches the table, and emplace leaves an existing entry alone, so the
    // first registration of a name wins. Outside a running OnLoad the report names "skirmish" in
    // place of a file.
    if (!factory || !table.emplace(name, factory).second) {
        report(loading_.empty() ? std::string("skirmish") : loading_,
               std::string(kind) + " " + name + (factory ? " is registered already; ignored" : " has no factory; ignored"));
    }
}

void PluginHost::registerFaction(const std::string& name, FactionFactory factory)
{
    // add returns nothing, so growth of the table tells whether the name was accepted.
    const std::size_t before = factiontable.size();
    add(factiontable, "faction", name, factory);
    if (factiontable.size() != before) std::cout << "faction " << name << " added." << std::endl;
}

void PluginHost::registerUnit(const std::string& name, UnitFactory factory) { add(unittable, "unit", name, factory); }

void PluginHost::registerBuilding(const std::string& name, BuildingFactory factory)
{
    add(buildingtable, "building", name, factory);
}

void PluginHost::registerMaterial(const std::string& name, MaterialFactory factory)
{
    add(materialtable, "material", name, factory);
}

GameObjectPtr PluginHost::createFaction(const std::string& name) { return make_from(factiontable, name); }

GameObjectPtr PluginHost::createUnit(const std::string& name, GameObjectPtr owner)
{
    return make_from(unittable, name, std::move(owner));
}

GameObjectPtr PluginHost::createBuilding(const std::string& name, GameObjectPtr owner)
{
    return make_from(buildingtable, name, std::move(owner));
}

GameObjectPtr PluginHost::createMaterial(const std::string& name) { return make_from(materialtable, name); }

// Groups come from the game's own code, so this works with no plug-in loaded.
GameObjectPtr PluginHost::createGroup(IGameObjectIterator* members) { return create_group(members); }

bool PluginHost::isLoaded(const std::string& file) const { return plugins_.count(resolved(file)) != 0; }

bool PluginHost::loadDSO(const std::string& file)
{
    const std::string key = resolved(file);
    if (plugins_.count(key)) return false;
    auto library = std::make_unique<qel::DynamicSharedObject>(file);
    if (library->isNull()) {
        report(file, "cannot be loaded: " + library->error());
        return false;
    }
    // The cast is unchecked: a plug-in's OnLoad must have exactly the signature of OnLoadFunction.
    const auto on_load = reinterpret_cast<OnLoadFunction>(library->getSymbol("OnLoad"));
    if (!on_load) {
        report(file, "function OnLoad() not found; skipped");
        return false;
    }
    std::cout << file << " loaded." << std::endl;
    // Entered before OnLoad runs, so an OnLoad that asks for its own file again gets false instead
    // of a second run.
    plugins_.emplace(key, Plugin{file, std::move(library)});
    loading_ = file;
    on_load(game_);
    loading_.clear();
    return true;
}

void PluginHost::loadAll(const std::vector<std::string>& names, const std::string& folder)
{
    for (const std::string& name : names) loadDSO(name);
    std::error_code ec;
    std::vector<std::string> found;
    // A missing folder sets ec and the loop does not run. Names are gathered first because
    // directory order is unspecified; a file already loaded from the given names is turned down by
    // loadDSO.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".dso" && it->is_regular_file(ec))
            found.push_back((fs::path(folder) / it->path().filename()).string());
    std::sort(found.begin(), found.end());
    for (const std::string& file : found) loadDSO(file);
    if (factiontable.empty()) report_failure("no faction plug-in in " + folder + "/: nothing to play");
}

void PluginHost::releaseAll()
{
    if (released_) return;
    // Set before the calls, so an OnRelease that leads back here does not start a second round.
    released_ = true;
    std::vector<const Plugin*> by_name;
    for (const auto& [key, plugin] : plugins_) by_name.push_back(&plugin);
    // The map is ordered by resolved path, which can differ from the order of the file names as
    // given.
    std::sort(by_name.begin(), by_name.end(), [](const Plugin* a, const Plugin* b) { return a->file < b->file; });
    for (const Plugin* plugin : by_name)
        if (auto on_release = reinterpret_cast<OnReleaseFunction>(plugin->library->getSymbol("OnRelease")))
            on_release();
}

void PluginHost::unloadAll()
{
    releaseAll();
    // The tables point into the libraries: they go first.
    factiontable.clear();
    unittable.clear();
    buildingtable.clear();
    materialtable.clear();
    // This unloads the code of the plug-ins, so objects their factories made must be gone before
    // unloadAll is called.
    plugins_.clear();
}
