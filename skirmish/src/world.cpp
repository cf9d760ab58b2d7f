/*
 * Keeps a scene's objects registered in several containers at once, advances them frame by frame
 * and draws what the camera shows. registerObject fills the containers and the counts behind the
 * creation caps, and removeObject empties them again. A step in update starts with the router:
 * only when it is ready do the objects, the sight maps and the frame count move on, and stepping_
 * keeps that answer for the next sendActivation. Events leave through postEvent, so replacing the
 * router redirects all that is posted afterwards. Code that can call back into the world works on
 * copies or on a walk that tolerates removals.
 */
#include "src/world.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "qel/random.h"
#include "src/draw_2d.h"
#include "src/group.h"
#include "src/object_factories.h"
#include "src/picking.h"
#include "src/settings.h"
#include "src/sys/grid_geometry.h"
#include "templates/notices.h"
#include "templates/object_interfaces.h"

namespace {

// The seed of the random sequence of every machine of a network game.
constexpr std::uint32_t network_random_seed = 5489;

void warn(const char* operation, const char* text)
{
    std::printf("%s: %s\n", operation, text);
    std::fflush(stdout);
}

// The set finds by its own ordering, so an object that was refused for a taken id can match the
// one registered under that id. The pointer comparison keeps removal of the refused object from
// throwing out the registered one.
template <class Set>
void erase_identical(Set& set, const GameObjectPtr& object)
{
    auto it = set.find(object);
    if (it != set.end() && *it == object) set.erase(it);
}

} // namespace

World::World(ObjectFactories* factories, const EventLogPlace& log_place)
    : factories_(factories), log_place_(log_place)
{
    router_ = create_event_router(router_local, *this, log_place_);
    stepping_ = true;
    // The offset has to be set before setCameraTarget, which derives the eye from it.
    camera_offset = qel::vector4(400, 800, 400, 1);
    setCameraTarget(qel::vector4(0, 0, 0, 1));
    camera.fovy = 30;
    camera.far_plane = 1500;
}

World::~World()
{
    // The objects are ended while the router, grids and terrain still exist, since their last
    // update and onRemoved may call back into this world.
    clear();
    if (current_scene_registry() == this) set_current_scene_registry(nullptr);
}

void World::resetEventRouter(int kind)
{
    if (kind == router_host || kind == router_player) {
        // A network game starts afresh on every machine: the old router lets go of its ports
        // first, the frames count from 0 and the shared random sequence from one seed.
        router_.reset();
        frame = 0;
        qel::seed_random(network_random_seed);
        const NetworkSetup setup = network_setup_ ? network_setup_() : network_setup_from_settings();
        router_ = create_event_router(kind, *this, log_place_, &setup);
        // The gate is taken from the new router at once, so a sendActivation before the next
        // update does not act on the old router's answer.
        stepping_ = router_->isReady();
        return;
    }
    // The new router is made before the old one goes.
    std::shared_ptr<IEventRouter> next = create_event_router(kind, *this, log_place_);
    router_ = std::move(next);
    // Without a router the gate is closed: postEvent then drops its events and update returns at
    // once.
    stepping_ = router_ && router_->isReady();
}

int World::getEventRouterType() { return router_ ? router_->getType() : router_none; }

// The counter is raised before it is read, so a counter placed at 0x20000000 hands out 0x20000001
// first, and one starting at 0 never begins with id 0, which registerObject refuses.
std::uint32_t World::newObjectId() { return ++id_counter; }

GameObjectPtr World::createFaction(const std::string& name)
{
    return factories_ ? factories_->createFaction(name) : nullptr;
}

GameObjectPtr World::createUnit(const std::string& name, GameObjectPtr owner)
{
    return factories_ ? factories_->createUnit(name, std::move(owner)) : nullptr;
}

GameObjectPtr World::createBuilding(const std::string& name, GameObjectPtr owner)
{
    return factories_ ? factories_->createBuilding(name, std::move(owner)) : nullptr;
}

GameObjectPtr World::createMaterial(const std::string& name)
{
    return factories_ ? factories_->createMaterial(name) : nullptr;
}

GameObjectPtr World::createGroup(IGameObjectIterator* members)
{
    // Without factories the cast below works on null and yields null, so the caller simply gets
    // null back.
    GameObjectPtr made = factories_ ? factories_->createGroup(members) : nullptr;
    // A group plans on the ground of the world it belongs to, current scene or not.
    if (auto* group = dynamic_cast<Group*>(made.get())) group->setWorld(this);
    return made;
}

GameObjectPtr World::findObject(std::uint32_t id)
{
    auto it = gobjs.find(id);
    return it == gobjs.end() ? nullptr : it->second;
}

bool World::addObject(GameObjectPtr object) { return registerObject(std::move(object), false); }

bool World::addCreated(GameObjectPtr object) { return registerObject(std::move(object), true); }

// An empty string means the create may go ahead; any other is the reason for refusal. Nothing is
// reserved here: the counts rise only when registerObject takes the object as created.
std::string World::refusedCreate(std::uint32_t kind, std::uint32_t id)
{
    // The top four bits of an id name its machine: 0x30000005 >> 28 is 3. The result is at most
    // 15, so it fits the arrays of 16 counts.
    const unsigned machine = id >> 28;
    if (created_objects_ >= max_objects) return "the game holds " + std::to_string(max_objects) + " objects";
    if (objects_of_machine_[machine] >= max_objects_per_machine)
        return "machine " + std::to_string(machine) + " holds " + std::to_string(max_objects_per_machine) + " objects";
    // A faction has to pass the object caps above as well as its own, because it is counted in
    // both.
    if (kind != CREATE_FACTION) return {};
    if (created_factions_ >= max_factions) return "the game holds " + std::to_string(max_factions) + " factions";
    if (factions_of_machine_[machine] >= max_factions_per_machine)
        return "machine " + std::to_string(machine) + " holds " + std::to_string(max_factions_per_machine) +
               " factions";
    return {};
}

bool World::registerObject(GameObjectPtr object, bool created)
{
    // All refusals come before the first container is touched, so a false return leaves the world
    // as it was. Id 0 is kept free because events use it for "no object".
    if (!object || object->getId() == 0) return false;
    const std::uint32_t id = object->getId();
    if (gobjs.count(id)) {
        // A peer or plug-in may offer a taken id: refused, the game goes on.
        std::printf("addObject: id %u is in use\n", id);
        std::fflush(stdout);
        return false;
    }
    gobjs[id] = object;
    Place& place = places_[object.get()];
    // List iterators stay valid while other entries come and go, so removeObject can unlink this
    // object later without searching the list.
    place = Place{update_list.insert(update_list.end(), object), created, false, id >> 28};
    if (object->getListenFlags() & LISTEN_ACTIVATE) activation_set.insert(object);
    if (object->isInputListener()) {
        // The listener interface adds no operation: no downcast is needed to keep it.
        listeners.insert(object);
    } else if (object->isFaction()) {
        boost::intrusive_ptr<IFaction> f = to_faction(object);
        // The first faction to be registered becomes nature. The index is the set's size before
        // the insertion, so the first gets 0 and the third gets 2; inserting earlier would shift
        // them by one.
        if (factions.empty()) setNatureFaction(f);
        f->setFactionIndex(unsigned(factions.size()));
        factions.insert(f);
        sight_maps[f] = terrain.createSightMap();
        place.faction = true;
    }
    // Counted before onAdded, so that an object which removes itself there takes back exactly what
    // was added.
    if (created) {
        ++created_objects_;
        ++objects_of_machine_[place.machine];
        if (place.faction) {
            ++created_factions_;
            ++factions_of_machine_[place.machine];
        }
    }
    // Last, when every container knows the object: from here it can find itself by id, register
    // others or leave again.
    object->onAdded();
    return true;
}

void World::postEvent(const Event& event)
{
    // The router stays alive while it handles the event, even if a handler replaces it.
    if (std::shared_ptr<IEventRouter> r = router_) r->push(event);
}

void World::setTerrain(const std::string& file)
{
    // A terrain that cannot be used leaves the one the world has; the grids follow that.
    if (!terrain.load(file))
        std::fprintf(stderr, "Terrain \"%s\" not loaded: missing, not version %d, or a grid this program does not build\n",
                     file.c_str(), int(TERRAIN_FILE_VERSION));
    // Read after the load whether it succeeded or not, so the path grid fits the ground in use.
    // Its cells are 10 wide.
    const float* o = terrain.getOrigin();
    const float* e = terrain.getExtent();
    path_finder.resize(o[0], o[1], e[0], e[1], 10);
    // Only a grid without cells is set up; a later terrain leaves the existing one alone. The area
    // is widened by 100 on each side, so ground from 0 to 2000 spans -100 to 2100 and gets about
    // 22 cells that way.
    if (!spatial_grid.hasCells()) {
        const float min_x = o[0] - 100, min_z = o[1] - 100;
        const float max_x = e[0] + 100, max_z = e[1] + 100;
        const int limit = 1 << 14; // cells of about 100: far beyond any terrain
        spatial_grid.setup(min_x, min_z, max_x, max_z, clamped_index((max_x - min_x) * 0.01f, 0, limit),
                           clamped_index((max_z - min_z) * 0.01f, 0, limit));
    }
}

void World::setTerrainTexture(const std::string& file)
{
    terrain.getTexture().loadFile(file, 0, 0);
}

std::shared_ptr<SightMap> World::sightMapOf(const GameObjectPtr& faction) const
{
    auto it = sight_maps.find(faction);
    return it == sight_maps.end() ? nullptr : it->second;
}

// Anything without a sight map, such as null or a faction that has left, sees nothing. The map
// alone decides; sight_enabled is not asked here.
bool World::isVisibleTo(GameObjectPtr faction, const qel::vector4& position)
{
    const std::shared_ptr<SightMap> map = sightMapOf(faction);
    return map && map->isVisible(position);
}

bool World::isExploredBy(GameObjectPtr faction, const qel::vector4& position)
{
    const std::shared_ptr<SightMap> map = sightMapOf(faction);
    return map && map->isExplored(position);
}

void World::paintSightImage(qel::Image& image)
{
    terrain.paintSightImage(image);
}

// Every call returns the same iterator, reset. A caller has to finish walking one result before
// it, or anything it calls, asks for another range.
IGameObjectIterator* World::getObjectsInRange(const qel::vector4& centre, float radius)
{
    spatial_grid.selectCellsAround(centre, radius);
    range_iterator.reset();
    return &range_iterator;
}

IGameObjectIterator* World::getVisibleSelectables()
{
    // One iterator serves all worlds, so the next call aims the one already handed out at another
    // list.
    static VectorObjectIterator shared;
    aim_at(shared, visible_selectables);
    return &shared;
}

IGameObjectIterator* World::getInputListeners()
{
    static SetObjectIterator<> shared;
    aim_at(shared, listeners);
    return &shared;
}

namespace {

// The footprint circle of an object that blocks paths: buildings and materials.
const IFootprint* blocking_circle(const GameObjectPtr& object)
{
    if (!object || !(object->isBuilding() || object->isMaterial())) return nullptr;
    boost::intrusive_ptr<ISelectable> s = to_selectable(object);
    if (!s) return nullptr;
    const IFootprint* f = s->getFootprint();
    // The centre is checked here because both callers dereference it without a test of their own.
    return f && f->getType() == IFootprint::CIRCLE && f->getCentre() ? f : nullptr;
}

} // namespace

void World::objectMoved(const qel::vector4& position, GameObjectPtr object)
{
    if (!object) return;
    spatial_grid.add(position, object);
    // The path grid is given the footprint's own centre and radius, which need not match the
    // position passed in for the spatial grid.
    if (const IFootprint* f = blocking_circle(object)) path_finder.occupy(object, *f->getCentre(), f->getRadius());
}

void World::objectRemoved(const qel::vector4& position, GameObjectPtr object)
{
    if (!object) return;
    spatial_grid.remove(position, object);
    if (const IFootprint* f = blocking_circle(object)) path_finder.unoccupy(object, *f->getCentre(), f->getRadius());
}

GameObjectPtr World::anyFaction() const { return factions.empty() ? nullptr : *factions.begin(); }

GameObjectPtr World::getPlayerFaction()
{
    // Asking can change state: with no player chosen yet, the first faction in set order is made
    // player, notices included. Use chosenPlayerFaction to look without choosing.
    if (!player_faction && !factions.empty()) changePlayerFaction(anyFaction());
    if (!player_faction) warn("getPlayerFaction", "no player faction");
    return player_faction;
}

GameObjectPtr World::getNatureFaction()
{
    if (!nature_faction) warn("getNatureFaction", "no nature faction");
    return nature_faction;
}

// The old player is told before the switch and the new one after it. Null is allowed and leaves
// the scene without a player.
void World::changePlayerFaction(GameObjectPtr faction)
{
    if (player_faction) post_ceased_player(player_faction.get(), nullptr);
    player_faction = faction;
    if (!faction) return;
    post_became_player(faction.get(), nullptr);
    postCall(nullptr, faction, new CallEventData("setPlayerName", boost::any(get_settings().player_name)), 0);
}

void World::setCameraTarget(const qel::vector4& t)
{
    camera.target = t;
    // The eye keeps a fixed offset from the target: target (100, 0, 50) puts it at (500, 800,
    // 450). The frustum is renewed at once so that culling does not use the old view.
    camera.eye = qel::vector4(t.x + camera_offset.x, t.y + camera_offset.y, t.z + camera_offset.z, 1);
    camera.updateFrustum();
}

void World::removeObject(GameObjectPtr object)
{
    if (!object) return;
    // Called while the object is still registered, so it can be found by id during its own
    // farewell. The by-value parameter keeps it alive until the end of this method, whatever
    // references are dropped below.
    object->onRemoved();
    auto it = gobjs.find(object->getId());
    if (it != gobjs.end() && it->second == object) gobjs.erase(it);
    ++removal_steps_;
    if (auto place = places_.find(object.get()); place != places_.end()) {
        const Place& p = place->second;
        // A walk may be standing on this very entry, and erasing it would break its iterator. The
        // entry is only blanked then, and the outermost walk unlinks it.
        if (walks_ > 0)
            p.entry->reset();
        else
            update_list.erase(p.entry);
        // The stored record is used, not the object, so each count falls by exactly what
        // registration added. A second removal finds no record and leaves the counts alone.
        if (p.created) {
            --created_objects_;
            --objects_of_machine_[p.machine];
            if (p.faction) {
                --created_factions_;
                --factions_of_machine_[p.machine];
            }
        }
        places_.erase(place);
    }
    erase_identical(activation_set, object);
    if (object->isInputListener()) {
        erase_identical(listeners, object);
    } else if (object->isFaction()) {
        auto f = factions.find(object);
        if (f != factions.end() && *f == object) {
            factions.erase(f);
            sight_maps.erase(object);
        }
    }
}

void World::update()
{
    // This copy keeps the router alive for the whole step, even if an object's update replaces it.
    const std::shared_ptr<IEventRouter> r = router_;
    if (!r) return;
    r->update();
    stepping_ = r->isReady();
    if (!stepping_) return;
    // The rebuild runs only in the step that reaches 0: from 3 it happens in the third step. The
    // countdown then runs on below zero, and the limit stops it before it would overflow.
    if (path_finder.countdown > std::numeric_limits<std::int32_t>::min() && --path_finder.countdown == 0)
        path_finder.rebuild();
    camera.updateFrustum();
    const qel::vector4 view(camera.eye.x - camera.target.x, camera.eye.y - camera.target.y,
                            camera.eye.z - camera.target.z, 1);
    // Renewed before the objects update, since getCameraOrientation gives them a pointer to this
    // matrix.
    camera_orientation = orientation_from_direction(qel::matrix44(), view);
    forEachInUpdateList([this](const GameObjectPtr& object) {
        object->update();
        if (object->isDead()) removeObject(object);
    });
    // The frame is counted at the end of the step, so this runs in the very first one (frame 0)
    // and then at 30, 60 and so on. It precedes the visibility pass, which shows what the player
    // faction sees.
    if (frame % 30 == 0) sightPass();
    visibilityPass();
    ++frame;
}

void World::sendActivation()
{
    const std::shared_ptr<IEventRouter> r = router_;
    if (!r || !stepping_ || activation_suspended) return;
    // A copy, because a receiver may join or leave the set while the notices go out.
    const std::vector<GameObjectPtr> receivers(activation_set.begin(), activation_set.end());
    for (const GameObjectPtr& object : receivers) post_notice(EVENT_ACTIVATE, nullptr, object.get());
}

void World::catchUp()
{
    const std::shared_ptr<IEventRouter> r = router_;
    if (!r || !r->isBehind()) return;
    sendActivation();
    update();
}

void World::draw()
{
    camera.updateFrustum();
    camera.apply();
    // Only the OpenGL view is replaced. The terrain is still culled by the scene's camera, so from
    // above one sees which patches that camera keeps. Up is -z because the view runs straight down
    // the y axis.
    if (scene_overlay().debug_overview) {
        qel::Camera overview;
        overview.eye = qel::vector4(0, 3000, 0, 1);
        overview.target = qel::vector4(0, 0, 0, 1);
        overview.up[0] = 0, overview.up[1] = 0, overview.up[2] = -1;
        overview.far_plane = 4000;
        overview.apply();
    }
    terrain.draw(camera);
    for (const GameObjectPtr& f : std::vector<GameObjectPtr>(factions.begin(), factions.end())) f->draw();
    std::vector<GameObjectPtr> draw_list = visible_list;
    draw_list.insert(draw_list.end(), listeners.begin(), listeners.end());
    // The sort is stable, so at equal draw order visible objects stay ahead of listeners and keep
    // their order from frame to frame.
    std::stable_sort(draw_list.begin(), draw_list.end(), [](const GameObjectPtr& a, const GameObjectPtr& b) {
        return a->getDrawOrder() < b->getDrawOrder();
    });
    for (const GameObjectPtr& object : draw_list) object->draw();
    if (scene_overlay().selection_shown) drawOutline(scene_overlay().selection_min, scene_overlay().selection_max);
    if (const std::shared_ptr<IEventRouter> r = router_) r->drawStatus();
}

void World::clear()
{
    forEachInUpdateList([this](const GameObjectPtr& object) {
        post_die(object.get(), nullptr);
        object->update();
        if (object->isDead()) removeObject(object);
    });
    // The walk has already unlinked its blank entries, unless an outer walk is still running, so
    // what is left here did not die.
    if (!update_list.empty() || !gobjs.empty()) warn("clear", "objects survived their die notice");
}

void World::postCall(GameObjectPtr sender, GameObjectPtr receiver, boost::intrusive_ptr<CallEventData> payload,
                     std::int32_t delay)
{
    // With no receiver nothing is posted, and the payload is released with its pointer. The event
    // carries ids instead of pointers, with 0 for a missing sender.
    if (!receiver) return;
    postEvent(Event{EVENT_CALL, sender ? sender->getId() : 0, receiver->getId(), delay, std::move(payload)});
}

void World::postSystemEvent(boost::intrusive_ptr<CallEventData> payload)
{
    postEvent(Event{EVENT_SYSTEM, 0, 0, 0, std::move(payload)});
}
