// Camera matrices, the view frustum's sphere test and the pick volume of a drag, without GL.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "qel/camera.h"
#include "qel/matrix_sink.h"
#include "qel/volume.h"

using namespace qel;

namespace {

Camera DefaultCamera()
{
    // The frustum is worked out from the camera's fields by updateFrustum(), so that call comes
    // after the last change to them.
    Camera c;
    c.updateFrustum();
    return c;
}

// The scene camera of the game: looks down on the ground from above and aside.
Camera SceneCamera()
{
    Camera c;
    c.eye = vector4(400, 800, 400);
    c.fovy = 30;
    c.far_plane = 1500;
    c.updateFrustum();
    return c;
}

// The mean of the corners lies strictly inside a convex volume that is not flat, so it tells the
// inner side of a face whichever way the triangles wind.
vector4 Centroid(const ConvexVolume& v)
{
    vector4 sum(0, 0, 0);
    for (const vector4& p : v.vertices()) sum += p;
    return sum * (1.0f / float(v.vertices().size()));
}

// Signed distance of p from face i (positive on the side the normal points to).
float FaceSide(const ConvexVolume& v, std::size_t i, const vector4& p)
{
    // Three indices make a triangle, so 3 * i finds the first corner of face i. Another corner of
    // that face would do as well, since all three lie in its plane.
    return (p - v.vertices()[v.indices()[3 * i]]).dot(v.normals()[i]);
}

// Inside every face, on the side of the volume's centroid.
bool Contains(const ConvexVolume& v, const vector4& p)
{
    const vector4 c = Centroid(v);
    for (std::size_t i = 0; i < v.normals().size(); ++i) {
        const float inside = FaceSide(v, i, c);
        // The product is negative when p and the centroid lie on opposite sides, so the test works
        // for normals that point in or out. A point on a face gives 0 and counts as inside; a
        // centroid on a face means a flat volume, which holds nothing.
        if (inside == 0 || FaceSide(v, i, p) * inside < 0) return false;
    }
    return true;
}

struct Pixel {
    float x, y;
};

// Where p lands in the window (origin top left) under the camera's projection and view.
Pixel Project(const Camera& cam, const vector4& p, float width, float height)
{
    // Dividing by w gives -1 to 1 on both axes. Window y grows downwards, hence 1 - y: in an 800 x
    // 600 window (0, 0) lands at (400, 300) and y = 1 at the top row, 0.
    const vector4 clip = cam.projection() * (cam.view() * p);
    return {(clip.x / clip.w + 1) * 0.5f * width, (1 - clip.y / clip.w) * 0.5f * height};
}

// The game's drag volume: camera eye as apex, far points along the pick rays of the four
// rectangle corners in the order (max x, max y), (min x, max y), (min x, min y), (max x, min y).
PickVolume DragVolume(const Camera& cam, const int viewport[4], Pixel a, Pixel b)
{
    // Sorting the two corners makes the volume the same whichever way the drag went, which keeps
    // the corner order, and so the winding, fixed.
    const float x0 = std::fmin(a.x, b.x), x1 = std::fmax(a.x, b.x);
    const float y0 = std::fmin(a.y, b.y), y1 = std::fmax(a.y, b.y);
    auto far_point = [&](float px, float py) {
        vector4 d = view_plane_point(viewport, cam.view(), px, py) - cam.eye;
        d.normalize();
        // Each far point is 1500 from the eye along its own ray, so the base lies nearer than 1500
        // when measured along the view direction.
        vector4 p = cam.eye + d * 1500;
        p.w = 1;
        return p;
    };
    PickVolume v;
    v.setPoints(cam.eye, far_point(x1, y1), far_point(x0, y1), far_point(x0, y0), far_point(x1, y0));
    return v;
}

// Keeps the matrices in the order they were loaded, so a test can check both the sequence and the
// values without a graphics context.
class RecordingSink : public IMatrixSink {
public:
    void loadProjection(const matrix44& m) override { calls.push_back({'P', m}); }
    void loadModelView(const matrix44& m) override { calls.push_back({'M', m}); }
    struct Call {
        char which;
        matrix44 m;
    };
    std::vector<Call> calls;
};

} // namespace

TEST(ViewFrustum, DefaultCameraCornersAndBox)
{
    const Camera cam = DefaultCamera();
    const ConvexVolume& f = cam.frustum;
    // The apex comes first and the four base corners follow, which is why the loop below reads
    // vertex i + 1.
    ASSERT_EQ(f.vertices().size(), 5u);
    EXPECT_EQ(f.vertices()[0], cam.eye);
    // Top-right, top-left, bottom-left, bottom-right, looking along -z with y up.
    const float sx[4] = {1, -1, -1, 1}, sy[4] = {1, 1, -1, -1};
    // The expected sizes are the far distance 1000 times cos 40, cos 30 and sin 30 + sin 40
    // degrees: 766.0, 866.0 and 500 + 642.8 = 1142.8. The depth is counted from the eye at z =
    // 100.
    for (int i = 0; i < 4; ++i) {
        const vector4& v = f.vertices()[i + 1];
        EXPECT_NEAR(v.x, sx[i] * 766.0f, 0.1f) << i;
        EXPECT_NEAR(v.y, sy[i] * 866.0f, 0.1f) << i;
        EXPECT_NEAR(100 - v.z, 1142.8f, 0.1f) << i;
        EXPECT_EQ(v.w, 1.0f);
    }
    EXPECT_NEAR(f.box_min().x, -766.0f, 0.1f);
    EXPECT_NEAR(f.box_max().y, 866.0f, 0.1f);
    EXPECT_NEAR(f.box_min().z, 100 - 1142.8f, 0.1f);
    // The box takes in the apex as well as the base, so its greatest z is the eye's own.
    EXPECT_EQ(f.box_max().z, 100.0f);
    EXPECT_EQ(cam.frustum.near_plane, 1.0f);
    EXPECT_EQ(cam.frustum.far_plane, 1000.0f);
}

TEST(ViewFrustum, NormalsPointOutAndSidesMatchTheHalfAngles)
{
    const Camera cam = DefaultCamera();
    const ViewFrustum& f = cam.frustum;
    const vector4 c = Centroid(f);
    for (std::size_t i = 0; i < f.normals().size(); ++i) {
        // The centroid is inside, so a normal that points out sees it at a negative distance.
        EXPECT_LT(FaceSide(f, i, c), 0) << "triangle " << i;
        // length() leaves w out: with w = 1 counted in, a unit normal would measure about 1.41.
        EXPECT_NEAR(f.normals()[i].length(), 1.0f, 1e-5f);
        EXPECT_EQ(f.normals()[i].w, 1.0f);
    }
    // Vertical half-angle 30, horizontal 60 x 4/3 / 2 = 40 degrees.
    const float ca = std::cos(30 * DEG_TO_RAD), sa = std::sin(30 * DEG_TO_RAD);
    const float ch = std::cos(40 * DEG_TO_RAD), sh = std::sin(40 * DEG_TO_RAD);
    // Outward normals, with the view along -z. A point at depth d on the lower edge has y = -d tan
    // 30, and 0.866 * 0.577d - 0.5d = 0 puts it on the bottom plane.
    const float want[4][3] = {{0, -ca, sa}, {0, ca, sa}, {-ch, 0, sh}, {ch, 0, sh}};
    const float* got[4] = {f.bottom, f.top, f.left, f.right};
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[k][j], want[k][j], 1e-5f) << k << "," << j;
}

TEST(ViewFrustum, SphereTable)
{
    const Camera cam = DefaultCamera(); // eye (0, 0, 100) looking at the origin, near 1, far 1000
    struct Case {
        const char* what;
        vector4 centre;
        float radius;
        // 0 is outside, 1 cut by a side plane, 2 within all four sides. The near and far planes
        // can only turn the result to 0: a sphere that merely crosses the far plane still gives 2.
        // For the centre (500, 0, 0) the right plane gives 0.766 * 500 - 0.643 * 100 = 318.7, far
        // more than the radius 1, hence 0.
        int want;
    } cases[] = {
        {"small at the target", {0, 0, 0}, 1, 2},
        {"huge at the target", {0, 0, 0}, 1000, 1},
        {"behind the eye", {0, 0, 200}, 1, 0},
        {"behind the eye, reaching past it", {0, 0, 200}, 150, 1},
        {"far to the side", {500, 0, 0}, 1, 0},
        {"point on the near plane", {0, 0, 99}, 0, 2},
        {"point before the near plane", {0, 0, 99.5f}, 0, 0},
        {"point on the far plane", {0, 0, -900}, 0, 2},
        {"touching the far plane from beyond", {0, 0, -910}, 10, 2},
        {"just beyond the far plane", {0, 0, -910}, 9.5f, 0},
        {"cut by the far plane only", {0, 0, -900}, 5, 2},
        {"point at the eye", {0, 0, 100}, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cam.frustum.testSphere(c.centre, c.radius), c.want) << c.what;
}

TEST(ViewFrustum, SphereExactlyOnASidePlaneLimit)
{
    const Camera cam = DefaultCamera();
    const ViewFrustum& f = cam.frustum;
    const vector4 left(f.left[0], f.left[1], f.left[2]);
    // A centre beyond the left plane at depth 500, and one just inside it.
    const vector4 centre(-1000, 0, -400);
    // About 766 - 321.4 = 444.6. Taking the radius from this very distance lets the test hit the
    // limit exactly, and nextafter then moves it by the smallest float step.
    const float s = (centre - f.apex).dot(left);
    ASSERT_GT(s, 0);
    EXPECT_EQ(f.testSphere(centre, s), 1) << "s_k = r counts as not beyond";
    EXPECT_EQ(f.testSphere(centre, std::nextafter(s, 0.0f)), 0);
    // The mirror case inside: s_k = -r is inside.
    const vector4 inner(-300, 0, -400);
    // About 229.8 - 321.4 = -91.6; the other side planes are farther away, so the left one alone
    // decides between 2 and 1.
    const float si = (inner - f.apex).dot(left);
    EXPECT_EQ(f.testSphere(inner, -si), 2);
    EXPECT_EQ(f.testSphere(inner, std::nextafter(-si, 1000.0f)), 1);
}

TEST(PickVolume, CoincidentCornersGiveUnscaledZeroNormals)
{
    PickVolume v;
    EXPECT_EQ(v.near_plane, 0.0f);
    EXPECT_EQ(v.far_plane, 1500.0f);
    const vector4 apex(0, 0, 0), a(10, 0, -10), b(-10, 0, -10), c(-10, 5, -10);
    // Vertices 1 and 2 become the same point, so each triangle that uses both has no area. Its
    // normal has zero length and must stay zero instead of being divided by that length.
    v.setPoints(apex, a, a, b, c); // corners 1 and 2 coincide
    const vector4 zero(0, 0, 0, 1);
    EXPECT_EQ(v.normals()[0], zero) << "triangle (0, 1, 2)";
    EXPECT_EQ(v.normals()[5], zero) << "triangle (3, 2, 1)";
    EXPECT_NEAR(v.normals()[1].length(), 1.0f, 1e-6f) << "triangle (0, 2, 3) is proper";
    EXPECT_EQ(v.box_min(), vector4(-10, 0, -10));
    EXPECT_EQ(v.box_max(), vector4(10, 5, 0));
}

TEST(PickVolume, DragRectangleHoldsWhatIsDrawnInsideIt)
{
    const Camera cam = SceneCamera();
    const int viewport[4] = {0, 0, 800, 600};
    const Pixel a{520, 410}, b{230, 140}; // dragged up and to the left
    const PickVolume v = DragVolume(cam, viewport, a, b);

    // Points within half a pixel of the rectangle's edge are left out of both groups, because
    // rounding could put them on either side.
    int inside = 0, outside = 0;
    for (float x = -400; x <= 400; x += 20)
        for (float z = -400; z <= 400; z += 20)
            for (float y : {0.0f, 60.0f}) {
                const vector4 p(x, y, z);
                const Pixel px = Project(cam, p, 800, 600);
                const bool in_x = px.x > 230.5f && px.x < 519.5f;
                const bool in_y = px.y > 140.5f && px.y < 409.5f;
                const bool out = px.x < 229.5f || px.x > 520.5f || px.y < 139.5f || px.y > 410.5f;
                if (in_x && in_y) {
                    ++inside;
                    EXPECT_TRUE(Contains(v, p)) << x << " " << y << " " << z;
                } else if (out) {
                    ++outside;
                    EXPECT_FALSE(Contains(v, p)) << x << " " << y << " " << z;
                }
            }
    // Without these counts the test would also pass if no grid point fell in one of the groups.
    EXPECT_GT(inside, 20);
    EXPECT_GT(outside, 20);
    // With the drag's corner order the triangles wind the other way round than the
    // frustum's: the normals face into the volume.
    for (std::size_t i = 0; i < v.normals().size(); ++i)
        EXPECT_GT(FaceSide(v, i, Centroid(v)), 0) << "triangle " << i;
}

TEST(PickVolume, ZeroSizeDragCollapsesTheBase)
{
    const Camera cam = SceneCamera();
    const int viewport[4] = {0, 0, 800, 600};
    const PickVolume v = DragVolume(cam, viewport, {300, 200}, {300, 200});
    // All four rays are the same ray, so vertices 1 to 4 must match exactly. Every triangle then
    // has two equal corners, which is why each normal is zero and the box shrinks to that of the
    // segment from the eye to the far point.
    for (int i = 2; i <= 4; ++i) EXPECT_EQ(v.vertices()[i], v.vertices()[1]);
    for (const vector4& n : v.normals()) EXPECT_EQ(n, vector4(0, 0, 0, 1));
    EXPECT_EQ(v.box_min().x, std::fmin(cam.eye.x, v.vertices()[1].x));
    EXPECT_EQ(v.box_max().y, cam.eye.y);
}

TEST(Camera, ApplyLoadsProjectionThenView)
{
    Camera cam = SceneCamera();
    RecordingSink sink;
    cam.apply(sink);
    // Exact comparison is meant here: apply() must hand over the same matrices that projection()
    // and view() return, once each.
    ASSERT_EQ(sink.calls.size(), 2u);
    EXPECT_EQ(sink.calls[0].which, 'P');
    EXPECT_EQ(sink.calls[0].m, cam.projection());
    EXPECT_EQ(sink.calls[1].which, 'M');
    EXPECT_EQ(sink.calls[1].m, cam.view());
}

TEST(Camera, ProjectionMapsTheViewVolumeOntoTheUnitCube)
{
    const Camera cam = DefaultCamera(); // fovy 60, aspect 4/3, near 1, far 1000
    auto ndc = [&](const vector4& p) {
        const vector4 c = cam.projection() * (cam.view() * p);
        return vector4(c.x / c.w, c.y / c.w, c.z / c.w);
    };
    // At z = 50 the depth is 50, so the top edge of the view is at y = 50 * 0.577 = 28.9 and the
    // right edge at 4/3 of that, 38.5. The aspect scales the tangent here, giving a half-angle of
    // about 37.6 degrees, while the frustum's side planes scale the angle itself to 40.
    const float t = std::tan(30.0 * 3.14159265358979 / 180);
    EXPECT_NEAR(ndc({0, 0, 99}).z, -1.0f, 1e-5f);  // near plane
    EXPECT_NEAR(ndc({0, 0, -900}).z, 1.0f, 1e-4f); // far plane
    EXPECT_NEAR(ndc({0, 50 * t, 50}).y, 1.0f, 1e-5f);
    EXPECT_NEAR(ndc({50 * t * 1.3333333f, 0, 50}).x, 1.0f, 1e-5f);
    // Each of these inputs would lead to a division by zero; the result must be a default matrix
    // instead.
    EXPECT_EQ(perspective_matrix(60, 1, 5, 5), matrix44()) << "empty depth range";
    EXPECT_EQ(perspective_matrix(0, 1, 1, 5), matrix44()) << "no field of view";
    EXPECT_EQ(perspective_matrix(60, 0, 1, 5), matrix44()) << "no aspect";
}

TEST(Camera, ViewPutsTheEyeAtTheOriginLookingDownMinusZ)
{
    const Camera cam = SceneCamera();
    const vector4 e = cam.view() * cam.eye;
    EXPECT_NEAR(vector4(e.x, e.y, e.z).length(), 0.0f, 1e-3f);
    const vector4 t = cam.view() * cam.target;
    const float dist = (cam.target - cam.eye).length();
    EXPECT_NEAR(t.x, 0.0f, 1e-3f);
    EXPECT_NEAR(t.y, 0.0f, 1e-3f);
    // The view only turns and moves the scene, so the target keeps its distance from the eye and
    // lies straight ahead, on the negative z axis.
    EXPECT_NEAR(t.z, -dist, 1e-3f);
    const vector4 up = cam.view() * (cam.eye + vector4(0, 10, 0));
    EXPECT_GT(up.y, 0) << "world up stays up on screen";
}

TEST(Camera, ViewportCentreLooksAlongTheViewDirection)
{
    const Camera cam = SceneCamera();
    const int viewport[4] = {0, 0, 800, 600};
    vector4 d = view_plane_point(viewport, cam.view(), 400, 300) - cam.eye;
    // Only directions are compared, so the distance of the view plane from the eye does not
    // matter.
    d.normalize();
    vector4 f = cam.target - cam.eye;
    f.normalize();
    EXPECT_NEAR(d.x, f.x, 1e-5f);
    EXPECT_NEAR(d.y, f.y, 1e-5f);
    EXPECT_NEAR(d.z, f.z, 1e-5f);
}
