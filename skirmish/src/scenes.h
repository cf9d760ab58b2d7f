#pragma once
// The game's scenes: one World per name, the current one, and the switches between them.
// Entering "title" runs the title hook (the configuration script) and, when other scenes
// exist, drops them at the end of that step; the current scene is never dropped.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class World;

class Scenes {
public:
    Scenes(std::function<std::shared_ptr<World>()> make_world, std::function<void()> on_title);

    // Switches now, making the scene when it does not exist yet.
    void setScene(const std::string& name);
    // Switches at the end of the step; network threads may ask for it too.
    void changeScene(const std::string& name);
    // The end of an update step: the pending switch, then the pruning.
    void finishStep();

    // The scene of that name; null, and nothing made, when there is none.
    World* getScene(const std::string& name) const;
    World* getCurrentScene() const { return getScene(current_); }
    const std::string& currentName() const { return current_; }
    const std::map<std::string, std::shared_ptr<World>>& all() const { return scenes_; }

    // Every scene's objects end, then the scenes go (before anything they use is unloaded).
    void clearAll();

private:
    void prune();

    std::function<std::shared_ptr<World>()> make_world_;
    std::function<void()> on_title_;
    std::map<std::string, std::shared_ptr<World>> scenes_;
    std::string current_;
    std::mutex pending_mutex_;
    std::string pending_;
    bool prune_ = false;
};
