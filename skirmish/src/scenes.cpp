/*
 * Keeps the worlds by name and points the object registry at the current one. A switch asked for
 * with changeScene waits for finishStep, which switches first and prunes after, so the title's
 * flag is acted on in the same step.
 */
#include "src/scenes.h"

#include "src/world.h"

Scenes::Scenes(std::function<std::shared_ptr<World>()> make_world, std::function<void()> on_title)
    : make_world_(std::move(make_world)), on_title_(std::move(on_title))
{
}

void Scenes::setScene(const std::string& name)
{
    current_ = name;
    if (!scenes_.count(name)) scenes_[name] = make_world_();
    // Objects made from now on take their ids from the current scene.
    set_current_scene_registry(scenes_[name].get());
    if (name == "title") {
        if (on_title_) on_title_();
        if (scenes_.size() > 1) prune_ = true;
    }
}

void Scenes::changeScene(const std::string& name)
{
    std::lock_guard<std::mutex> lock(pending_mutex_);
    // A later request in the same step replaces an earlier one.
    pending_ = name;
}

void Scenes::finishStep()
{
    std::string next;
    {
        // The lock covers only the swap, so the title hook may itself call changeScene; that
        // request waits for the next finishStep.
        std::lock_guard<std::mutex> lock(pending_mutex_);
        next.swap(pending_);
    }
    if (!next.empty()) setScene(next);
    if (prune_) prune();
}

World* Scenes::getScene(const std::string& name) const
{
    auto it = scenes_.find(name);
    return it == scenes_.end() ? nullptr : it->second.get();
}

void Scenes::prune()
{
    prune_ = false;
    for (auto it = scenes_.begin(); it != scenes_.end();)
        it = it->first == "title" || it->first == current_ ? std::next(it) : scenes_.erase(it);
}

void Scenes::clearAll()
{
    for (auto& [name, world] : scenes_) {
        set_current_scene_registry(world.get());
        world->clear();
    }
    // Cleared before the worlds go, so the registry does not point at a destroyed one.
    set_current_scene_registry(nullptr);
    scenes_.clear();
}
