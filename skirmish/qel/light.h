#pragma once
// Lights that share the eight OpenGL light slots. A light claims the first free slot when it is
// made and frees it when it is destroyed; a light made while all eight are held has none, and
// its enable and disable do nothing.

#include "qel/color4.h"
#include "qel/vector4.h"

namespace qel {

class Light {
public:
    Light();
    // A copy claims a slot of its own; assignment copies the colours and position only.
    Light(const Light& other);
    Light& operator=(const Light& other);
    ~Light();

    // Turns the light's slot on and gives it position and colours.
    void enable() const;
    void disable() const;

    vector4 position{0, 0, 0, 1};
    color4 ambient{0.2f, 0.2f, 0.2f, 1};
    color4 diffuse{0.8f, 0.8f, 0.8f, 1};
    color4 specular{1, 1, 1, 1};
};

// The slot table shared by every light of the program (render thread only).
// Gives the light the first free slot of GL_LIGHT0..GL_LIGHT7; false when all are held.
bool claim_light_slot(const Light* light);
// Frees the slot the light holds; false when it holds none.
bool release_light_slot(const Light* light);
// The slot enumerator the light holds, 0 when none.
unsigned light_slot_of(const Light* light);

} // namespace qel
