/*
 * Reads a PNG, turns it into the row and byte order GL wants and copies it straight into the back
 * buffer, bypassing the device's own drawing calls. Placement is worked out from the top left and
 * then converted to GL's bottom-left origin, where the picture is clipped. Since GL state is
 * changed directly, it is partly restored by hand and the device is asked to reapply its own at
 * the end.
 */
#include "app/title_picture.h"

#include "platform/windowed/device.h"
#include "platform/windowed/image_file.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>

#include <algorithm>
#include <vector>

namespace app {

// With 480 rows and a picture of 230, the free 250 give a top of 200. A picture larger than the
// area gives negative values, which DrawTitlePicture clips.
TitlePlace PlaceTitle(int areaWidth, int areaHeight, int pictureWidth, int pictureHeight)
{
    return {(areaWidth - pictureWidth) / 2, (areaHeight - pictureHeight) * 4 / 5};
}

bool DrawTitlePicture(gfx::Device& device, const std::string& file)
{
    // Cleared before the file is read, so a failed read leaves plain opaque black.
    device.Clear(gfx::ClearTarget | gfx::ClearZBuffer, 0xFF000000u, 1.0f);
    gfx::Image image;
    if (!gfx::ReadPng(file, image) || image.width <= 0 || image.height <= 0) return false;
    const TitlePlace at = PlaceTitle(device.Width(), device.Height(), image.width, image.height);
    // GL takes rows from the bottom and bytes as R, G, B, A.
    std::vector<unsigned char> rgba(static_cast<size_t>(image.width) * image.height * 4);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const gfx::Color c = image.pixels[static_cast<size_t>(y) * image.width + x];
            // The rows are flipped here: y = 0, the top row, lands in the last row of the buffer.
            unsigned char* p = &rgba[(static_cast<size_t>(image.height - 1 - y) * image.width + x) * 4];
            p[0] = static_cast<unsigned char>(c >> 16);
            p[1] = static_cast<unsigned char>(c >> 8);
            p[2] = static_cast<unsigned char>(c);
            p[3] = static_cast<unsigned char>(c >> 24);
        }
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Clipped to the 3D area: only the part inside it is drawn (a raster position outside the
    // window would drop the whole picture).
    const int left = std::max(0, at.x), bottom = std::max(0, device.Height() - at.y - image.height);
    // What was cut off at the left and bottom is skipped in the source. An 800 wide picture in a
    // 640 area has at.x = -80, so left = 0, skipX = 80 and w = min(720, 640) = 640.
    const int skipX = left - at.x, skipRows = bottom - (device.Height() - at.y - image.height);
    const int w = std::min(image.width - skipX, device.Width() - left);
    const int h = std::min(image.height - skipRows, device.Height() - bottom);
    if (w > 0 && h > 0) {
        // Depth test, blending, texturing and fog would all affect the pixels of glDrawPixels. The
        // attribute stack brings these back, but not the pixel store values, which are client
        // state and are reset separately below.
        glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_FOG);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, image.width);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipX);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, skipRows);
        // Window coordinates ignore the current matrices but count from the window's corner, hence
        // the viewport offset.
        glWindowPos2i(viewport[0] + left, viewport[1] + bottom);
        glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPopAttrib();
    }
    device.Reapply();
    return true;
}

} // namespace app
