#pragma once
// The perspective camera of a scene: projection and view for a frame, and the view frustum
// the scene culls with. The game sets the members directly.

#include "qel/matrix.h"
#include "qel/vector4.h"
#include "qel/volume.h"

namespace qel {

class IMatrixSink;

class ICamera {
public:
    virtual ~ICamera() = default;
    virtual void apply() = 0;
};

class Camera : public ICamera {
public:
    ~Camera() override = default;

    // Loads projection and view into OpenGL; the model-view matrix is current afterwards.
    void apply() override;
    // The same through another sink.
    void apply(IMatrixSink& sink) const;
    void updateFrustum();
    ViewFrustum& getFrustum() { return frustum; }

    // What apply loads.
    matrix44 projection() const;
    matrix44 view() const;

    vector4 eye{0, 0, 100};
    vector4 target{0, 0, 0};
    float up[3] = {0, 1, 0};
    float near_plane = 1.0f;
    float far_plane = 1000.0f;
    ViewFrustum frustum;
    float fovy = 60.0f; // degrees
    float aspect = 1.3333333f;
};

// The perspective projection with a vertical field of view in degrees. A zero depth range,
// field of view or aspect gives the identity.
matrix44 perspective_matrix(float fovy, float aspect, float near, float far);
// The view from eye towards target with the given up direction.
matrix44 look_at_matrix(const vector4& eye, const vector4& target, const float up[3]);

// The world point on the view plane z = -1.4 under window pixel (px, py) (origin top left),
// for the viewport (x, y, width, height) and the model-view matrix of the camera.
vector4 view_plane_point(const int viewport[4], const matrix44& modelview, float px, float py);

} // namespace qel
