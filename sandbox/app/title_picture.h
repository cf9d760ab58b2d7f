#pragma once
// The title picture shown while the start-up runs: centred across the 3D area, four fifths of
// the free height down.

#include <string>

namespace gfx {
class Device;
}

namespace app {

// Left and top of a picture of the given size in an area of the given size.
struct TitlePlace {
    int x, y;
};
TitlePlace PlaceTitle(int areaWidth, int areaHeight, int pictureWidth, int pictureHeight);

// Clears the back buffer and draws the picture file into it; false when the file cannot be
// read (the area stays cleared). The caller shows the buffer.
bool DrawTitlePicture(gfx::Device& device, const std::string& file);

} // namespace app
