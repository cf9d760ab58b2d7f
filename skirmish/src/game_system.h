#pragma once
// The platform under the game: SDL with its timer, audio, video and joystick parts, the
// OpenGL window and GLEW. Start-up failures throw std::runtime_error.

class GameSystem {
public:
    GameSystem();
    virtual ~GameSystem();
    GameSystem(const GameSystem&) = delete;
    GameSystem& operator=(const GameSystem&) = delete;
};
