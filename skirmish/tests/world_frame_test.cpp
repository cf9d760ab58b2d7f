// A world's frame: the sight pass every 30 frames, the visibility pass, picking, and groups
// that walk their members around obstacles.
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "src/group.h"
#include "src/picking.h"
#include "src/plugin_host.h"
#include "src/world.h"
#include "temp_dir.h"
#include "walker.h"
#include "templates/notices.h"
#include "terrain_file.h"

using qel::vector4;
using walk::Faction;
using walk::Walker;

namespace {

// A flat 400 x 400 ground from the origin; the world is the current scene.
struct WorldFrame : testing::Test {
    // The ground has 21 points a side, 20 apart, which gives 20 steps and a side of 400.
    void SetUp() override
    {
        set_current_scene_registry(&world);
        const auto points = terrain_points(21, 21, [](int, int) { return 0.0f; });
        world.setTerrain(dir.write("flat.ter", terrain_bytes(0, 0, 400, 400, 20, points)));
        world.setCameraTarget(vector4(200, 0, 200, 1));
    }
    // The world is a member of the fixture and is destroyed after this call, so the scene pointer
    // has to be cleared first.
    void TearDown() override { set_current_scene_registry(nullptr); }

    boost::intrusive_ptr<Faction> AddFaction()
    {
        boost::intrusive_ptr<Faction> f = new Faction;
        world.addObject(f);
        return f;
    }
    // The walker is registered before it is placed, because place() files it in the world under
    // its position. Until then it stands at -1e6, far off the ground.
    boost::intrusive_ptr<Walker> AddWalker(GameObjectPtr owner, vector4 at, float speed = 1)
    {
        boost::intrusive_ptr<Walker> w = new Walker(world, std::move(owner), speed);
        world.addObject(w);
        w->place(at);
        return w;
    }
    // One frame is an activation followed by an update, in that order.
    void Step(int frames = 1)
    {
        for (int i = 0; i < frames; ++i) {
            world.sendActivation();
            world.update();
        }
    }
    bool Visible(const GameObjectPtr& f, float x, float z) { return world.isVisibleTo(f, vector4(x, 0, z, 1)); }
    bool Listed(const GameObjectPtr& o) const
    {
        const auto& v = world.visibleList();
        return std::find(v.begin(), v.end(), o) != v.end();
    }

    // Members are destroyed in reverse order, so the world goes first while the host it points to
    // still exists.
    TempDir dir;
    PluginHost host{nullptr};
    World world{&host};
};

} // namespace

TEST_F(WorldFrame, SightPassEveryThirtyFramesMergesAlliesIntoThePlayersMap)
{
    const auto player = AddFaction(), ally = AddFaction(), other = AddFaction();
    // The alliance is one-sided: the ally's own list stays empty.
    player->allies = {ally};
    world.changePlayerFaction(player);
    // The three units stand 200 or more apart and see 50 around themselves, so no circle of sight
    // touches another. The point (200, 200) is about 141 from each of them.
    const auto mine = AddWalker(player, vector4(100, 0, 100, 1));
    AddWalker(ally, vector4(300, 0, 100, 1));
    AddWalker(other, vector4(100, 0, 300, 1));

    Step(); // frame 0: a sight pass
    EXPECT_TRUE(Visible(player, 100, 100));
    EXPECT_TRUE(Visible(player, 300, 100)) << "the ally's sight";
    EXPECT_FALSE(Visible(player, 100, 300)) << "another faction's sight";
    EXPECT_FALSE(Visible(player, 200, 200));
    EXPECT_TRUE(Visible(other, 100, 300));
    EXPECT_FALSE(Visible(ally, 100, 100)) << "allies' own maps stay theirs";
    EXPECT_EQ(world.terrainRenderer().sightMap(), world.sightMapOf(player));

    // The unit moves away: its old place stays seen until the next pass, at frame 30.
    mine->place(vector4(200, 0, 200, 1));
    // Frame 0 has run, so these are frames 1 to 29, and the single step below is frame 30 with its
    // pass.
    Step(29);
    EXPECT_TRUE(Visible(player, 100, 100));
    EXPECT_FALSE(Visible(player, 200, 200));
    Step();
    EXPECT_FALSE(Visible(player, 100, 100));
    EXPECT_TRUE(world.isExploredBy(player, vector4(100, 0, 100, 1))) << "explored for good";
    EXPECT_TRUE(Visible(player, 200, 200));

    // Without fog of war the player sees everything after the next pass.
    world.setSightEnabled(false);
    // Frames 31 to 60, the last of which is the next sight pass.
    Step(30);
    EXPECT_TRUE(Visible(player, 390, 390));
    EXPECT_FALSE(Visible(other, 390, 390));
}

TEST_F(WorldFrame, VisibilityListsWhatTheCameraAndThePlayerSee)
{
    const auto player = AddFaction(), other = AddFaction();
    world.changePlayerFaction(player);
    const auto mine = AddWalker(player, vector4(200, 0, 200, 1));
    // 20 away from the player's unit and so within its sight of 50. The next walker is about 126
    // away.
    const auto seen = AddWalker(other, vector4(220, 0, 200, 1));
    const auto unseen = AddWalker(other, vector4(240, 0, 320, 1));
    Step();
    EXPECT_TRUE(Listed(mine));
    EXPECT_TRUE(Listed(seen)) << "inside the player's sight";
    EXPECT_FALSE(Listed(unseen)) << "ground the player does not see";
    const auto& v = world.visibleList();
    // The list keeps the order of ids, whatever the order in which objects were found.
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end(), ById()));
    EXPECT_EQ(world.visibleSelectables().size(), v.size()) << "walkers are selectable";

    // Looking far away from the ground: nothing on it is in the frustum.
    world.setCameraTarget(vector4(3000, 0, 3000, 1));
    Step();
    EXPECT_TRUE(world.visibleList().empty());
    EXPECT_TRUE(world.visibleSelectables().empty());
}

namespace {

// A group made the way the routers make one, from a create event listing its members.
boost::intrusive_ptr<Group> MakeGroup(World& world, const std::vector<boost::intrusive_ptr<Walker>>& members)
{
    boost::intrusive_ptr<CreateEventData> c(new CreateEventData);
    c->kind = CREATE_GROUP;
    // The id is chosen before the event is posted, so the group can be looked up by it afterwards.
    c->id = world.newObjectId();
    for (const auto& m : members) c->ids.push_back(m->getId());
    world.postEvent(Event{EVENT_CREATE, 0, 0, 0, c});
    // The router handles the create at once, so no frame is needed here. The result is null when
    // nothing was registered under the id or when it is not a Group, which is why callers assert
    // on it.
    return boost::dynamic_pointer_cast<Group>(world.findObject(c->id));
}

// This only posts the order. The tests run at least one frame before they look at what the group
// made of it.
void Order(World& world, const GameObjectPtr& group, vector4 to, std::int32_t flags = 0)
{
    world.postEvent(Event{EVENT_ACTION, 0, group->getId(), 0, new ActionEventData(to, nullptr, flags, 0)});
}

} // namespace

TEST_F(WorldFrame, AGroupWalksAroundAWallAtItsSlowestSpeedAndQueuesOrders)
{
    const auto player = AddFaction();
    // A wall across x = 200..210 from z = 0 up to z = 300.
    PathFinder& paths = *world.getPathFinder();
    // Thirty circles at z = 5, 15, up to 295 make one closed wall. Each has a radius of 1, yet the
    // test counts the whole strip from 200 to 210 as blocked.
    for (int row = 0; row < 30; ++row) paths.occupy(nullptr, vector4(205, 0, row * 10 + 5.0f, 1), 1);
    // Takes the posts into the path grid now, so that the first order is already planned with the
    // wall in place.
    paths.rebuild();
    auto in_wall = [](const vector4& p) { return p.x >= 200 && p.x < 210 && p.z < 300; };

    const std::vector<boost::intrusive_ptr<Walker>> walkers = {
        AddWalker(player, vector4(50, 0, 50, 1), 3), AddWalker(player, vector4(60, 0, 60, 1), 2),
        AddWalker(player, vector4(40, 0, 70, 1), 5)};
    const auto group = MakeGroup(world, walkers);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getMemberCount(), 3u);
    // The members walk at 3, 2 and 5, and the group takes the lowest.
    EXPECT_FLOAT_EQ(group->speed(), 2);
    EXPECT_EQ(walkers[0]->getGroup(), group);

    // The straight line to the first goal crosses the wall, so the way leads past its end at z =
    // 300. The second goal lies on the same side as the first, with nothing between them.
    const vector4 first(350, 0, 50, 1), second(350, 0, 350, 1);
    Order(world, group, first);
    Order(world, group, second, ORDER_APPEND);
    Step();
    EXPECT_EQ(group->getActionCount(), 2u) << "the second order waits behind the first";
    EXPECT_GT(walkers[0]->orders.size(), 1u) << "waypoints around the wall before the order itself";

    // The way around the wall is roughly 580 long, about 290 frames at a speed of 2. The limit of
    // 1500 only keeps a group that never arrives from hanging the test.
    for (int i = 0; i < 1500 && group->getActionCount() == 2; ++i) Step();
    ASSERT_EQ(group->getActionCount(), 1u) << "the first order is done";
    for (const auto& w : walkers) EXPECT_LT(std::hypot(w->position.x - first.x, w->position.z - first.z), 1.0f);
    for (int i = 0; i < 1500 && !group->isDead(); ++i) Step();
    EXPECT_TRUE(group->isDead()) << "the last finished order ends the group";
    EXPECT_EQ(world.findObject(group->getId()), nullptr);

    for (const auto& w : walkers) {
        EXPECT_LT(std::hypot(w->position.x - second.x, w->position.z - second.z), 1.0f);
        // The ended group has to let go of its members, or they would go on holding a pointer to
        // it.
        EXPECT_EQ(w->getGroup(), nullptr);
        // The first step is compared with itself, which gives 0. From there on each distance is
        // what the walker covered in one frame.
        vector4 previous = w->steps.front();
        for (const vector4& p : w->steps) {
            // The small extra allows for rounding in positions kept as floats.
            EXPECT_LE(std::hypot(p.x - previous.x, p.z - previous.z), 2.0f + 1e-3f) << "the slowest member's pace";
            EXPECT_FALSE(in_wall(p)) << "through the wall at " << p.x << ", " << p.z;
            previous = p;
        }
    }
}

TEST_F(WorldFrame, MembersThatDieLeaveTheGroupAndTheLastOneEndsIt)
{
    const auto player = AddFaction();
    const std::vector<boost::intrusive_ptr<Walker>> walkers = {AddWalker(player, vector4(50, 0, 50, 1)),
                                                               AddWalker(player, vector4(60, 0, 50, 1))};
    const auto group = MakeGroup(world, walkers);
    ASSERT_NE(group, nullptr);
    // The goal is more than 450 away at a speed of 1, so in the few frames of this test the group
    // can end only through its members' deaths, not by arriving.
    Order(world, group, vector4(390, 0, 390, 1));
    Step();
    // The notice waits for the walker's next update, so the group still counts two members until
    // the step below.
    post_die(walkers[0].get(), nullptr);
    Step();
    EXPECT_EQ(group->getMemberCount(), 1u);
    EXPECT_FALSE(group->isDead());
    post_die(walkers[1].get(), nullptr);
    // The second frame gives the group time to end after its last member has died.
    Step(2);
    EXPECT_TRUE(group->isDead());
    EXPECT_EQ(world.findObject(group->getId()), nullptr);

    // A group of no units ends at its first step.
    const auto empty = MakeGroup(world, {});
    // The create succeeds even without members; the group is registered first and ends in its own
    // update.
    ASSERT_NE(empty, nullptr);
    Step();
    EXPECT_TRUE(empty->isDead());
}

TEST(Picking, RaysGroundPointsAndOrientations)
{
    qel::Camera camera;
    camera.eye = vector4(400, 800, 400, 1);
    camera.target = vector4(0, 0, 0, 1);
    camera.fovy = 30;
    const int viewport[4] = {0, 0, 800, 600};
    // The middle of an 800 x 600 viewport looks straight along the view axis, so the ray must
    // match the normalized line from eye to target, about (-0.41, -0.82, -0.41).
    const vector4 centre = pick_ray(camera, viewport, 400, 300);
    vector4 view(-400, -800, -400, 1);
    view.normalize();
    EXPECT_NEAR(centre.x, view.x, 1e-3);
    EXPECT_NEAR(centre.y, view.y, 1e-3);
    EXPECT_NEAR(centre.z, view.z, 1e-3);

    auto flat = [](const vector4&) { return 0.0f; };
    // The axis meets the flat ground at the camera's target, the origin. The wide tolerances are
    // there because the point is found by walking along the ray in steps.
    const vector4 hit = pick_ground(camera.eye, centre, flat);
    EXPECT_NEAR(hit.x, 0, 2);
    EXPECT_NEAR(hit.y, 0, 1.1);
    // The fixed point that stands for no hit. Callers have to compare with it, since it is an
    // ordinary position far below the ground.
    const vector4 miss(0, -10000, 0, 1);
    EXPECT_EQ(pick_ground(camera.eye, vector4(0, 1, 0, 1), flat), miss) << "a ray upwards";
    // Heights that never compare (NaN) end the walk too.
    auto nan = [](const vector4&) { return std::numeric_limits<float>::quiet_NaN(); };
    // Every ordering comparison with NaN is false, so a walk that waited only for the ray to drop
    // below the ground would never stop.
    EXPECT_EQ(pick_ground(camera.eye, centre, nan), miss);
    // The ray comes from x = 400 and passes x = 200 at a height of 400, where the ground jumps to
    // 1e9. The way back up to the surface is then far too long to walk in small steps.
    auto wall = [](const vector4& p) { return p.x < 200 ? 1e9f : 0.0f; };
    const vector4 stuck = pick_ground(camera.eye, centre, wall);
    EXPECT_TRUE(std::isfinite(stuck.x)) << "the walk back is bounded";

    // The directions have different lengths but the expected results have length 1, so (0, -2, 0)
    // gives (0, -1, 0). Straight down is a case of its own: it is opposite to +y, and their cross
    // product gives no axis to turn about.
    struct Case {
        vector4 d;
        vector4 up_to; // where +y turns
    };
    const Case cases[] = {
        {vector4(0, 1, 0, 1), vector4(0, 1, 0, 1)},
        {vector4(0, -2, 0, 1), vector4(0, -1, 0, 1)},
        {vector4(1, 0, 0, 1), vector4(1, 0, 0, 1)},
        {vector4(0, 0, -3, 1), vector4(0, 0, -1, 1)},
        {vector4(1, 1, 1, 1), vector4(0.57735f, 0.57735f, 0.57735f, 1)},
    };
    for (const Case& c : cases) {
        const vector4 r = orientation_from_direction(qel::matrix44(), c.d) * vector4(0, 1, 0, 1);
        EXPECT_NEAR(r.x, c.up_to.x, 1e-3) << c.d.x << " " << c.d.y << " " << c.d.z;
        EXPECT_NEAR(r.y, c.up_to.y, 1e-3) << c.d.x << " " << c.d.y << " " << c.d.z;
        EXPECT_NEAR(r.z, c.up_to.z, 1e-3) << c.d.x << " " << c.d.y << " " << c.d.z;
    }
}

TEST_F(WorldFrame, GroupOrdersQueueByTheirFlagsAndStayOnTheGround)
{
    struct Case {
        std::int32_t flags;
        std::vector<float> xs; // queue front first, by x
    };
    // The first order has x = 10 and the second x = 30. Without flags the second replaces the
    // first, ORDER_APPEND puts it behind, ORDER_FRONT puts it ahead, and with both flags appending
    // wins.
    const Case cases[] = {{0, {30}}, {ORDER_APPEND, {10, 30}}, {ORDER_FRONT, {30, 10}}, {ORDER_APPEND | ORDER_FRONT, {10, 30}}};
    for (const Case& c : cases) {
        boost::intrusive_ptr<Group> g = new Group;
        // The handler is called directly on a group that no world holds, so only the queue is
        // tested, without routing or frames.
        g->handleAction(Event{EVENT_ACTION, 0, 0, 0, new ActionEventData(vector4(10, 0, 10, 1), nullptr, 0, 0)});
        g->handleAction(Event{EVENT_ACTION, 0, 0, 0, new ActionEventData(vector4(30, 0, 10, 1), nullptr, c.flags, 0)});
        std::vector<float> xs;
        for (unsigned i = 0; i < g->getActionCount(); ++i) xs.push_back(g->getAction(i)->position.x);
        EXPECT_EQ(xs, c.xs) << "flags " << c.flags;
        // An index one past the end gives null instead of failing.
        EXPECT_EQ(g->getAction(g->getActionCount()), nullptr);
    }

    boost::intrusive_ptr<Group> g = new Group;
    // x = 450 is brought back to 399 and z = -50 to 0, while the height of 7 stays although the
    // ground is at 0.
    g->pushBackAction(new ActionEventData(vector4(450, 7, -50, 1), nullptr, 0, 0));
    EXPECT_EQ(g->getFrontAction()->position, vector4(399, 7, 0, 1)) << "inside the ground, height kept";
    EXPECT_TRUE(g->invoke("popAction", boost::any()));
    EXPECT_TRUE(g->invoke("popAction", boost::any())) << "also on an empty queue";
    // A name the group does not know is reported by false, which tells it apart from a known call
    // that had nothing to do.
    EXPECT_FALSE(g->invoke("march", boost::any()));
}

TEST_F(WorldFrame, OrdersOntoBlockedGroundEndAtTheNearestFreePlace)
{
    const auto player = AddFaction();
    PathFinder& paths = *world.getPathFinder();
    // The fixed seed gives the same rounds on every run, so a failing round can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // A rock somewhere in the middle, the order somewhere inside it.
        const vector4 rock(120 + float(random() % 160), 0, 120 + float(random() % 160), 1);
        const float radius = 15 + float(random() % 30);
        paths.occupy(nullptr, rock, radius);
        paths.rebuild();
        // The depth is at most 79 percent of the radius, so the goal is inside the rock at any
        // angle.
        const float angle = float(random() % 628) / 100, depth = radius * float(random() % 80) / 100;
        const vector4 to(rock.x + depth * std::cos(angle), 0, rock.z + depth * std::sin(angle), 1);
        // Without a blocked goal the round would test nothing.
        ASSERT_TRUE(paths.pathGrid().isBlocked(to));

        const std::vector<boost::intrusive_ptr<Walker>> walkers = {AddWalker(player, vector4(30, 0, 30, 1), 3),
                                                                   AddWalker(player, vector4(40, 0, 35, 1), 3)};
        const auto group = MakeGroup(world, walkers);
        ASSERT_NE(group, nullptr);
        Order(world, group, to);
        for (int i = 0; i < 1500 && !group->isDead(); ++i) Step();
        EXPECT_TRUE(group->isDead());
        const GridGeometry& g = paths.geometry();
        for (const auto& w : walkers) {
            EXPECT_FALSE(paths.pathGrid().isBlocked(w->position)) << w->position.x << ", " << w->position.z;
            // The nearest free cell lies within a cell's diagonal of the rock's edge.
            EXPECT_LT(std::hypot(w->position.x - to.x, w->position.z - to.z), radius + 2 * g.cell);
            for (const vector4& p : w->steps) EXPECT_FALSE(paths.pathGrid().isBlocked(p)) << p.x << ", " << p.z;
            // The walkers of this round must be gone before the next adds its own; the step after
            // the loop lets them handle the notice.
            post_die(w.get(), nullptr);
        }
        Step();
        // Takes back the same circle that was added. The grid takes this up at the next round's
        // rebuild(), together with the new rock.
        paths.unoccupy(nullptr, rock, radius);
    }
}

TEST_F(WorldFrame, AGroupPlansOnItsOwnWorldWhenAnotherIsCurrent)
{
    // A second, larger world with a wall across x = 500..510 from z = 0 up to z = 600; the
    // fixture's small flat world stays the current scene.
    World other{&host};
    const auto points = terrain_points(41, 41, [](int, int) { return 0.0f; });
    other.setTerrain(dir.write("large.ter", terrain_bytes(0, 0, 800, 800, 20, points)));
    PathFinder& paths = *other.getPathFinder();
    for (int row = 0; row < 60; ++row) paths.occupy(nullptr, vector4(505, 0, row * 10 + 5.0f, 1), 1);
    paths.rebuild();
    set_current_scene_registry(&other); // new objects take their ids from the current scene
    boost::intrusive_ptr<Faction> player = new Faction;
    other.addObject(player);
    std::vector<boost::intrusive_ptr<Walker>> walkers;
    // The walkers start at x = 440, already outside the 400 wide fixture world. A plan made on
    // that world would know neither this place, nor the wall, nor the goal at x = 700.
    for (float z : {40.0f, 60.0f}) {
        walkers.push_back(new Walker(other, player, 4));
        other.addObject(walkers.back());
        walkers.back()->place(vector4(440, 0, z, 1));
    }
    const auto group = MakeGroup(other, walkers);
    ASSERT_NE(group, nullptr);
    const vector4 goal(700, 0, 50, 1);
    Order(other, group, goal);
    // Switched back before the first frame, so the order is taken up and planned while the wrong
    // world is current.
    set_current_scene_registry(&world);
    // Step() drives the fixture's world, so the frames of the other one are run by hand here.
    for (int i = 0; i < 2000 && !group->isDead(); ++i) {
        other.sendActivation();
        other.update();
    }
    EXPECT_TRUE(group->isDead());
    for (const auto& w : walkers) {
        EXPECT_LT(std::hypot(w->position.x - goal.x, w->position.z - goal.z), 1.0f) << "the goal of the large world";
        for (const vector4& p : w->steps) EXPECT_FALSE(paths.pathGrid().isBlocked(p)) << "through the wall";
    }
}
