#pragma once
// Local notices put straight into one object's queue. They bypass the scene's router: they
// belong to this machine only and are neither logged nor sent.

#include "src/event.h"
#include "templates/game_object.h"

inline void post_notice(std::uint32_t kind, IGameObject* sender, IGameObject* receiver,
                        EventDataPtr payload = nullptr)
{
    receiver->postEvent(Event{kind, sender ? sender->getId() : 0, receiver->getId(), 0, std::move(payload)});
}

inline void post_die(IGameObject* receiver, IGameObject* sender) { post_notice(EVENT_DIE, sender, receiver); }
inline void post_became_player(IGameObject* receiver, IGameObject* sender)
{
    post_notice(EVENT_BECAME_PLAYER, sender, receiver);
}
inline void post_ceased_player(IGameObject* receiver, IGameObject* sender)
{
    post_notice(EVENT_CEASED_PLAYER, sender, receiver);
}
inline void post_mouse_button(IGameObject* sender, IGameObject* receiver, EventDataPtr payload)
{
    post_notice(EVENT_MOUSE_BUTTON, sender, receiver, std::move(payload));
}
inline void post_mouse_motion(IGameObject* sender, IGameObject* receiver, EventDataPtr payload)
{
    post_notice(EVENT_MOUSE_MOTION, sender, receiver, std::move(payload));
}
inline void post_key(IGameObject* sender, IGameObject* receiver, EventDataPtr payload)
{
    post_notice(EVENT_KEY, sender, receiver, std::move(payload));
}
