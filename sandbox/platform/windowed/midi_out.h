#pragma once
// MIDI output of short messages: status in the low byte, then the first and the second data
// byte (0x007F4690 is note-on, channel 1, note 70, velocity 127). A status byte below 0x80
// repeats the last status with the message's bytes as data (running status).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class MidiOut {
public:
    virtual ~MidiOut() = default;
    virtual void ShortMessage(uint32_t message) = 0;
};

// Plays nothing.
class SilentMidiOut : public MidiOut {
public:
    void ShortMessage(uint32_t) override {}
};

// Keeps every message, for tests.
class RecordingMidiOut : public MidiOut {
public:
    void ShortMessage(uint32_t message) override { messages.push_back(message); }
    std::vector<uint32_t> messages;
};

// A General MIDI synthesiser playing through the sound device.
class SynthMidiOut : public MidiOut {
public:
    // The sound font the system installs.
    static const char* DefaultSoundFont();
    // None when the sound font cannot be loaded or there is no sound device.
    static std::unique_ptr<SynthMidiOut> Open(const std::string& soundFont = DefaultSoundFont());
    // Without a sound device: the sound is only made by Render (tests).
    static std::unique_ptr<SynthMidiOut> OpenOffline(const std::string& soundFont = DefaultSoundFont());

    ~SynthMidiOut() override;
    void ShortMessage(uint32_t message) override;
    // Interleaved stereo 16-bit samples at 44100 Hz; only without a sound device.
    bool Render(int frames, std::vector<int16_t>& out);

private:
    SynthMidiOut() = default;
    static std::unique_ptr<SynthMidiOut> Make(const std::string& soundFont, bool withDevice);
    struct Impl;
    std::unique_ptr<Impl> impl_;
    uint8_t runningStatus_ = 0;
};

// The synthesiser when it can be opened, else the silent output (said once on standard error).
std::unique_ptr<MidiOut> OpenMidiOut();

} // namespace platform
