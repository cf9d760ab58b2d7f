#pragma once
// Event routers: where a scene's routed events go and when. The local router hands every
// event over at once; the recording router also writes each one to the event log. Both create
// objects from create events and carry out calls and the system messages "setPlayerFaction"
// and "enableSight" themselves.

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "src/event.h"
#include "src/peer_lines.h"
#include "src/routed_scene.h"

// The kinds of event router, as getType, create_event_router and World::getEventRouterType
// number them (the configuration and the plug-ins use the numbers).
enum RouterKind : int {
    router_local = 0,     // events carried out on this machine at their step
    router_recording = 1, // as local, and written to the event log
    router_host = 2,      // the host of a network game: relays the players' events
    router_player = 3,    // a joining player of a network game
    router_none = 4,      // no router at all
};

class IEventRouter {
public:
    virtual ~IEventRouter() = default;
    // A RouterKind: local, recording, host or joining player.
    virtual int getType() const = 0;
    virtual void push(const Event& event) = 0;
    // Once per step, before anything else of the scene's step.
    virtual void update() = 0;
    // At the end of the scene's drawing.
    virtual void drawStatus() = 0;
    // The frame gate: the scene advances its frame, updates its objects and sends step notices
    // only while this is true.
    virtual bool isReady() = 0;
    // The scene is further behind the pace it should keep than its margin, and may take one
    // more step at once. False for routers that set their own pace.
    virtual bool isBehind() { return false; }
};

class SimpleEventRouter : public IEventRouter {
public:
    explicit SimpleEventRouter(RoutedScene& scene) : scene_(scene) {}

    int getType() const override { return router_local; }
    void push(const Event& event) override { handleLocally(event); }
    void update() override {}
    void drawStatus() override {}
    bool isReady() override { return true; }

    // For a create event: the object made, with the event's id, registered in the scene; null
    // (after the bounded line "fetchCreateEvent: <name>", the machine of the id its source)
    // when nothing was made. Null for any other event.
    virtual GameObjectPtr fetchCreateEvent(const Event& event);
    // Calls (kind 10): the receiver's invoke, at once. True for every call.
    virtual bool handleCall(const Event& event);
    // The system message "setPlayerFaction": its value names the new player faction.
    virtual bool handleSetPlayerFaction(const Event& event);
    // The system message "enableSight": its bool value switches the fog of war.
    virtual bool handleEnableSight(const Event& event);

    // Where every line that a peer can cause goes on this machine, for this game.
    PeerLines& peerLines() { return peer_lines_; }

protected:
    // Creation, call, system message, or else delivery to the receiver's queue; events for a
    // receiver that does not exist are dropped.
    void handleLocally(const Event& event);
    RoutedScene& scene() { return scene_; }
    // The line of a create that made nothing, with why when it is not the name.
    void reportNotCreated(std::uint32_t id, const std::string& name, const std::string& why = {});

private:
    RoutedScene& scene_;
    PeerLines peer_lines_;
};

// Where a recording router writes its log: a folder (the working folder when empty) and the
// clock that names the file (the calendar time when empty).
struct EventLogPlace {
    std::string folder;
    std::function<std::time_t()> clock;
};

class EventRouter : public SimpleEventRouter {
public:
    explicit EventRouter(RoutedScene& scene, const EventLogPlace& place = {});
    ~EventRouter() override;
    EventRouter(const EventRouter&) = delete;
    EventRouter& operator=(const EventRouter&) = delete;

    int getType() const override { return router_recording; }
    void push(const Event& event) override;
    // One step of the game's clock: what the log holds reaches its file at least once every
    // steps_between_flushes steps, so a game that is killed leaves its log behind. Routers that
    // override update call it first.
    void update() override;
    // Appends the event's line with the scene's current frame; nothing without a log file.
    virtual void log(const Event& event);

    // 16 ms steps: just under a second.
    static constexpr int steps_between_flushes = 60;

    // The log file's name; empty when it could not be created.
    const std::string& logPath() const { return log_path_; }

private:
    std::FILE* log_file_ = nullptr;
    std::string log_path_;
    int steps_since_flush_ = 0;
};

struct NetworkSetup;

// A router of the kind (a RouterKind; router_none gives an empty pointer, any other number a
// recording router). The network routers work with the given setup, or with the game's settings.
std::shared_ptr<IEventRouter> create_event_router(int kind, RoutedScene& scene, const EventLogPlace& place = {},
                                                  const NetworkSetup* network = nullptr);
