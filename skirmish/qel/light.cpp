/*
 * Shares the eight OpenGL light slots among Light objects through one table, which maps each slot
 * to its holder and remembers the last successful lookup. Constructors claim a slot, the
 * destructor releases it, and enable and disable look it up at each call. The table holds plain
 * addresses, so a holder must be released before its memory is reused.
 */
#include "qel/light.h"

#include <map>

#include <GL/glew.h>

namespace qel {

namespace {

constexpr GLenum kSlots[8] = {GL_LIGHT0, GL_LIGHT1, GL_LIGHT2, GL_LIGHT3,
                              GL_LIGHT4, GL_LIGHT5, GL_LIGHT6, GL_LIGHT7};

struct SlotTable {
    std::map<GLenum, const Light*> holder;
    const Light* last_light = nullptr; // the last light asked for and its slot
    GLenum last_slot = 0;

    SlotTable()
    {
        for (GLenum s : kSlots) holder[s] = nullptr;
    }
};

// Built on first use, so a global Light finds it ready. As it is complete before that light's
// constructor ends, it is also destroyed after the light.
SlotTable& table()
{
    static SlotTable t;
    return t;
}

} // namespace

bool claim_light_slot(const Light* light)
{
    SlotTable& t = table();
    for (GLenum s : kSlots) {
        if (t.holder[s] == nullptr) {
            t.holder[s] = light;
            return true;
        }
    }
    return false;
}

bool release_light_slot(const Light* light)
{
    SlotTable& t = table();
    // The remembered lookup must go too, or a later light at the same address would be given a
    // slot it does not hold.
    if (t.last_light == light) {
        t.last_light = nullptr;
        t.last_slot = 0;
    }
    for (GLenum s : kSlots) {
        if (t.holder[s] == light) {
            t.holder[s] = nullptr;
            return true;
        }
    }
    return false;
}

unsigned light_slot_of(const Light* light)
{
    SlotTable& t = table();
    if (light != nullptr && t.last_light == light) return t.last_slot;
    for (GLenum s : kSlots) {
        // Free slots hold null, so without the second test a null light would match the first free
        // slot.
        if (t.holder[s] == light && light != nullptr) {
            t.last_light = light;
            t.last_slot = s;
            return s;
        }
    }
    return 0;
}

Light::Light()
{
    claim_light_slot(this);
}

Light::Light(const Light& other)
    : position(other.position), ambient(other.ambient), diffuse(other.diffuse), specular(other.specular)
{
    claim_light_slot(this);
}

Light& Light::operator=(const Light& other)
{
    position = other.position;
    ambient = other.ambient;
    diffuse = other.diffuse;
    specular = other.specular;
    return *this;
}

Light::~Light()
{
    release_light_slot(this);
}

void Light::enable() const
{
    const GLenum slot = light_slot_of(this);
    if (slot == 0) return;
    const GLfloat p[4] = {position.x, position.y, position.z, position.w};
    const GLfloat a[4] = {ambient.r, ambient.g, ambient.b, ambient.a};
    const GLfloat d[4] = {diffuse.r, diffuse.g, diffuse.b, diffuse.a};
    const GLfloat s[4] = {specular.r, specular.g, specular.b, specular.a};
    glEnable(slot);
    // OpenGL transforms the position by the model-view matrix current at this call, so the view
    // has to be loaded before enabling.
    glLightfv(slot, GL_POSITION, p);
    glLightfv(slot, GL_AMBIENT, a);
    glLightfv(slot, GL_DIFFUSE, d);
    glLightfv(slot, GL_SPECULAR, s);
}

void Light::disable() const
{
    const GLenum slot = light_slot_of(this);
    if (slot != 0) glDisable(slot);
}

} // namespace qel
