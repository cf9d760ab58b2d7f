/*
 * Queries the current context and writes the answers as text, strings first, then a table of
 * numeric limits walked by a single loop.
 */
#include "qel/gl_info.h"

#include <GL/gl.h>

namespace qel {

namespace {

// glGetString gives null on an error, such as a name the context does not accept; an empty string
// keeps the result fit for a stream.
const char* gl_text(GLenum name)
{
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : "";
}

// One row of the report: values is 1 or 2, how many numbers the query returns, and real chooses
// the float query over the integer one.
struct Limit {
    const char* label;
    GLenum query;
    int values;
    bool real;
};

} // namespace

// "a b" becomes two lines, "a" and "b"; a null or empty string gives a single line break.
std::string extension_lines(const char* extensions)
{
    std::string out;
    for (const char* c = extensions; c && *c; ++c) out += *c == ' ' ? '\n' : *c;
    return out + '\n';
}

void print_gl_info(std::ostream& out)
{
    out << "GL_VERSION:  " << gl_text(GL_VERSION) << std::endl;
    out << "GL_RENDERER: " << gl_text(GL_RENDERER) << std::endl;
    out << "GL_VENDOR:   " << gl_text(GL_VENDOR) << std::endl;
    out << std::endl;
    out << "GL_EXTENSIONS:" << std::endl;
    out << extension_lines(gl_text(GL_EXTENSIONS)) << std::flush;

    static const Limit limits[] = {
        {"GL_MAX_ATTRIB_STACK_DEPTH:     ", GL_MAX_ATTRIB_STACK_DEPTH, 1, false},
        {"GL_MAX_CLIP_PLANES:            ", GL_MAX_CLIP_PLANES, 1, false},
        {"GL_MAX_EVAL_ORDER:             ", GL_MAX_EVAL_ORDER, 1, false},
        {"GL_MAX_LIGHTS:                 ", GL_MAX_LIGHTS, 1, false},
        {"GL_MAX_LIST_NESTING:           ", GL_MAX_LIST_NESTING, 1, false},
        {"GL_MAX_MODELVIEW_STACK_DEPTH:  ", GL_MAX_MODELVIEW_STACK_DEPTH, 1, false},
        {"GL_MAX_NAME_STACK_DEPTH:       ", GL_MAX_NAME_STACK_DEPTH, 1, false},
        {"GL_MAX_PIXEL_MAP_TABLE:        ", GL_MAX_PIXEL_MAP_TABLE, 1, false},
        {"GL_MAX_PROJECTION_STACK_DEPTH: ", GL_MAX_PROJECTION_STACK_DEPTH, 1, false},
        {"GL_MAX_TEXTURE_SIZE:           ", GL_MAX_TEXTURE_SIZE, 1, false},
        {"GL_MAX_TEXTURE_STACK_DEPTH:    ", GL_MAX_TEXTURE_STACK_DEPTH, 1, false},
        {"GL_MAX_VIEWPORT_DIMS:          ", GL_MAX_VIEWPORT_DIMS, 2, false},
        {"GL_SUBPIXEL_BITS:              ", GL_SUBPIXEL_BITS, 1, false},
        {"GL_POINT_SIZE_RANGE:           ", GL_POINT_SIZE_RANGE, 2, true},
        {"GL_POINT_GRANULARITY:          ", GL_POINT_SIZE_GRANULARITY, 1, true},
        {"GL_LINE_WIDTH_RANGE:           ", GL_LINE_WIDTH_RANGE, 2, true},
        {"GL_LINE_WIDTH_GRANULARITY:     ", GL_LINE_WIDTH_GRANULARITY, 1, true},
    };
    for (const Limit& l : limits) {
        out << l.label;
        // Sizes and granularities can be fractions, which the integer query would round away.
        if (l.real) {
            // Two slots, because a range query writes both its ends; the zeros are what gets
            // printed if the query fails.
            GLfloat v[2] = {0, 0};
            glGetFloatv(l.query, v);
            out << v[0];
            if (l.values == 2) out << ' ' << v[1];
        } else {
            // GL_MAX_VIEWPORT_DIMS writes a width and a height, so this needs two slots as well.
            GLint v[2] = {0, 0};
            glGetIntegerv(l.query, v);
            out << v[0];
            if (l.values == 2) out << ' ' << v[1];
        }
        out << std::endl;
    }
}

} // namespace qel
