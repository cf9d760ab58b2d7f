#pragma once
// Picking in a scene: the ray from the camera's eye through a window pixel, the ground point a
// ray meets, and the rotation that turns the +y axis onto a direction.

#include <functional>

#include "qel/camera.h"
#include "qel/matrix.h"
#include "qel/vector4.h"

// The unit direction (w = 1) from the camera's eye through pixel (px, py), origin at the top
// left, for the viewport (x, y, width, height).
qel::vector4 pick_ray(const qel::Camera& camera, const int viewport[4], float px, float py);

// The point where the ray from eye along dir first passes below the ground, walking 50 steps
// of 50 and then back in unit steps (at most 50) until just above it; (0, -10000, 0, 1) when
// the ray meets no ground.
qel::vector4 pick_ground(const qel::vector4& eye, const qel::vector4& dir,
                         const std::function<float(const qel::vector4&)>& height);

// m times the rotation that turns +y onto d; a direction without a horizontal part turns
// about x only.
qel::matrix44 orientation_from_direction(qel::matrix44 m, const qel::vector4& d);
