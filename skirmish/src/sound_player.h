#pragma once
// The sound player plug-ins may install. The game itself plays nothing: its first player is
// the silent DummySoundPlayer. Plug-ins compile against this header.

#include <string>

#include "qel/vector4.h"

class ISoundPlayer {
public:
    virtual ~ISoundPlayer() = default;
    virtual bool play(const std::string& sound) = 0;
    virtual bool playAt(const std::string& sound, const qel::vector4& position) = 0;
    virtual bool load(const std::string& file) = 0;
    virtual bool isPlaying(const std::string& sound) = 0;
    virtual void stopAll() = 0;
};

class DummySoundPlayer : public ISoundPlayer {
public:
    bool play(const std::string&) override { return false; }
    bool playAt(const std::string&, const qel::vector4&) override { return false; }
    bool load(const std::string&) override { return false; }
    bool isPlaying(const std::string&) override { return false; }
    void stopAll() override {}
};
