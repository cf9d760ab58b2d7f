/*
 * Sets up the sample game, alone or over a network, and runs the player's side of it. start_game
 * posts both sides and the rocks at once, while start_network_game changes the router and leaves
 * the founding of this machine's side to the commander's update. Things and orders travel as
 * events under ids drawn beforehand, so a later event can name a thing that is still to be
 * created. Mouse motion stores the drag's volume, and the button's release turns it into a
 * selection, or a plain click into a group order. Troopers are kept as ids and looked up at each
 * use, so those no longer in the world drop out.
 */
#include "sample_commander.h"

#include <cmath>
#include <cstdio>
#include <string>

#include <GL/gl.h>
#include <SDL.h>

#include "qel/image.h"
#include "qel/volume.h"
#include "src/resource_cache.h"
#include "sample_objects.h"
#include "src/player_events.h"
#include "src/world.h"

namespace sample {

namespace {

// The world start_game last filled and the commander it put there. The pointer is only compared,
// and both must still match for a repeated call to do nothing.
IWorld* prepared = nullptr;
std::uint32_t commander_id = 0;

// Returns the id as soon as the event is posted; the object itself may not be in the world yet.
std::uint32_t create(IWorld* w, std::uint32_t kind, const std::string& name, std::uint32_t owner)
{
    boost::intrusive_ptr<CreateEventData> data(new CreateEventData);
    data->kind = kind;
    data->id = w->newObjectId();
    data->name = name;
    data->owner = owner;
    w->postEvent(Event{EVENT_CREATE, 0, 0, 0, data});
    return data->id;
}

// Must be posted after the creation of the same id, since the command is addressed to that object.
void set_position(IWorld* w, std::uint32_t id, float x, float z)
{
    w->postEvent(Event{EVENT_COMMAND, 0, id, 0, new CallEventData("setPosition", boost::any(qel::vector4(x, 0, z, 1)))});
}

} // namespace

void start_game()
{
    game->setScene("sample");
    IWorld* w = current_world();
    if (!w || (w == prepared && w->findObject(commander_id))) return;
    w->setTerrain(std::string(FOLDER) + "land.ter");
    w->setTerrainTexture(std::string(FOLDER) + "land.png");

    boost::intrusive_ptr<Commander> commander = new Commander;
    const float starts[2][2] = {{-300, -300}, {300, 300}};
    std::uint32_t factions[2];
    for (int f = 0; f < 2; ++f) factions[f] = create(w, CREATE_FACTION, "sample", 0);
    // The first faction is the player's, and only its troopers are handed to the commander below.
    w->postEvent(Event{EVENT_SYSTEM, 0, 0, 0, new CallEventData("setPlayerFaction", boost::any(factions[0]))});
    for (int f = 0; f < 2; ++f) {
        const std::uint32_t depot = create(w, CREATE_BUILDING, "depot", factions[f]);
        set_position(w, depot, starts[f][0] - 60, starts[f][1] - 60);
        for (int i = 0; i < 5; ++i) {
            const std::uint32_t trooper = create(w, CREATE_UNIT, "trooper", factions[f]);
            // Rows of three, 25 apart: from a start of (-300, -300), trooper 4 has column 1 and
            // row 1 and stands at (-275, -275).
            set_position(w, trooper, starts[f][0] + 25.0f * float(i % 3), starts[f][1] + 25.0f * float(i / 3));
            if (f == 0) commander->troopers.push_back(trooper);
        }
    }
    const float rocks[][2] = {{-100, 0}, {0, -120}, {60, 80}, {-200, 150}};
    for (const auto& r : rocks) set_position(w, create(w, CREATE_MATERIAL, "rock", 0), r[0], r[1]);
    commander->player = factions[0];
    w->addObject(commander);
    w->setCameraTarget(qel::vector4(starts[0][0], 0, starts[0][1], 1));
    prepared = w;
    commander_id = commander->getId();
}

void start_network_game(int router_kind)
{
    game->setScene(router_kind == 2 ? "host" : "join");
    IWorld* w = current_world();
    // A world that already has this kind of router is left alone, so a repeated call does not
    // restart the game or add a second commander.
    if (!w || w->getEventRouterType() == router_kind) return;
    w->resetEventRouter(router_kind);
    w->setTerrain(std::string(FOLDER) + "land.ter");
    w->setTerrainTexture(std::string(FOLDER) + "land.png");
    boost::intrusive_ptr<Commander> commander = new Commander;
    commander->network = true;
    w->addObject(commander);
}

void Commander::foundSide(IWorld* w)
{
    // Each machine's ids lie in a range of their own: the host's is 9, a player's its client id.
    const std::uint32_t faction = create(w, CREATE_FACTION, "sample", 0);
    const unsigned machine = machine_of(faction);
    // Sides stand on a circle of radius 300, an eighth of a turn apart. Client 3 gets 2 x
    // 0.785398, a quarter turn, which puts it near (0, 300).
    const float angle = 0.785398f * float(machine == host_machine ? 0 : machine - 1);
    const float x = 300 * std::cos(angle), z = 300 * std::sin(angle);
    set_position(w, create(w, CREATE_BUILDING, "depot", faction), x - 60, z - 60);
    for (int i = 0; i < 5; ++i) {
        const std::uint32_t trooper = create(w, CREATE_UNIT, "trooper", faction);
        set_position(w, trooper, x + 25.0f * float(i % 3), z + 25.0f * float(i / 3));
        troopers.push_back(trooper);
    }
    // A player other than 0 also marks the side as founded, so update does not found another.
    player = faction;
    w->setCameraTarget(qel::vector4(x, 0, z, 1));
}

void Commander::handleDie(const Event& e)
{
    GameObjectParts::handleDie(e);
    dead_ = true;
}

void Commander::update()
{
    processEvents();
    IWorld* w = current_world();
    // Goes on only while the world holds this very object under its id; a commander that has been
    // removed or replaced must not found a side or move the camera.
    if (!w || w->findObject(getId()).get() != this) return;
    if (network && !player) foundSide(w);
    // The own faction becomes the player faction once it has come back through the router.
    if (network && !player_chosen_ && w->findObject(player)) {
        player_chosen_ = true;
        w->postEvent(Event{EVENT_SYSTEM, 0, 0, 0, new CallEventData("setPlayerFaction", boost::any(player))});
    }
    // w s a d move the camera over the ground.
    const float step = 8;
    qel::vector4 target = *w->getCameraTarget();
    // Opposite keys held together cancel out. The step is per update, not per second.
    const float dx = (game->isDirectionDown(3) ? step : 0) - (game->isDirectionDown(2) ? step : 0);
    const float dz = (game->isDirectionDown(1) ? step : 0) - (game->isDirectionDown(0) ? step : 0);
    if (dx != 0 || dz != 0) w->setCameraTarget(qel::vector4(target.x + dx, 0, target.z + dz, 1));
}

void Commander::draw()
{
    IWorld* w = current_world();
    if (!w) return;
    unsigned selected = 0, alive = 0;
    // An id that no longer finds a trooper is left out of both counts.
    for (std::uint32_t id : troopers)
        if (auto t = boost::dynamic_pointer_cast<Trooper>(w->findObject(id))) {
            ++alive;
            selected += t->selected;
        }
    char line[96];
    std::snprintf(line, sizeof line, "troopers %u  selected %u", alive, selected);
    glColor4f(1, 1, 1, 1);
    game->drawText(8, 440, line);
    drawMinimap(*w);
    game->drawText(8, 456, "drag: select  click: move  w s a d: camera");
}

void Commander::drawMinimap(IWorld& w)
{
    // What the player has seen and sees now, renewed with the sight passes.
    const std::shared_ptr<qel::ITexture> map = game->getResourceCache()->getTexture("sample/minimap");
    // Rounds up: frame 0 gives 0, frames 1 to 30 give 1, and frame 31 gives 2. The map is
    // therefore painted once per pass, not at every draw, unless it is still empty.
    const std::uint32_t passes = (w.getFrame() + 29) / 30; // sight passes so far
    if (map->empty() || passes != minimap_pass_) {
        minimap_pass_ = passes;
        qel::Image image(128, 128);
        w.paintSightImage(image);
        // The size is tested after painting, and an image under 16 wide leaves the previous map in
        // place. Cell size 0 makes one texture of the whole image.
        if (image.width >= 16) map->load(image, 0, 0);
    }
    if (map->empty()) return;
    const float a[2] = {520, 10}, b[2] = {630, 120};
    glEnable(GL_TEXTURE_2D);
    map->bind(0);
    glColor4f(0.6f, 1.0f, 0.6f, 0.9f);
    game->drawRect(a, b);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 1, 1, 1);
}

void Commander::handleMouseMotion(const Event& e)
{
    const MouseMotionEvent* m = static_cast<const MouseMotionEvent*>(e.payload.get());
    if (!m || !m->dragging) return;
    // A drag of a few pixels is still a click.
    const float dx = m->x * float(game->getWindowWidth()) / 640.0f - m->start_x;
    const float dy = m->y * float(game->getWindowHeight()) / 480.0f - m->start_y;
    if (dx * dx + dy * dy < 16) return;
    dragged_ = true;
    drag_volume_ = m->volume;
}

void Commander::handleMouseButton(const Event& e)
{
    const MouseButtonEvent* b = static_cast<const MouseButtonEvent*>(e.payload.get());
    if (!b || b->type != SDL_MOUSEBUTTONUP) return;
    IWorld* w = current_world();
    if (!w) return;
    // Only a left release ends a drag with a selection; a right release gives an order even after
    // one.
    if (b->button == SDL_BUTTON_LEFT && dragged_) {
        selectInside(drag_volume_);
    } else if (b->button == SDL_BUTTON_LEFT || b->button == SDL_BUTTON_RIGHT) {
        // Where the pointer was at the click: the scene may run it frames later.
        if (b->ground.y > -10000) orderTo(b->ground);
    }
    dragged_ = false;
}

void Commander::selectInside(const qel::PickVolume& volume)
{
    IWorld* w = current_world();
    // Every trooper is deselected first, so the new box replaces the old selection, and a box
    // around nothing clears it.
    for (std::uint32_t id : troopers)
        if (auto t = boost::dynamic_pointer_cast<Trooper>(w->findObject(id))) t->selected = false;
    // What the player sees of its own troopers, inside the dragged box.
    IGameObjectIterator* seen = w->getVisibleSelectables();
    // Troopers of other factions can be among the visible ones, hence the owner test.
    while (seen->hasNext())
        if (auto t = boost::dynamic_pointer_cast<Trooper>(seen->next()); t && t->getOwner() && t->getOwner()->getId() == player)
            t->selected = qel::volume_contains(volume, *t->getPosition());
}

void Commander::orderTo(const qel::vector4& point)
{
    IWorld* w = current_world();
    // The selection moves as one group, through the router like every order.
    boost::intrusive_ptr<CreateEventData> group(new CreateEventData);
    group->kind = CREATE_GROUP;
    for (std::uint32_t id : troopers)
        if (auto t = boost::dynamic_pointer_cast<Trooper>(w->findObject(id)); t && t->selected) group->ids.push_back(id);
    // With nothing selected no id is drawn and nothing is posted.
    if (group->ids.empty()) return;
    group->id = w->newObjectId();
    // The group has to be created before the action, which is addressed to its id.
    w->postEvent(Event{EVENT_CREATE, getId(), 0, 0, group});
    w->postEvent(Event{EVENT_ACTION, getId(), group->id, 0, new ActionEventData(point, nullptr, 0, 0)});
}

} // namespace sample
