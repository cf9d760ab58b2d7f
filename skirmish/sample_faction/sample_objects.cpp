/*
 * Moves, draws and removes the things that stand on the scene's ground. A position comes from the
 * "setPosition" command or from the front order of a trooper's queue, and both ways end in place,
 * which takes the height from the ground and tells the scene. Until the first place a thing is
 * neither drawn nor moved by orders, and dying ends both again. The shared draw sets transform and
 * colour, then calls each type's drawModel.
 */
#include "sample_objects.h"

#include <cmath>
#include <string>

#include <GL/gl.h>

#include "faction_colours.h"
#include "src/resource_cache.h"
#include "src/world.h"

namespace sample {

IGame* game = nullptr;

void Faction::handleDie(const Event& e)
{
    GameObjectParts::handleDie(e);
    dead_ = true;
}

IGameObjectIterator* Faction::getAllies()
{
    // The iterator is a member, so every call hands out the same one and the caller must not
    // delete it.
    aim_at(allies_iterator_, allies_);
    return &allies_iterator_;
}

void apply_faction_colour(const GameObjectPtr& owner, bool selected)
{
    const boost::intrusive_ptr<IFaction> f = to_faction(owner);
    const Colour& c = f ? faction_colour(f->getFactionId()) : no_faction_colour;
    // A selected thing is brighter: a channel of 0.5 becomes 0.85, and 0.8 stops at 1.
    const float lift = selected ? 0.35f : 0.0f;
    glColor4f(std::fmin(1.0f, c[0] + lift), std::fmin(1.0f, c[1] + lift), std::fmin(1.0f, c[2] + lift), 1.0f);
}

IWorld* current_world() { return game ? game->getCurrentScene() : nullptr; }

template <class I>
Thing<I>::Thing(GameObjectPtr owner, float radius, float sight)
    : world_(current_world()), owner_(std::move(owner)), footprint_(radius), sight_(sight)
{
}

template <class I>
bool Thing<I>::invoke(const std::string& name, const boost::any& value)
{
    if (name != "setPosition") return false;
    place(ToVector4(value));
    return true;
}

template <class I>
void Thing<I>::place(const qel::vector4& at)
{
    if (!world_) return;
    // The removal needs the old position, so it comes before position_ changes.
    if (placed_) world_->objectRemoved(position_, this);
    position_ = qel::vector4(at.x, world_->getHeight(at), at.z, 1);
    footprint_.centre = position_;
    world_->objectMoved(position_, this);
    placed_ = true;
}

template <class I>
void Thing<I>::handleDie(const Event& e)
{
    GameObjectParts<I>::handleDie(e);
    if (placed_ && world_) world_->objectRemoved(position_, this);
    // Cleared so that a second death event does not remove the thing from the scene twice.
    placed_ = false;
    dead_ = true;
}

template <class I>
bool Thing<I>::isVisibleTo(GameObjectPtr faction) const
{
    if (!faction || faction == owner_ || !world_) return true;
    return world_->isVisibleTo(faction, position_);
}

template <class I>
void Thing<I>::draw()
{
    if (!placed_) return;
    glPushMatrix();
    glTranslatef(position_.x, position_.y, position_.z);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    apply_faction_colour(owner_, selected);
    drawModel();
    glPopMatrix();
}

// The member templates are defined in this file, so a Thing over another interface needs its own
// line here.
template class Thing<IUnit>;
template class Thing<ISelectable>;

boost::intrusive_ptr<ActionEventData> Trooper::getOrder() const
{
    return orders_.empty() ? nullptr : orders_.front();
}

void Trooper::handleAction(const Event& e)
{
    ActionEventData* order = payload_as<ActionEventData>(e);
    if (!order) return;
    // A plain order replaces what the trooper does; a group queues its own.
    if (!group_) orders_.clear();
    orders_.push_back(order);
}

void Trooper::update()
{
    processEvents();
    ++step_;
    if (!placed_ || orders_.empty()) return;
    const ActionEventData& order = *orders_.front();
    const float speed = order.speed > 0 ? order.speed : speed_;
    const float dx = order.position.x - position_.x, dz = order.position.z - position_.z;
    const float distance = std::sqrt(dx * dx + dz * dz);
    // At speed 2 a target 5 away is reached in three steps: 3 left, 1 left, there. Distance 0 also
    // ends here, which keeps the division below from dividing by zero.
    if (distance <= speed) {
        place(qel::vector4(order.position.x, 0, order.position.z, 1));
        // Popped last, because order refers to the front element.
        orders_.pop_front();
        return;
    }
    place(qel::vector4(position_.x + dx / distance * speed, 0, position_.z + dz / distance * speed, 1));
}

void Trooper::drawModel()
{
    const std::shared_ptr<qel::ICachedAnimatedModel> model =
        game->getResourceCache()->getCachedAnimatedModel(std::string(FOLDER) + "trooper.avx");
    model->draw("walk", orders_.empty() ? 0 : step_ % 10);
}

void Depot::drawModel() { game->getResourceCache()->getPolygonModel(std::string(FOLDER) + "depot.obj")->draw(); }

void Rock::drawModel() { game->getResourceCache()->getPolygonModel(std::string(FOLDER) + "rock.obj")->draw(); }

} // namespace sample
