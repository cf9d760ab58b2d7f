// Writes the sandbox's start-up meshes (text ".x") and HUD images (PNG) into a folder:
//   make_resources <folder>
// Sizes follow the chips they draw: a chip is 0.6 x 0.1 x 0.6, a wheel 0.6 across.

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "image_writer.h"
#include "mesh_writer.h"

using namespace resgen;

namespace {

constexpr float kPi = 3.1415927f;
std::string g_dir;
int g_failures = 0;

void Save(const MeshBuilder& m, const std::string& file)
{
    std::string name = file.substr(0, file.find('.'));
    if (!m.Write(g_dir + "/" + file, name)) {
        std::fprintf(stderr, "make_resources: cannot write %s\n", file.c_str());
        ++g_failures;
    }
}

void Save(const Canvas& c, const std::string& file)
{
    if (!c.WritePng(g_dir + "/" + file)) {
        std::fprintf(stderr, "make_resources: cannot write %s\n", file.c_str());
        ++g_failures;
    }
}

Material Shiny(float r, float g, float b, float a = 1.0f)
{
    Material m = Colour(r, g, b, a);
    m.power = 20.0f;
    m.specular[0] = m.specular[1] = m.specular[2] = 0.6f;
    return m;
}

// ---- chips ----

// A chip plate with a marking on top; material 0 takes the chip's colour when drawn.
MeshBuilder Plate(float thickness, const std::function<void(MeshBuilder&, int)>& marking)
{
    MeshBuilder m;
    const int body = m.AddMaterial(Shiny(1, 1, 1));
    const int mark = m.AddMaterial(Colour(0.15f, 0.15f, 0.15f));
    m.Box({0, 0, 0}, {0.6f, thickness, 0.6f}, body);
    if (marking) marking(m, mark);
    return m;
}

void TopArrow(MeshBuilder& m, int mat, float y)
{
    m.FlatTriangle({-0.12f, y, -0.1f}, {0.0f, y, 0.2f}, {0.12f, y, -0.1f}, mat);
}

void TopStripe(MeshBuilder& m, int mat, float y, bool alongZ)
{
    if (alongZ)
        m.FlatQuad({-0.03f, y, -0.28f}, {-0.03f, y, 0.28f}, {0.03f, y, 0.28f}, {0.03f, y, -0.28f}, mat);
    else
        m.FlatQuad({-0.28f, y, 0.03f}, {0.28f, y, 0.03f}, {0.28f, y, -0.03f}, {-0.28f, y, -0.03f}, mat);
}

MeshBuilder Wheel(bool blurred, bool nonPowered)
{
    MeshBuilder m;
    const int body = m.AddMaterial(Shiny(1, 1, 1));
    const int hub = m.AddMaterial(nonPowered ? Colour(0.5f, 0.5f, 0.55f) : Colour(0.2f, 0.2f, 0.2f));
    m.Cylinder({0, 0, 0}, 0.3f, 0.1f, 24, body, body);
    if (!blurred) {
        // Spokes on both faces show the turning.
        for (int i = 0; i < 3; ++i) {
            const float a = kPi * i / 3;
            const float c = std::cos(a) * 0.27f, s = std::sin(a) * 0.27f, w = 0.025f;
            const float nx = -std::sin(a) * w, nz = std::cos(a) * w;
            for (float y : {0.051f, -0.051f}) {
                m.FlatQuad({-c - nx, y, -s - nz}, {-c + nx, y, -s + nz}, {c + nx, y, s + nz}, {c - nx, y, s - nz}, hub);
                m.FlatQuad({c - nx, y, s - nz}, {c + nx, y, s + nz}, {-c + nx, y, -s + nz}, {-c - nx, y, -s - nz}, hub);
            }
        }
    }
    m.Cylinder({0, 0, 0}, 0.06f, 0.14f, 12, hub, hub);
    return m;
}

MeshBuilder Cowl(int option)
{
    MeshBuilder m;
    const int body = m.AddMaterial(Shiny(1, 1, 1, 1));
    switch (option) {
    case 1: // wedge
        m.FlatQuad({-0.3f, -0.05f, -0.3f}, {-0.3f, 0.05f, 0.3f}, {0.3f, 0.05f, 0.3f}, {0.3f, -0.05f, -0.3f}, body);
        m.FlatQuad({-0.3f, -0.05f, -0.3f}, {0.3f, -0.05f, -0.3f}, {0.3f, -0.05f, 0.3f}, {-0.3f, -0.05f, 0.3f}, body);
        m.FlatQuad({-0.3f, -0.05f, 0.3f}, {0.3f, -0.05f, 0.3f}, {0.3f, 0.05f, 0.3f}, {-0.3f, 0.05f, 0.3f}, body);
        m.FlatTriangle({-0.3f, -0.05f, -0.3f}, {-0.3f, -0.05f, 0.3f}, {-0.3f, 0.05f, 0.3f}, body);
        m.FlatTriangle({0.3f, -0.05f, -0.3f}, {0.3f, 0.05f, 0.3f}, {0.3f, -0.05f, 0.3f}, body);
        break;
    case 2: m.Cylinder({0, 0, 0}, 0.3f, 0.1f, 24, body, body); break;
    case 3: m.Sphere({0, 0, 0}, 0.3f, 8, 16, body); break;
    case 4: m.Cone({0, -0.05f, 0}, 0.3f, 0.25f, 16, body); break;
    case 5: m.Tube({0, 0, 0}, 0.2f, 0.3f, 0.1f, 24, body); break;
    default: m.Box({0, 0, 0}, {0.6f, 0.1f, 0.6f}, body); break;
    }
    return m;
}

void WriteChipMeshes()
{
    Save(Plate(0.1f, [](MeshBuilder& m, int k) { TopArrow(m, k, 0.051f); }), "Core.X");
    Save(Plate(0.1f, nullptr), "Chip.X");
    Save(Wheel(false, false), "Wheel.X");
    Save(Wheel(false, true), "NWheel.X");
    Save(Plate(0.1f, [](MeshBuilder& m, int k) { TopStripe(m, k, 0.051f, true); }), "Rudder.X");
    Save(Plate(0.1f, [](MeshBuilder& m, int k) { TopStripe(m, k, 0.051f, false); }), "Trim.X");
    {
        MeshBuilder m;
        const int body = m.AddMaterial(Colour(0.6f, 0.6f, 0.6f));
        m.Cylinder({0, 0, 0}, 0.15f, 0.6f, 12, body, body);
        Save(m, "Dummy.X");
    }
    Save(Plate(0.05f, nullptr), "Chip2.X");
    Save(Wheel(true, false), "Wheel2.X");
    Save(Wheel(true, true), "NWheel2.X");
    {
        MeshBuilder m;
        const int body = m.AddMaterial(Shiny(1, 1, 1));
        const int nozzle = m.AddMaterial(Colour(0.25f, 0.25f, 0.25f));
        m.Cylinder({0, 0, 0}, 0.3f, 0.1f, 24, body, body);
        m.Tube({0, -0.1f, 0}, 0.12f, 0.18f, 0.12f, 16, nozzle);
        Save(m, "Jet.X");
    }
    {
        // Jet flame, pointing down from the nozzle. The drawing moves it down 0.32 and then
        // stretches it by its length: its base at 0.32 stays on the jet's centre at every length.
        MeshBuilder m;
        const int flame = m.AddMaterial(Colour(1.0f, 0.6f, 0.2f, 0.8f));
        m.Cone({0, 0.32f, 0}, 0.3f, -1.0f, 12, flame);
        Save(m, "Fire.X");
    }
    for (const char* name : {"Compus.X", "Compus2.X"}) {
        // The attitude compass is seen level from behind the model: wings that show the roll,
        // a fin for up and a nose for the pitch, within 0.3 of the centre (drawn at 0.5).
        MeshBuilder m;
        const int wing = m.AddMaterial(Colour(0.9f, 0.9f, 0.9f));
        const int mark = m.AddMaterial(Colour(0.9f, 0.1f, 0.1f));
        m.Box({0, 0, 0}, {0.56f, 0.04f, 0.12f}, wing);
        m.Box({0, 0.08f, 0.02f}, {0.04f, 0.16f, 0.1f}, mark);
        m.Box({0, 0, -0.12f}, {0.08f, 0.06f, 0.16f}, mark);
        Save(m, name);
    }
    {
        MeshBuilder m; // one 600 x 600 water tile facing up
        Material w = Shiny(0.2f, 0.4f, 0.7f, 0.5f);
        const int water = m.AddMaterial(w);
        const int n = 6;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const float x0 = -300.0f + 600.0f * i / n, x1 = -300.0f + 600.0f * (i + 1) / n;
                const float z0 = -300.0f + 600.0f * j / n, z1 = -300.0f + 600.0f * (j + 1) / n;
                m.FlatQuad({x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0}, water);
            }
        Save(m, "water.X");
    }
    {
        MeshBuilder m; // ring of radius 5: drawn scaled by 0.2 x its radius
        const int ring = m.AddMaterial(Colour(1, 1, 1, 0.5f));
        m.TorusXY(5.0f, 0.35f, 32, 8, ring);
        Save(m, "CheckPoint.X");
    }
    Save(Plate(0.05f, [](MeshBuilder& m, int k) { TopStripe(m, k, 0.026f, true); }), "RudderF.X");
    Save(Plate(0.05f, [](MeshBuilder& m, int k) { TopStripe(m, k, 0.026f, false); }), "TrimF.X");
    for (const char* name : {"Dust.X", "Splash.X", "Bullet.X"}) {
        MeshBuilder m; // camera-facing billboards of unit size
        const int mat = m.AddMaterial(Colour(1, 1, 1, 0.5f));
        m.DiscXY(0.5f, 10, mat);
        Save(m, name);
    }
    {
        MeshBuilder m; // ball of diameter 1 (drawn scaled by its size); material 1 takes its colour
        const int dark = m.AddMaterial(Shiny(0.5f, 0.5f, 0.5f));
        const int light = m.AddMaterial(Shiny(1, 1, 1));
        m.Sphere({0, 0, 0}, 0.5f, 12, 24, light, dark);
        Save(m, "Ball.X");
    }
    {
        MeshBuilder m = Plate(0.1f, nullptr);
        const int lead = m.AddMaterial(Colour(0.3f, 0.3f, 0.32f));
        m.Box({0, 0.075f, 0}, {0.4f, 0.05f, 0.4f}, lead);
        Save(m, "ChipH.X");
    }
    {
        // Tyre of outer radius 0.6, drawn scaled to the wheel (0.51 to 1) around the 0.3 disc.
        // A thin wall in its middle plane reaches in to 0.3, so the tyre meets the disc at every
        // scale; drawn small, the wall lies inside the disc and leaves its spokes in view.
        MeshBuilder m;
        const int rubber = m.AddMaterial(Colour(0.12f, 0.12f, 0.12f));
        m.Tube({0, 0, 0}, 0.5f, 0.6f, 0.1f, 32, rubber);
        m.Tube({0, 0, 0}, 0.3f, 0.52f, 0.004f, 32, rubber);
        Save(m, "WheelT.X");
    }
    for (int option = 0; option <= 5; ++option) Save(Cowl(option), "Type" + std::to_string(option) + ".X");
    {
        MeshBuilder m; // jet-effect particle above water
        const int mat = m.AddMaterial(Colour(1, 0.8f, 0.5f, 0.5f));
        m.DiscXY(0.5f, 10, mat);
        Save(m, "JetEffect.X");
    }
    {
        MeshBuilder m = Plate(0.1f, nullptr);
        const int barrel = m.AddMaterial(Colour(0.2f, 0.2f, 0.2f));
        m.Box({0, 0.08f, 0.15f}, {0.08f, 0.08f, 0.5f}, barrel);
        Save(m, "ARM.X");
    }
    {
        MeshBuilder z; // arm flash: a two-sided cone along +z
        const int f2 = z.AddMaterial(Colour(1.0f, 0.9f, 0.4f, 0.8f));
        for (int i = 0; i < 10; ++i) {
            const float a0 = 2 * kPi * i / 10, a1 = 2 * kPi * (i + 1) / 10;
            const Vec3 p0{0.3f * std::cos(a0), 0.3f * std::sin(a0), 0}, p1{0.3f * std::cos(a1), 0.3f * std::sin(a1), 0};
            z.FlatTriangle(p0, {0, 0, 1}, p1, f2);
            z.FlatTriangle(p0, p1, {0, 0, 1}, f2);
        }
        Save(z, "Fire2.X");
    }
    {
        MeshBuilder m; // balloon of the jet's radius (its shadow's outline), drawn scaled by the power
        const int skin = m.AddMaterial(Shiny(1, 1, 1, 0.9f));
        m.Sphere({0, 0, 0}, 0.3f, 12, 24, skin);
        Save(m, "Jet2.X");
    }
    {
        MeshBuilder m; // remote player marker: a downward arrow
        const int mark = m.AddMaterial(Colour(1.0f, 0.85f, 0.1f, 0.9f));
        m.Cone({0, 0, 0}, 0.3f, -0.6f, 4, mark);
        Save(m, "user.X");
    }
}

// ---- sky and land ----

void WriteSky()
{
    MeshBuilder m;
    Material sky = Colour(0, 0, 0);
    sky.texture = "Sky.png";
    const int mat = m.AddMaterial(sky);
    // Inside the nearest far plane (300) even at its corners.
    const float h = 100.0f;
    // Faces look inwards: clockwise seen from the centre.
    struct Side {
        Vec3 n, u, v;
    };
    const Side sides[] = {
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    for (const Side& s : sides) {
        const Vec3 c = s.n * h, u = s.u * h, v = s.v * h;
        const Vec3 inward = s.n * -1.0f;
        // Corners clockwise seen from inside: their normal is the inward one.
        const Vec3 a = c - u - v, b = c - u + v, cc = c + u + v, d = c + u - v;
        const float vTop = s.n.y > 0.5f ? 0.0f : (s.n.y < -0.5f ? 1.0f : 0.0f);
        const float vBottom = s.n.y > 0.5f ? 0.0f : 1.0f;
        const int ia = m.AddVertex(a, inward, 0, vBottom), ib = m.AddVertex(b, inward, 0, vTop);
        const int ic = m.AddVertex(cc, inward, 1, vTop), id = m.AddVertex(d, inward, 1, vBottom);
        if (Cross(b - a, cc - a).x * inward.x + Cross(b - a, cc - a).y * inward.y + Cross(b - a, cc - a).z * inward.z > 0) {
            m.Triangle(ia, ib, ic, mat);
            m.Triangle(ia, ic, id, mat);
        } else {
            m.Triangle(ia, ic, ib, mat);
            m.Triangle(ia, id, ic, mat);
        }
    }
    Save(m, "SkyBox.X");

    Canvas c(16, 256);
    for (int y = 0; y < 256; ++y) {
        const float t = y / 255.0f;
        const Rgba top{40, 90, 200, 255}, horizon{200, 220, 240, 255}, ground{120, 130, 110, 255};
        auto lerp = [](uint8_t a, uint8_t b, float k) { return uint8_t(a + (b - a) * k); };
        Rgba col;
        if (t < 0.5f) {
            const float k = t / 0.5f;
            col = {lerp(top.r, horizon.r, k), lerp(top.g, horizon.g, k), lerp(top.b, horizon.b, k), 255};
        } else {
            const float k = std::min(1.0f, (t - 0.5f) / 0.1f);
            col = {lerp(horizon.r, ground.r, k), lerp(horizon.g, ground.g, k), lerp(horizon.b, ground.b, k), 255};
        }
        c.FillRect(0, y, 16, y + 1, col);
    }
    Save(c, "Sky.png");
}

float Smooth(float e0, float e1, float x)
{
    const float t = std::fmin(1.0f, std::fmax(0.0f, (x - e0) / (e1 - e0)));
    return t * t * (3 - 2 * t);
}

// Height of the default land: flat around the start, hills further out, a lake and a rim.
float LandHeight(float x, float z)
{
    const float r = std::hypot(x, z);
    float h = Smooth(30.0f, 70.0f, r) *
              (5.0f * std::sin(x * 0.031f) * std::cos(z * 0.027f) + 2.5f * std::sin((x + z) * 0.05f) + 2.0f);
    const float road = Smooth(8.0f, 4.0f, std::fabs(x)); // a flat strip along z for racing
    h *= 1.0f - road;
    // The lake fades out to nothing 60 units from its middle, so that the start lies at 0.
    const float lake = std::hypot(x - 95.0f, z - 70.0f);
    h -= 6.0f * std::exp(-lake * lake / 900.0f) * Smooth(60.0f, 45.0f, lake);
    const float edge = std::fmax(std::fabs(x), std::fabs(z));
    h += 20.0f * Smooth(150.0f, 160.0f, edge);
    return h + 0.0f; // 0, never -0
}

void WriteLand()
{
    MeshBuilder m;
    Material ground = Colour(1, 1, 1);
    ground.texture = "Land.png";
    ground.specular[0] = ground.specular[1] = ground.specular[2] = 0.0f;
    const int grass = m.AddMaterial(ground);
    Material asphalt = Colour(0.45f, 0.45f, 0.47f);
    asphalt.specular[0] = asphalt.specular[1] = asphalt.specular[2] = 0.0f;
    asphalt.emissive[1] = 0.2f; // grip: c factor 1.2
    const int road = m.AddMaterial(asphalt);
    Material silt = Colour(0.55f, 0.5f, 0.38f);
    silt.specular[0] = silt.specular[1] = silt.specular[2] = 0.0f;
    silt.emissive[0] = 0.05f;  // rolling loss 0.05
    silt.emissive[1] = -0.4f;  // slippery: c factor 0.6
    const int shore = m.AddMaterial(silt);

    const int n = 64;
    const float size = 320.0f, cell = size / n, half = size * 0.5f;
    auto height = [&](int i, int j) { return LandHeight(-half + i * cell, -half + j * cell); };
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            const float x = -half + i * cell, z = -half + j * cell;
            const float hx = LandHeight(x + 0.5f, z) - LandHeight(x - 0.5f, z);
            const float hz = LandHeight(x, z + 0.5f) - LandHeight(x, z - 0.5f);
            m.AddVertex({x, height(i, j), z}, {-hx, 1.0f, -hz}, x / 20.0f, z / 20.0f);
        }
    }
    auto index = [&](int i, int j) { return j * (n + 1) + i; };
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const float cx = -half + (i + 0.5f) * cell;
            const float cz = -half + (j + 0.5f) * cell;
            const int mat = std::fabs(cx) < 5.0f ? road : LandHeight(cx, cz) < 0.0f ? shore : grass;
            // (i,j) -> (i,j+1) -> (i+1,j+1) is clockwise seen from above (+y).
            m.Triangle(index(i, j), index(i, j + 1), index(i + 1, j + 1), mat);
            m.Triangle(index(i, j), index(i + 1, j + 1), index(i + 1, j), mat);
        }
    }
    Save(m, "Land.x");

    Canvas c(128, 128);
    unsigned seed = 12345;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = int((seed >> 16) % 40) - 20;
            const bool check = ((x / 64) + (y / 64)) % 2 == 0;
            const int g = (check ? 150 : 135) + noise;
            c.Blend(x, y, {uint8_t(90 + noise / 2), uint8_t(g), uint8_t(60 + noise / 3), 255});
        }
    Save(c, "Land.png");
}

// ---- HUD images ----

const Rgba kWhite{255, 255, 255, 255};
const Rgba kShade{20, 20, 30, 170};
const Rgba kFrame{230, 230, 230, 230};
// Dial 4 is drawn at 0.75 around the 64 x 64 attitude compass view, whose needle turns within
// 32 screen pixels (43 image pixels) of the dial's centre.
constexpr float kCompassClear = 44.0f;

Canvas Dial(const char* label, int ticks, bool compass)
{
    Canvas c(128, 128);
    // The compass rose leaves its middle clear: the attitude compass is drawn there beneath it.
    c.Ring(64, 64, compass ? kCompassClear : 0, 62, kShade);
    c.Ring(64, 64, 58, 62, kFrame);
    for (int i = 0; i < ticks; ++i) {
        const float a = 2 * kPi * i / ticks;
        const float inner = (i % 5 == 0) ? 46.0f : 52.0f;
        c.Line(64 + std::cos(a) * inner, 64 + std::sin(a) * inner, 64 + std::cos(a) * 56, 64 + std::sin(a) * 56,
               i % 5 == 0 ? 2.5f : 1.2f, kWhite);
    }
    if (compass) {
        c.Text(64 - Canvas::TextWidth("N", 2) / 2, 14, "N", 2, {255, 80, 80, 255});
    } else if (label) {
        c.Text(64 - Canvas::TextWidth(label, 1) / 2, 86, label, 1, kWhite);
    }
    return c;
}

void WriteHud()
{
    Save(Dial("KM-H", 40, false), "Meter1.png");
    Save(Dial("M", 20, false), "Meter2.png");
    Save(Dial("G", 20, false), "Meter3.png");
    {
        Canvas c(128, 128); // compass bezel, clear over the attitude compass
        c.Ring(64, 64, 58, 62, kFrame);
        c.Ring(64, 64, kCompassClear, 58, {20, 20, 30, 110});
        Save(c, "Meter4.png");
    }
    Save(Dial(nullptr, 36, true), "Meter5.png");

    // Needles: pivot (32, 20) of a 64 x 40 image, pointing left at angle 0.
    auto needle = [](Rgba colour, float width, float length) {
        Canvas c(64, 40);
        c.Line(32, 20, 32 - length, 20, width, colour);
        c.Ring(32, 20, 0, width + 1.0f, colour);
        return c;
    };
    const Rgba shadow{0, 0, 0, 140};
    Save(needle(kWhite, 3.0f, 30), "Stick1.png");
    Save(needle(shadow, 3.0f, 30), "Stick2.png");
    // Pointers: pivot (24, 0) of a 48 x 48 image (its centre top), pointing down at angle 0.
    auto pointer = [](Rgba colour) {
        Canvas c(48, 48);
        c.Line(24, 4, 24, 40, 2.0f, colour);
        c.Line(24, 40, 18, 30, 2.0f, colour);
        c.Line(24, 40, 30, 30, 2.0f, colour);
        return c;
    };
    Save(pointer({255, 220, 60, 255}), "Stick3.png");
    Save(pointer(shadow), "Stick4.png");
    Save(needle({255, 80, 60, 255}, 2.0f, 26), "Stick5.png");
    Save(needle(shadow, 2.0f, 26), "Stick6.png");
    Save(pointer({90, 200, 255, 255}), "Stick7.png");
    Save(pointer(shadow), "Stick8.png");
    // Height mark: a short bar centred on (24, 15) of a 48 x 30 image.
    auto mark = [](Rgba colour) {
        Canvas c(48, 30);
        c.Line(12, 15, 36, 15, 3.0f, colour);
        return c;
    };
    Save(mark({90, 200, 255, 255}), "Stick9.png");
    Save(mark(shadow), "Stick10.png");

    {
        Canvas c(256, 64);
        c.FillRect(0, 8, 256, 56, {10, 20, 40, 150});
        const std::string title = "QUILLMORAX";
        c.Text(128 - Canvas::TextWidth(title, 4) / 2 + 2, 20, title, 4, {0, 0, 0, 160});
        c.Text(128 - Canvas::TextWidth(title, 4) / 2, 18, title, 4, kWhite);
        Save(c, "Title.png");
    }
    auto box = [](int w, int h) {
        Canvas c(w, h);
        c.FillRect(0, 0, w, h, {20, 20, 30, 150});
        c.FillRect(0, 0, w, 1, kFrame);
        c.FillRect(0, h - 1, w, h, kFrame);
        c.FillRect(0, 0, 1, h, kFrame);
        c.FillRect(w - 1, 0, w, h, kFrame);
        return c;
    };
    Save(box(22, 22), "State.png");
    Save(box(52, 22), "State2.png");
    Save(box(30, 22), "ViewState.png");
    {
        Canvas c(32, 32); // corner marks: four 16 x 16 quarters
        c.FillRect(1, 1, 12, 3, kFrame);
        c.FillRect(1, 1, 3, 12, kFrame);
        c.FillRect(1, 29, 12, 31, kFrame);
        c.FillRect(1, 20, 3, 31, kFrame);
        c.FillRect(20, 1, 31, 3, kFrame);
        c.FillRect(29, 1, 31, 12, kFrame);
        c.FillRect(20, 29, 31, 31, kFrame);
        c.FillRect(29, 20, 31, 31, kFrame);
        Save(c, "Edge.png");
    }
    {
        Canvas c(72, 72); // frame around the 64 x 64 onboard view
        c.FillRect(0, 0, 72, 4, kFrame);
        c.FillRect(0, 68, 72, 72, kFrame);
        c.FillRect(0, 0, 4, 72, kFrame);
        c.FillRect(68, 0, 72, 72, kFrame);
        Save(c, "CCD.png");
    }
    {
        Canvas c(128, 128);
        c.Ring(64, 64, 40, 56, {0, 80, 255, 230});
        c.Ring(64, 64, 0, 10, {0, 80, 255, 230});
        Save(c, "CheckPoint.png");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_resources <folder>\n");
        return 2;
    }
    g_dir = argv[1];
    WriteChipMeshes();
    WriteSky();
    WriteLand();
    WriteHud();
    return g_failures == 0 ? 0 : 1;
}
