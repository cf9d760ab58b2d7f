/*
 * Checks that the wrappers for matrices, projections, colour, fog and lights put the expected
 * values into OpenGL, and that scoped ones undo their changes. State is mostly read back with
 * glGet calls; the projections are also tested by plotting single points and looking for the lit
 * pixel. Scope matters throughout: a MatrixSnapshot saves when it is built and restores when it
 * ends, so it has to be built before whatever overwrites its matrix.
 */
#include <memory>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "../light_slots.h"
#include "gl_window.h"
#include "qel/color4.h"
#include "qel/fog.h"
#include "qel/light.h"
#include "qel/matrix_snapshot.h"
#include "qel/ortho2d.h"

using namespace qel;

namespace {

matrix44 Current(GLenum which)
{
    // The argument has to be one of the matrix queries, since GL writes as many floats as the
    // enumerator calls for and m holds 16.
    matrix44 m;
    glGetFloatv(which, m.m);
    return m;
}

GLint MatrixMode()
{
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    return mode;
}

// Gives the model-view, projection and texture matrices distinct contents.
void SetDistinctMatrices()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-1, 1, -1, 1, 1, 100);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(2, 3, 4);
    // The model-view matrix comes last so that its mode stays selected on return; the 2D sequence
    // test relies on that.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1, 2, 3);
    glRotatef(30, 0, 1, 0);
}

} // namespace

using RenderState = GlWindowTest;

TEST_F(RenderState, SnapshotsRestoreTheirMatrixAndTheMatrixMode)
{
    SetDistinctMatrices();
    const matrix44 mv = Current(GL_MODELVIEW_MATRIX), pr = Current(GL_PROJECTION_MATRIX), tx = Current(GL_TEXTURE_MATRIX);
    struct Case {
        GLenum which, mode;
        matrix44 saved;
    };
    const Case cases[] = {
        {GL_MODELVIEW_MATRIX, GL_MODELVIEW, mv},
        {GL_PROJECTION_MATRIX, GL_PROJECTION, pr},
        {GL_TEXTURE_MATRIX, GL_TEXTURE, tx},
        // Other enumerators save the model-view matrix; GL_VIEWPORT would give 4 values,
        // GL_COMPRESSED_TEXTURE_FORMATS any number.
        {GL_VIEWPORT, GL_MODELVIEW, mv},
        {GL_COMPRESSED_TEXTURE_FORMATS, GL_MODELVIEW, mv},
    };
    for (const Case& c : cases) {
        // Texture mode differs from the mode most cases restore through, so a snapshot that left
        // its own matrix selected would be noticed.
        glMatrixMode(GL_TEXTURE);
        {
            const MatrixSnapshot snap(c.which);
            EXPECT_EQ(snap.mode(), c.mode);
            EXPECT_EQ(snap.matrix(), c.saved);
            // Overwrites the very matrix that was saved; otherwise the comparisons after the block
            // would pass even if nothing were restored.
            glMatrixMode(c.mode);
            glLoadIdentity();
            glScalef(9, 9, 9);
            // Set again because the snapshot keeps the mode current at its end, not the one
            // current when it was built.
            glMatrixMode(GL_TEXTURE);
        }
        EXPECT_EQ(MatrixMode(), GL_TEXTURE);
        EXPECT_EQ(Current(GL_MODELVIEW_MATRIX), mv);
        EXPECT_EQ(Current(GL_PROJECTION_MATRIX), pr);
        EXPECT_EQ(Current(GL_TEXTURE_MATRIX), tx);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderState, The2DSequenceLeavesMatricesAndModeAsTheyWere)
{
    SetDistinctMatrices();
    const matrix44 mv = Current(GL_MODELVIEW_MATRIX), pr = Current(GL_PROJECTION_MATRIX);
    {
        // Both snapshots precede the set-up, which replaces the two matrices. Destruction runs in
        // reverse, so they restore after the set-up object is gone.
        const MatrixSnapshot modelview(GL_MODELVIEW_MATRIX);
        const MatrixSnapshot projection(GL_PROJECTION_MATRIX);
        const Ortho2D ortho;
        EXPECT_EQ(MatrixMode(), GL_MODELVIEW);
        EXPECT_EQ(Current(GL_MODELVIEW_MATRIX), matrix44());
        EXPECT_EQ(Current(GL_PROJECTION_MATRIX), static_cast<const matrix44&>(ortho));
    }
    // The set-up selects the model-view matrix, and the snapshots reselect the mode current when
    // they end: the sequence keeps the model-view mode that drawing runs in.
    EXPECT_EQ(MatrixMode(), GL_MODELVIEW);
    EXPECT_EQ(Current(GL_MODELVIEW_MATRIX), mv);
    EXPECT_EQ(Current(GL_PROJECTION_MATRIX), pr);
}

TEST_F(RenderState, OrthoSetUpsMapToWindowPixels)
{
    const MatrixSnapshot modelview(GL_MODELVIEW_MATRIX);
    const MatrixSnapshot projection(GL_PROJECTION_MATRIX);
    auto plot = [](float x, float y) {
        glBegin(GL_POINTS);
        // The half-pixel offset aims at the pixel's centre; on a whole coordinate the point would
        // sit on the border between pixels and rounding would pick one.
        glVertex2f(x + 0.5f, y + 0.5f);
        glEnd();
    };
    color4(1, 1, 1, 1).apply();
    {
        const Ortho2DTopDown top_down;
        plot(10, 20);
    }
    EXPECT_TRUE(LitTopDown(10, 20));
    // The mirrored row must stay dark, which shows that y runs downwards here and not upwards.
    EXPECT_FALSE(LitTopDown(10, H - 1 - 20));
    // The first point lit (10, 20), the pixel that must be dark after the bottom-up plot.
    glClear(GL_COLOR_BUFFER_BIT);
    {
        const Ortho2D bottom_up;
        // The projection maps x 0..W and y 0..H onto clip -1..1 (depth range -1..5000).
        EXPECT_FLOAT_EQ(bottom_up.at(0, 0), 2.0f / W);
        EXPECT_FLOAT_EQ(bottom_up.at(1, 1), 2.0f / H);
        plot(10, 20);
    }
    EXPECT_TRUE(LitTopDown(10, H - 1 - 20));
    EXPECT_FALSE(LitTopDown(10, 20));
}

TEST_F(RenderState, OrthoUsesTheViewportSizeOnly)
{
    // The offset 100, 50 must not show up in the projection; only the size 200 x 100 counts.
    glViewport(100, 50, 200, 100);
    const Ortho2DTopDown ortho;
    EXPECT_FLOAT_EQ(ortho.at(0, 0), 2.0f / 200);
    EXPECT_FLOAT_EQ(ortho.at(1, 1), -2.0f / 100);
    // With these translations pixel (0, 0) lands on clip (-1, 1), the top left, and (200, 100) on
    // (1, -1), the bottom right.
    EXPECT_FLOAT_EQ(ortho.at(0, 3), -1.0f);
    EXPECT_FLOAT_EQ(ortho.at(1, 3), 1.0f);
}

TEST_F(RenderState, ColourFogAndLightReachOpenGL)
{
    color4(0.25f, 0.5f, 0.75f, 1).apply();
    GLfloat c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    EXPECT_FLOAT_EQ(c[0], 0.25f);
    EXPECT_FLOAT_EQ(c[2], 0.75f);

    Fog fog;
    fog.color = vector4(0.5f, 0, 1, 1);
    fog.start = 10;
    fog.end = 250;
    fog.enable();
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    GLint mode = 0;
    glGetIntegerv(GL_FOG_MODE, &mode);
    EXPECT_EQ(mode, GL_LINEAR);
    GLfloat v = 0;
    glGetFloatv(GL_FOG_START, &v);
    EXPECT_EQ(v, 10.0f);
    glGetFloatv(GL_FOG_END, &v);
    EXPECT_EQ(v, 250.0f);
    glGetFloatv(GL_FOG_COLOR, c);
    EXPECT_EQ(c[0], 0.5f);
    EXPECT_EQ(c[2], 1.0f);
    fog.disable();
    EXPECT_FALSE(glIsEnabled(GL_FOG));

    // GL transforms a light's position by the model-view matrix current when it is set, so only an
    // identity matrix lets the position read back unchanged.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Other lights of the program may hold slots: the two take the first two free ones.
    const std::vector<unsigned> free = FreeLightSlots();
    ASSERT_GE(free.size(), 2u);
    Light first, second;
    // The second light is the one tested, so that code which always used the first slot would
    // fail.
    ASSERT_EQ(light_slot_of(&second), free[1]);
    const GLenum slot = free[1];
    second.position = vector4(1, 2, 3, 0);
    second.diffuse = color4(0.1f, 0.2f, 0.3f, 1);
    second.enable();
    EXPECT_TRUE(glIsEnabled(slot));
    EXPECT_FALSE(glIsEnabled(free[0]));
    glGetLightfv(slot, GL_POSITION, c);
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(c[2], 3.0f);
    // A w of 0 makes the light directional, and it has to survive the trip.
    EXPECT_EQ(c[3], 0.0f);
    glGetLightfv(slot, GL_DIFFUSE, c);
    EXPECT_FLOAT_EQ(c[1], 0.2f);
    // Ambient was not set above, so 0.2 is the light's own default; GL's default for it is 0.
    glGetLightfv(slot, GL_AMBIENT, c);
    EXPECT_FLOAT_EQ(c[0], 0.2f);
    second.disable();
    EXPECT_FALSE(glIsEnabled(slot));

    // A light without a slot changes nothing.
    std::vector<std::unique_ptr<Light>> more;
    // Takes the remaining free slots, six more when eight were free; the vector keeps these lights
    // alive so that their slots stay taken.
    for (std::size_t i = 2; i < free.size(); ++i) more.push_back(std::make_unique<Light>());
    Light ninth;
    // Slot 0 means that the light got none.
    EXPECT_EQ(light_slot_of(&ninth), 0u);
    ninth.enable();
    // The second light was disabled above and the others were never enabled, so a lit slot here
    // could only come from the slotless light.
    for (unsigned s : free) EXPECT_FALSE(glIsEnabled(s)) << s;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
