#pragma once
// The colours of the sample faction's things: one for each of the eight players a network game
// holds, by the faction's index, and grey for things of no faction.

#include <array>

namespace sample {

using Colour = std::array<float, 3>;

inline constexpr std::array<Colour, 8> faction_colours = {{
    {0.3f, 0.5f, 1.0f},   // blue
    {1.0f, 0.25f, 0.2f},  // red
    {0.95f, 0.95f, 0.3f}, // yellow
    {0.3f, 0.85f, 0.35f}, // green
    {0.65f, 0.3f, 0.95f}, // violet
    {1.0f, 0.65f, 0.1f},  // orange
    {0.3f, 0.95f, 0.95f}, // cyan
    {1.0f, 0.6f, 0.85f},  // pink
}};

inline constexpr Colour no_faction_colour = {0.55f, 0.5f, 0.45f};

// The colour of the faction with the index; indexes beyond the eighth start again.
inline const Colour& faction_colour(unsigned index) { return faction_colours[index % faction_colours.size()]; }

} // namespace sample
