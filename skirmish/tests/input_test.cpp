// Polled input and the input events a scene hands to its listening objects.
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qel/volume.h"
#include "src/event_pump.h"
#include "src/input_events.h"
#include "src/input_state.h"
#include "src/world.h"
#include "templates/gobj_parts.h"
#include "templates/object_interfaces.h"
#include "test_seed.h"

// Each row pairs a stick state and a set of held keys with the exact mask they must combine into.
// The first letter group fills bits 0 to 3 and the second bits 4 to 7. The stick's axes use the
// same low four bits as the first group: -1001 on both gives 0x0005, +1001 on both gives 0x000A.
// Joystick buttons start at bit 4, so twelve of them fit into sixteen bits.
TEST(InputMask, JoystickAndKeysSetTheirBits)
{
    // The buffer is indexed by key symbol, so it needs SDLK_LAST entries for the symbols in the
    // table to be valid indices.
    std::vector<std::uint8_t> keys(SDLK_LAST, 0);
    struct Case {
        const char* what;
        JoystickReading stick;
        bool with_stick;
        std::vector<int> held;
        std::uint16_t mask;
    };
    // The readings 1000 and 1001 sit on either side of the dead zone's edge: an axis must exceed
    // 1000 in size to count. The last row holds 14 buttons down, but buttons 12 and 13 would need
    // bits 16 and 17, so just 0 to 11 show, as 0xFFF0.
    const Case cases[] = {
        {"nothing", {}, false, {}, 0},
        {"w s a d", {}, false, {SDLK_w, SDLK_s, SDLK_a, SDLK_d}, 0x000F},
        {"j k l i", {}, false, {SDLK_j, SDLK_k, SDLK_l, SDLK_i}, 0x00F0},
        {"inside the dead zone", {1000, -1000, {}}, true, {}, 0},
        {"up and left", {-1001, -1001, {}}, true, {}, 0x0005},
        {"down and right", {1001, 1001, {}}, true, {}, 0x000A},
        {"j and button 0 share bit 4", {0, 0, {true}}, true, {SDLK_j}, 0x0010},
        {"button 11 is the last", {0, 0, std::vector<bool>(14, true)}, true, {}, 0xFFF0},
    };
    for (const Case& c : cases) {
        // The cases share one buffer, so the keys held by the previous case must be released
        // first.
        std::fill(keys.begin(), keys.end(), 0);
        for (int k : c.held) keys[k] = 1;
        EXPECT_EQ(input_mask(c.with_stick ? &c.stick : nullptr, keys.data(), int(keys.size())), c.mask) << c.what;
    }
}

namespace {

// A listener that keeps every input payload it receives.
class Listener : public GameObjectParts<IInputListener> {
public:
    explicit Listener(unsigned flags) : flags_(flags) {}
    void draw() override {}
    unsigned getListenFlags() const override { return flags_; }
    int getDrawOrder() const override { return 0; }
    bool isDead() const override { return dead; }
    bool isInputListener() const override { return true; }
    void handleDie(const Event& e) override
    {
        GameObjectParts::handleDie(e);
        dead = true;
    }
    // The cast is unchecked and relies on key events carrying a KeyEvent. The intrusive pointer
    // takes its own reference, so the payload can still be inspected once the event itself is
    // gone.
    void handleKey(const Event& e) override { keys.push_back(static_cast<KeyEvent*>(e.payload.get())); }
    void handleMouseButton(const Event& e) override
    {
        buttons.push_back(static_cast<MouseButtonEvent*>(e.payload.get()));
    }
    void handleMouseMotion(const Event& e) override
    {
        motions.push_back(static_cast<MouseMotionEvent*>(e.payload.get()));
    }

    std::vector<boost::intrusive_ptr<KeyEvent>> keys;
    std::vector<boost::intrusive_ptr<MouseButtonEvent>> buttons;
    std::vector<boost::intrusive_ptr<MouseMotionEvent>> motions;
    bool dead = false;

private:
    unsigned flags_;
};

SDL_Event Key(Uint8 type, SDLKey sym)
{
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    return e;
}

SDL_Event Button(Uint8 type, Uint8 button, Uint16 x, Uint16 y)
{
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}

SDL_Event Motion(Uint16 x, Uint16 y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

struct InputScene : testing::Test {
    void SetUp() override
    {
        // The overlay outlives a single test, so a rectangle left by an earlier one has to be
        // cleared here.
        scene_overlay() = SceneOverlay{};
        // This must come before the listeners are constructed, because they take their ids from
        // the current registry.
        set_current_scene_registry(&world);
        everything = new Listener(LISTEN_KEY | LISTEN_MOUSE_BUTTON | LISTEN_MOUSE_MOTION);
        keys_only = new Listener(LISTEN_KEY);
        world.addObject(everything);
        world.addObject(keys_only);
    }
    // Runs before the fixture's members are destroyed, so the current registry is not left
    // pointing at a dead world.
    void TearDown() override { set_current_scene_registry(nullptr); }
    // Dispatches the whole batch first and steps the world once afterwards; the tests look at the
    // listeners after that step.
    void Pump(const std::vector<SDL_Event>& events)
    {
        for (const SDL_Event& e : events) pump.dispatch(e, world);
        world.update();
    }

    World world;
    EventPump pump;
    boost::intrusive_ptr<Listener> everything, keys_only; // made once the world hands out ids
};

} // namespace

TEST_F(InputScene, KeysButtonsAndMotionReachTheListenersThatAskForThem)
{
    Pump({Key(SDL_KEYDOWN, SDLK_a), Key(SDL_KEYUP, SDLK_a), Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 400, 300),
          Motion(200, 150)});
    ASSERT_EQ(everything->keys.size(), 2u);
    EXPECT_EQ(everything->keys[0]->type, unsigned(SDL_KEYDOWN));
    EXPECT_EQ(everything->keys[1]->type, unsigned(SDL_KEYUP));
    EXPECT_EQ(everything->keys[1]->sym, SDLK_a);
    EXPECT_EQ(keys_only->keys.size(), 2u);
    EXPECT_TRUE(keys_only->buttons.empty() && keys_only->motions.empty());

    // Positions arrive in the 640 x 480 screen of the 800 x 600 window.
    ASSERT_EQ(everything->buttons.size(), 1u);
    EXPECT_EQ(everything->buttons[0]->type, unsigned(SDL_MOUSEBUTTONDOWN));
    EXPECT_EQ(everything->buttons[0]->button, unsigned(SDL_BUTTON_RIGHT));
    // Both axes scale by 0.8: 400 * 640 / 800 = 320 and 300 * 480 / 600 = 240. The motion's x of
    // 200 becomes 160 in the same way.
    EXPECT_NEAR(everything->buttons[0]->x, 320, 1e-3);
    EXPECT_NEAR(everything->buttons[0]->y, 240, 1e-3);
    ASSERT_EQ(everything->motions.size(), 1u);
    EXPECT_FALSE(everything->motions[0]->dragging) << "only the left button drags";
    EXPECT_NEAR(everything->motions[0]->x, 160, 1e-3);
    EXPECT_FLOAT_EQ(world.getMousePosition()[0], everything->motions[0]->x);
    EXPECT_FALSE(scene_overlay().selection_shown);
}

TEST_F(InputScene, ALeftDragCarriesItsStartAndAPickVolumeThatHoldsWhatIsUnderIt)
{
    // The camera looks at the origin from above: the window's centre shows it.
    Pump({Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 300, 200), Motion(500, 400)});
    ASSERT_EQ(everything->motions.size(), 1u);
    const MouseMotionEvent& m = *everything->motions[0];
    EXPECT_TRUE(m.dragging);
    // The drag's start stays in window pixels, unlike the event's own x and y: scaled, 300 and 200
    // would read 240 and 160. The overlay's rectangle is in window pixels too.
    EXPECT_FLOAT_EQ(m.start_x, 300);
    EXPECT_FLOAT_EQ(m.start_y, 200);
    EXPECT_TRUE(scene_overlay().selection_shown);
    EXPECT_FLOAT_EQ(scene_overlay().selection_min[0], 300);
    EXPECT_FLOAT_EQ(scene_overlay().selection_max[1], 400);
    // The rectangle spans 300 to 500 by 200 to 400, so it covers the window's centre at (400,
    // 300), where the origin is seen.
    EXPECT_TRUE(qel::volume_contains(m.volume, qel::vector4(0, 0, 0, 1)));
    EXPECT_FALSE(qel::volume_contains(m.volume, qel::vector4(300, 0, -300, 1))) << "outside the rectangle";
    EXPECT_FALSE(qel::volume_contains(m.volume, qel::vector4(-2000, -2000, -2000, 1))) << "beyond its far end";

    // Releasing the left button ends the drag and hides the rectangle.
    Pump({Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 500, 400), Motion(510, 410)});
    EXPECT_FALSE(scene_overlay().selection_shown);
    // The list still holds the motion of the first batch, so the one sent after the release is at
    // index 1.
    ASSERT_EQ(everything->motions.size(), 2u);
    EXPECT_FALSE(everything->motions[1]->dragging);
}

TEST_F(InputScene, EachClickKeepsTheGroundUnderItsOwnPositionWhileTheSceneWaits)
{
    std::mt19937 r(TestSeed(177));
    // Pointer positions around the window's centre, where the camera sees the ground.
    std::vector<std::pair<Uint16, Uint16>> at(2 + r() % 5);
    // Gives x from 250 to 549 and y from 250 to 449, for two to six positions.
    for (auto& p : at) p = {Uint16(250 + r() % 300), Uint16(250 + r() % 200)};
    std::vector<qel::vector4> under;
    for (const auto& [x, y] : at) {
        // Stepping once per position ties the pick point to that position alone; its value is
        // copied as the reference for the click made there later.
        Pump({Motion(x, y)});
        under.push_back(*world.getPickPoint());
    }
    // The scene does not step while the clicks come, as when its game waits for a stalled
    // machine: it runs them all at once later, with the pointer elsewhere by then.
    everything->buttons.clear();
    for (const auto& [x, y] : at)
        for (const SDL_Event& e : {Motion(x, y), Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, x, y),
                                   Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, x, y)})
            pump.dispatch(e, world);
    // With the pointer left at (10, 10), a ground point worked out only during the update would be
    // the same for every click and miss the references.
    pump.dispatch(Motion(10, 10), world);
    world.update();
    ASSERT_EQ(everything->buttons.size(), 2 * at.size());
    for (std::size_t k = 0; k < at.size(); ++k)
        for (std::size_t press = 0; press < 2; ++press) {
            // Each click leaves a press and then a release, so click k owns entries 2k and 2k + 1:
            // click 1 has entries 2 and 3.
            const qel::vector4& g = everything->buttons[2 * k + press]->ground;
            EXPECT_GT(g.y, -10000) << "click " << k;
            EXPECT_NEAR(g.x, under[k].x, 1e-3) << "click " << k;
            EXPECT_NEAR(g.z, under[k].z, 1e-3) << "click " << k;
        }
}
