#pragma once
// What a scene asks of its ground: loading, drawing and height queries.

#include <string>

#include "qel/camera.h"
#include "qel/vector4.h"

class ITerrain {
public:
    virtual ~ITerrain() = default;
    virtual bool load(const std::string& file) = 0;
    // The parts of the ground inside the camera's frustum.
    virtual void draw(const qel::Camera& camera) = 0;
    // All of the ground, unculled and unshaded.
    virtual void drawAll() = 0;
    // The ground height under the position's x and z.
    virtual float getHeight(const qel::vector4& position) const = 0;
    // (min x, min z) of the grid.
    virtual const float* getOrigin() const = 0;
    // (max x, max z) of the grid points.
    virtual const float* getExtent() = 0;
};
