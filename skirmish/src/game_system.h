#pragma once
// The platform under the game: SDL with its timer, audio, video and joystick parts, the
// OpenGL window and GLEW, and the report of the OpenGL implementation on standard output.
// Start-up failures throw std::runtime_error.

#include "src/igame.h"

class GameSystem : public IGame {
public:
    GameSystem();
    ~GameSystem() override;
    GameSystem(const GameSystem&) = delete;
    GameSystem& operator=(const GameSystem&) = delete;
};
