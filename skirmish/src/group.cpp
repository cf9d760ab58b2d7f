/*
 * Runs a queue of orders for a set of units. handleAction fills the queue, and handleActivate
 * steps it and then prunes the members. When a new order reaches the front, moveTo plans one path
 * and hands it to the members; the order stays at the front until the leader has no orders left.
 * Order objects are shared and changed in place: clamping, target lookup and planning all write to
 * the queued order itself. Running out of members or finishing the last order posts a die event,
 * and handleDie does the clean-up.
 */
#include "src/group.h"

#include <algorithm>
#include <cmath>

#include <GL/gl.h>

#include "src/sys/path_finder.h"
#include "src/world_interface.h"
#include "templates/notices.h"

namespace {

// One list for every group, filled anew by each path plan.
std::vector<boost::intrusive_ptr<ActionEventData>>& waypoint_orders()
{
    static std::vector<boost::intrusive_ptr<ActionEventData>> orders;
    return orders;
}

} // namespace

// The result is null when no world was set and the current scene is missing or is no IWorld, so
// callers test it.
IWorld* Group::world() const { return world_ ? world_ : dynamic_cast<IWorld*>(current_scene_registry()); }

bool Group::invoke(const std::string& name, const boost::any&)
{
    if (name == "clearAction") {
        clearActions();
        return true;
    }
    if (name == "popAction") {
        popFrontAction();
        return true;
    }
    return false;
}

IGameObjectIterator* Group::getMembers()
{
    // The group has a single iterator, aimed anew by each call: finish one walk over the members
    // before asking for another.
    aim_at(member_iterator, members);
    return &member_iterator;
}

void Group::addMember(UnitPtr unit)
{
    if (!unit) return;
    members.insert(unit);
    unit->setGroup(this);
    const float s = unit->getSpeed();
    // A speed_ of 0 means that none was taken yet. Adding units of speed 3, 2 and 5 gives 3, 2 and
    // 2.
    if (speed_ == 0 || s < speed_) speed_ = s;
}

void Group::removeMember(UnitPtr unit)
{
    if (!unit) return;
    auto it = members.find(unit);
    if (it == members.end()) return;
    members.erase(it);
    if (members.empty()) post_die(this, this);
}

bool Group::hasMember(UnitPtr unit) const { return unit && members.count(unit) != 0; }

Group::UnitPtr Group::getLeader() const { return members.empty() ? nullptr : *members.begin(); }

void Group::clamp(ActionEventData& a) const
{
    IWorld* w = world();
    if (!w) return;
    const float* o = w->getOrigin();
    const float* e = w->getExtent();
    // The upper bound stays one unit inside the extent: with origin 0 and extent 64, an x of 70
    // becomes 63 and an x of -5 becomes 0. The height is left alone.
    a.position.x = std::max(o[0], std::min(a.position.x, e[0] - 1.0f));
    a.position.z = std::max(o[1], std::min(a.position.z, e[1] - 1.0f));
}

void Group::pushBackAction(Action a)
{
    if (!a) return;
    clamp(*a);
    actions.push_back(std::move(a));
}

void Group::pushFrontAction(Action a)
{
    if (!a) return;
    clamp(*a);
    actions.push_front(std::move(a));
}

void Group::popFrontAction()
{
    if (!actions.empty()) actions.pop_front();
}

Group::Action Group::getAction(unsigned index) const { return index < actions.size() ? actions[index] : nullptr; }

GameObjectPtr Group::resolveTarget(ActionEventData& a) const
{
    // The id is looked up once and then zeroed, found or not; later calls return the stored
    // target. An object that is missing or not selectable leaves the earlier target in place.
    if (a.target_id != 0) {
        IWorld* w = world();
        if (GameObjectPtr found = w ? w->findObject(a.target_id) : nullptr; found && to_selectable(found))
            a.target = found;
        a.target_id = 0;
    }
    return a.target;
}

void Group::handleAction(const Event& e)
{
    ActionEventData* a = payload_as<ActionEventData>(e);
    if (!a) return;
    // ORDER_APPEND is tested first, so it wins when both flags are set. With neither flag the
    // order replaces the whole queue.
    if (a->flags & ORDER_APPEND) {
        pushBackAction(a);
    } else if (a->flags & ORDER_FRONT) {
        pushFrontAction(a);
    } else {
        clearActions();
        pushBackAction(a);
    }
}

void Group::handleActivate(const Event&)
{
    stepActions();
    // Drops units that died or now belong to another group. erase returns the next position, which
    // keeps the loop valid while the set shrinks.
    for (auto it = members.begin(); it != members.end();)
        it = (*it)->isDead() || (*it)->getGroup().get() != this ? members.erase(it) : std::next(it);
    if (members.empty()) post_die(this, this);
}

void Group::stepActions()
{
    if (!actions.empty()) {
        // The copy keeps the order alive while the step below pops it from the queue.
        const Action a = actions.front();
        // Orders are compared by identity, so each is planned once, when first seen at the front.
        // current holds a reference, so a new order cannot turn up at the old one's address and
        // pass for it.
        if (a != current) {
            current = a;
            moveTo(a);
        }
        if (resolveTarget(*a))
            stepTargetAction(a);
        else
            stepPlainAction(a);
    }
    if (actions.empty()) onIdle();
    // Tested again because an override of onIdle may have queued an order. Clearing current lets
    // the same order object count as new if it is given again.
    if (actions.empty() && current) current = nullptr;
}

void Group::stepTargetAction(const Action&)
{
    const UnitPtr leader = getLeader();
    if (!leader)
        clearActions();
    else if (!leader->getOrder())
        popFrontAction();
    // Reached only with an order at the front, so a new group that has had no order yet is not
    // ended for its empty queue.
    if (actions.empty()) post_die(this, this);
}

void Group::buildWaypoints(const qel::vector4& from, const Action& a)
{
    auto& orders = waypoint_orders();
    orders.clear();
    IWorld* w = world();
    PathFinder* finder = w ? w->getPathFinder() : nullptr;
    // The list is already cleared, so without a path finder the members get just the final order.
    if (!finder) return;
    const GameObjectPtr target = resolveTarget(*a);
    finder->findPath(&from, &a->position, target);
    const unsigned n = finder->waypointCount();
    // The first and last waypoints are left out, as the order itself covers the goal: 4 waypoints
    // give orders for 1 and 2. Writing i + 1 < n also keeps an unsigned n of 0 from wrapping.
    for (unsigned i = 1; i + 1 < n; ++i) {
        qel::vector4 p = *finder->waypoint(i);
        p.y = w->getHeight(p);
        Action order = new ActionEventData(p, target, a->flags | ORDER_WAYPOINT | ORDER_OWN_POSITION, 0);
        order->speed = a->speed;
        orders.push_back(std::move(order));
    }
}

void Group::moveTo(const Action& a)
{
    if (!a) return;
    UnitPtr nearest;
    float best = 0;
    for (const UnitPtr& m : members) {
        const qel::vector4* p = m->getPosition();
        if (!p) continue;
        const float dx = p->x - a->position.x, dy = p->y - a->position.y, dz = p->z - a->position.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Members without a position are passed over, and the first one found wins a tie.
        if (!nearest || d < best) nearest = m, best = d;
    }
    if (!nearest) return;
    IWorld* w = world();
    if (PathFinder* finder = w ? w->getPathFinder() : nullptr) {
        // The goal must be moved before the path is planned, because buildWaypoints plans to
        // a->position.
        const qel::vector4 goal = finder->freeGoal(*nearest->getPosition(), a->position);
        if (goal.x != a->position.x || goal.z != a->position.z) {
            a->position = goal;
            a->position.y = w->getHeight(goal);
        }
    }
    // Speed and flags are set before buildWaypoints, which copies both into each waypoint order.
    a->speed = speed_;
    a->flags |= ORDER_BY_GROUP | ORDER_OWN_POSITION;
    buildWaypoints(*nearest->getPosition(), a);
    const auto& orders = waypoint_orders();
    for (const UnitPtr& m : members) {
        m->clearOrders();
        for (auto it = orders.rbegin(); it != orders.rend(); ++it) m->pushOrder(*it);
        m->pushOrder(a);
    }
}

void Group::handleDie(const Event& e)
{
    // The members are released while the set still lists them.
    for (const UnitPtr& m : members) m->setGroup(nullptr);
    members.clear();
    clearActions();
    markDead();
    GameObjectParts::handleDie(e);
}

void Group::drawPaths()
{
    glDisable(GL_DEPTH_TEST);
    glColor4f(1, 1, 1, 0.6f);
    glBegin(GL_LINE_STRIP);
    for (const Action& a : actions) {
        const GameObjectPtr target = resolveTarget(*a);
        const boost::intrusive_ptr<IEntity> e = to_entity(target);
        // moveTo sets ORDER_OWN_POSITION, so a planned order is drawn at its own goal, while one
        // still waiting without that flag follows its target. The strip joins goals only: two
        // orders give one segment, a single order none.
        const qel::vector4& p = e && !(a->flags & ORDER_OWN_POSITION) && e->getPosition() ? *e->getPosition() : a->position;
        glVertex3f(p.x, p.y, p.z);
    }
    glEnd();
    glColor4f(1, 1, 1, 1);
    glEnable(GL_DEPTH_TEST);
}

GameObjectPtr create_group(IGameObjectIterator* members)
{
    boost::intrusive_ptr<Group> g = new Group;
    if (members)
        while (members->hasNext())
            if (const boost::intrusive_ptr<IUnit> u = to_unit(members->next())) g->addMember(u);
    return g;
}
