/*
 * Loads matrices into the current OpenGL context through one shared, stateless sink. The mode is
 * set before each load because glLoadMatrixf replaces whichever matrix is current.
 */
#include "qel/matrix_sink.h"

#include <GL/gl.h>

namespace qel {

namespace {

class GlMatrixSink final : public IMatrixSink {
public:
    void loadProjection(const matrix44& m) override
    {
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(m.data());
    }
    void loadModelView(const matrix44& m) override
    {
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(m.data());
    }
};

} // namespace

IMatrixSink& gl_matrix_sink()
{
    static GlMatrixSink sink;
    return sink;
}

} // namespace qel
