#pragma once
// One scene of the game: its objects by id, the factions with their sight maps, its own event
// router, terrain, path finder, spatial grid, camera and picking state. A world is bound to
// its own router and frame, so several can live in one process.

#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "qel/camera.h"
#include "qel/light.h"
#include "src/event_router.h"
#include "src/network_event_router.h"
#include "src/routed_scene.h"
#include "src/sys/path_finder.h"
#include "src/sys/sight_map.h"
#include "src/sys/spatial_grid.h"
#include "src/sys/terrain_renderer.h"
#include "src/world_interface.h"

class ObjectFactories;
class KeyEvent;
class MouseButtonEvent;
class MouseMotionEvent;

// What all scenes share on screen: the debug overview (T) and the selection rectangle of a
// drag, in window pixels with y down. They carry over a change of scene.
struct SceneOverlay {
    bool debug_overview = false;
    bool selection_shown = false;
    float selection_min[2] = {0, 0};
    float selection_max[2] = {0, 0};
};
SceneOverlay& scene_overlay();

class World;
// The pick volume of a drag: from the scene camera's eye through the corners of the rectangle
// between the drag start and the position, 1500 far, corners (max x, max y), (min x, max y),
// (min x, min y), (max x, min y).
void fill_drag_volume(const World& scene, MouseMotionEvent& event);

class World : public IWorld, public RoutedScene {
public:
    // What create events may make live at once: in the whole game, and in the id range of one
    // machine (so that one player cannot take every other player's room). Objects that a
    // machine adds without an event (its commander, its title) do not count.
    static constexpr std::size_t max_objects = 16384;
    static constexpr std::size_t max_objects_per_machine = 2048;
    static constexpr std::size_t max_factions = 128;
    static constexpr std::size_t max_factions_per_machine = 16;

    // The factories may be null: then nothing can be created. Recording routers write their
    // logs at the given place.
    explicit World(ObjectFactories* factories = nullptr, const EventLogPlace& log_place = {});
    ~World() override;
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    void resetEventRouter(int kind) override;
    int getEventRouterType() override;
    std::uint32_t newObjectId() override;
    GameObjectPtr createFaction(const std::string& name) override;
    GameObjectPtr createUnit(const std::string& name, GameObjectPtr owner) override;
    GameObjectPtr createBuilding(const std::string& name, GameObjectPtr owner) override;
    GameObjectPtr createMaterial(const std::string& name) override;
    GameObjectPtr createGroup(IGameObjectIterator* members) override;
    GameObjectPtr findObject(std::uint32_t id) override;
    bool addObject(GameObjectPtr object) override;
    std::string refusedCreate(std::uint32_t kind, std::uint32_t id) override;
    bool addCreated(GameObjectPtr object) override;
    void postEvent(const Event& event) override;
    void suspendActivation() override { activation_suspended = true; }
    void resumeActivation() override { activation_suspended = false; }
    void setTerrain(const std::string& file) override;
    void setTerrainTexture(const std::string& file) override;
    float getHeight(const qel::vector4& position) override { return terrain.getHeight(position); }
    const float* getOrigin() override { return terrain.getOrigin(); }
    const float* getExtent() override { return terrain.getExtent(); }
    qel::Light* getTerrainLight() override { return &terrain.getLight(); }
    void enableTerrainLighting(bool on) override { terrain.enableLighting(on); }
    void enableTerrainFog(bool on) override { terrain.enableFog(on); }
    void setSightEnabled(bool on) override { sight_enabled = on; }
    bool isVisibleTo(GameObjectPtr faction, const qel::vector4& position) override;
    bool isExploredBy(GameObjectPtr faction, const qel::vector4& position) override;
    void paintSightImage(qel::Image& image) override;
    PathFinder* getPathFinder() override { return &path_finder; }
    IGameObjectIterator* getObjectsInRange(const qel::vector4& centre, float radius) override;
    IGameObjectIterator* getVisibleSelectables() override;
    IGameObjectIterator* getInputListeners() override;
    void objectMoved(const qel::vector4& position, GameObjectPtr object) override;
    void objectRemoved(const qel::vector4& position, GameObjectPtr object) override;
    GameObjectPtr getPlayerFaction() override;
    GameObjectPtr chosenPlayerFaction() override { return player_faction; }
    GameObjectPtr getNatureFaction() override;
    void changePlayerFaction(GameObjectPtr faction) override;
    void setNatureFaction(GameObjectPtr faction) override { nature_faction = std::move(faction); }
    qel::Camera* getCamera() override { return &camera; }
    const qel::Camera& viewCamera() const { return camera; }
    qel::vector4* getCameraTarget() override { return &camera.target; }
    void setCameraTarget(const qel::vector4& target) override;
    qel::matrix44* getCameraOrientation() override { return &camera_orientation; }
    qel::vector4* getPickDirection() override { return &pick_direction; }
    qel::vector4* getPickPoint() override { return &pick_point; }
    float* getMousePosition() override { return mouse; }
    std::uint32_t getFrame() override { return frame; }

    // One frame step: the router's step, then, while the router lets the frame advance, the
    // path rebuild countdown, the camera, the objects' updates (those that die leave at once),
    // every 30th frame the sight pass, the visibility pass and the frame count.
    void update();
    // The factions' sight maps anew from their units and buildings; the player's map merges
    // its allies' (or sees everything without fog of war) and shades the ground.
    void sightPass();
    // The visible objects and selectables from the grid cells inside the camera's frustum,
    // as the player faction sees them. Drawing and picking only: no game logic reads them.
    void visibilityPass();
    const std::vector<GameObjectPtr>& visibleList() const { return visible_list; }
    const std::vector<GameObjectPtr>& visibleSelectables() const { return visible_selectables; }
    // Step notices (kind 2) to the activation set in id order, unless the router held the
    // frame at the last update or activation is suspended. The gate is the one the last
    // update took, so that every machine of a network game gives its first frame no notice
    // and each later frame exactly one, however its router's readiness came about.
    void sendActivation();
    // One more whole step (notices, then the update) when the router is behind its pace; the
    // game calls it for the current scene after each step.
    void catchUp();
    // The scene with OpenGL: camera, ground, factions, then the visible objects and the input
    // listeners by draw order, then the router's status.
    void draw();

    // Input from the event pump: debug keys, then the listeners with the matching listen flag
    // in id order, then the player faction. The mouse handlers turn the payload's position
    // into the 640 x 480 screen in place; a button event also gets the ground point under it.
    void onKey(boost::intrusive_ptr<KeyEvent> event);
    void onMouseButton(boost::intrusive_ptr<MouseButtonEvent> event);
    void onMouseMotion(boost::intrusive_ptr<MouseMotionEvent> event);
    // The unit direction from the camera's eye through the window pixel (origin top left).
    qel::vector4 pickRay(float x, float y) const;
    // The ground point under the pick direction, or (0, -10000, 0, 1).
    qel::vector4 pickGround();
    // The viewport picking uses: the window until the scene is drawn, then the drawn one.
    void setViewport(const int viewport[4]);

    // Unregisters the object, in logarithmic time: the world drops its references; spatial
    // and path grids keep it until objectRemoved.
    void removeObject(GameObjectPtr object);
    // Live objects that create events made, in all and of one faction kind.
    std::size_t createdObjects() const { return created_objects_; }
    std::size_t createdFactions() const { return created_factions_; }
    // Steps that removals took through the world's containers, for guards against slow paths.
    std::uint64_t removalSteps() const { return removal_steps_; }
    // Ends every object: a die notice and one update each, then those that died leave.
    void clear();

    // Call (kind 10) from the sender (may be null) to the receiver, through this world's router.
    void postCall(GameObjectPtr sender, GameObjectPtr receiver, boost::intrusive_ptr<CallEventData> payload,
                  std::int32_t delay);
    // System event (kind 16) through this world's router.
    void postSystemEvent(boost::intrusive_ptr<CallEventData> payload);

    // The network routers place the id range of their machine.
    void setIdCounter(std::uint32_t value) override { id_counter.store(value); }
    // Where the network routers (kinds 2 and 3) take their settings and the game's services
    // from when they are made; the game's settings without services by default.
    void setNetworkSetup(std::function<NetworkSetup()> setup) { network_setup_ = std::move(setup); }
    IEventRouter* router() { return router_.get(); }
    const std::map<std::uint32_t, GameObjectPtr>& objects() const { return gobjs; }
    const std::list<GameObjectPtr>& updateList() const { return update_list; }
    const ObjectSet& factionSet() const { return factions; }
    const ObjectSet& listenerSet() const { return listeners; }
    const ObjectSet& activationSet() const { return activation_set; }
    std::shared_ptr<SightMap> sightMapOf(const GameObjectPtr& faction) const;
    bool sightEnabled() const { return sight_enabled; }
    bool activationSuspended() const { return activation_suspended; }
    SpatialGrid& spatialGrid() { return spatial_grid; }
    TerrainRenderer& terrainRenderer() { return terrain; }

protected:
    // Walks update_list in order, also over objects appended meanwhile. Objects that leave
    // during the walk are unlinked after it, so the walk never loses its place.
    template <class Step>
    void forEachInUpdateList(Step step);

private:
    GameObjectPtr anyFaction() const;
    // The ground point along the direction from the camera's eye, or (0, -10000, 0, 1).
    qel::vector4 groundAlong(const qel::vector4& direction);
    template <class Post>
    void deliverInput(unsigned flag, Post post);

    std::atomic<std::uint32_t> id_counter{0};
    std::shared_ptr<IEventRouter> router_;
    CellRangeIterator range_iterator;
    std::uint32_t frame = 0;
    SpatialGrid spatial_grid;
    TerrainRenderer terrain;
    PathFinder path_finder;
    std::map<std::uint32_t, GameObjectPtr> gobjs;
    std::list<GameObjectPtr> update_list; // null entries: left during a walk, unlinked after it
    ObjectSet listeners;
    ObjectSet factions;
    std::vector<GameObjectPtr> visible_list;
    std::vector<GameObjectPtr> visible_selectables;
    ObjectSet activation_set;
    GameObjectPtr player_faction;
    GameObjectPtr nature_faction;
    std::map<GameObjectPtr, std::shared_ptr<SightMap>> sight_maps;
    bool sight_enabled = true;
    qel::Light light;
    qel::Camera camera;
    qel::vector4 camera_offset{400, 800, 400, 1};
    qel::matrix44 camera_orientation;
    qel::vector4 pick_direction;
    qel::vector4 pick_point;
    float mouse[2] = {0, 0};
    int viewport_[4] = {0, 0, 0, 0};
    bool activation_suspended = false;
    bool stepping_ = true; // the router's gate as the last update took it

    ObjectFactories* factories_;
    EventLogPlace log_place_;
    std::function<NetworkSetup()> network_setup_;
    int walks_ = 0; // update_list walks in progress

    bool registerObject(GameObjectPtr object, bool created);
    // Where each registered object sits in update_list, and what it counts against the caps.
    struct Place {
        std::list<GameObjectPtr>::iterator entry;
        bool created = false;
        bool faction = false;
        unsigned machine = 0; // the id's range
    };
    std::unordered_map<const IGameObject*, Place> places_;
    static constexpr unsigned id_ranges = 16;
    std::size_t created_objects_ = 0;
    std::size_t created_factions_ = 0;
    std::array<std::size_t, id_ranges> objects_of_machine_{};
    std::array<std::size_t, id_ranges> factions_of_machine_{};
    std::uint64_t removal_steps_ = 0;
};

template <class Step>
void World::forEachInUpdateList(Step step)
{
    ++walks_;
    for (auto it = update_list.begin(); it != update_list.end(); ++it)
        if (GameObjectPtr object = *it) step(object);
    if (--walks_ == 0) update_list.remove(nullptr);
}
