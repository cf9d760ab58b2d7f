/*
 * Plays short MIDI messages on a FluidSynth synthesiser. Make builds it either with an audio
 * driver, which pulls the sound by itself, or without one, when Render pulls it. ShortMessage
 * turns a message into a synthesiser call and remembers the last channel status for messages that
 * leave theirs out. OpenMidiOut falls back to silence when no synthesiser can be opened.
 */
#include "platform/windowed/midi_out.h"

#include <alsa/asoundlib.h>
#include <fluidsynth.h>

#include <cstdio>

namespace platform {

struct SynthMidiOut::Impl {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_audio_driver_t* driver = nullptr;

    // Runs against the order of creation, since the driver reads from the synth and the synth uses
    // the settings. The null checks serve an Impl that Make gave up half built.
    ~Impl()
    {
        if (driver) delete_fluid_audio_driver(driver);
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
};

namespace {

// The synthesiser's own messages would only repeat what the caller learns from a null result.
void QuietLog(int, const char*, void*) {}
// The sound library's own complaints when there is no sound card, likewise.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

} // namespace

const char* SynthMidiOut::DefaultSoundFont() { return "/usr/share/sounds/sf2/TimGM6mb.sf2"; }

std::unique_ptr<SynthMidiOut> SynthMidiOut::Make(const std::string& soundFont, bool withDevice)
{
    // These handlers hold for the whole process and are set first, so that they also cover the
    // opening below.
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, QuietLog, nullptr);
    snd_lib_error_set_handler(QuietAlsa);
    std::unique_ptr<SynthMidiOut> out(new SynthMidiOut);
    out->impl_ = std::make_unique<Impl>();
    Impl& im = *out->impl_;
    im.settings = new_fluid_settings();
    if (!im.settings) return nullptr;
    // Set before new_fluid_synth, which reads the settings when it creates the synth.
    fluid_settings_setnum(im.settings, "synth.sample-rate", 44100.0);
    fluid_settings_setnum(im.settings, "synth.gain", 0.4);
    fluid_settings_setint(im.settings, "synth.reverb.active", 0);
    fluid_settings_setint(im.settings, "synth.chorus.active", 0);
    im.synth = new_fluid_synth(im.settings);
    if (!im.synth) return nullptr;
    if (fluid_is_soundfont(soundFont.c_str()) == 0 || fluid_synth_sfload(im.synth, soundFont.c_str(), 1) == FLUID_FAILED)
        return nullptr;
    if (withDevice) {
        im.driver = new_fluid_audio_driver(im.settings, im.synth);
        if (!im.driver) return nullptr;
    }
    return out;
}

std::unique_ptr<SynthMidiOut> SynthMidiOut::Open(const std::string& soundFont) { return Make(soundFont, true); }

std::unique_ptr<SynthMidiOut> SynthMidiOut::OpenOffline(const std::string& soundFont)
{
    return Make(soundFont, false);
}

SynthMidiOut::~SynthMidiOut() = default;

void SynthMidiOut::ShortMessage(uint32_t message)
{
    uint8_t status = message & 0xFF;
    int d1 = static_cast<int>((message >> 8) & 0x7F), d2 = static_cast<int>((message >> 16) & 0x7F);
    if (status < 0x80) { // running status: the bytes are data
        // Zero means no status has come yet; a stored one is at least 0x80.
        if (runningStatus_ == 0) return;
        // The data moves down one byte, d2 first, before d1 is overwritten. After a 0x90 status,
        // 0x00004046 plays note 70 (0x46) with velocity 64 (0x40).
        d2 = d1;
        d1 = status & 0x7F;
        status = runningStatus_;
    } else if (status < 0xF0) {
        runningStatus_ = status;
    } else {
        return; // system messages are not played
    }
    fluid_synth_t* s = impl_->synth;
    const int ch = status & 0x0F;
    switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(s, ch, d1); break;
    case 0x90:
        // By MIDI convention a note-on with velocity 0 releases the note.
        if (d2 == 0) fluid_synth_noteoff(s, ch, d1);
        else fluid_synth_noteon(s, ch, d1, d2);
        break;
    case 0xA0: fluid_synth_key_pressure(s, ch, d1, d2); break;
    case 0xB0: fluid_synth_cc(s, ch, d1, d2); break;
    case 0xC0: fluid_synth_program_change(s, ch, d1); break;
    case 0xD0: fluid_synth_channel_pressure(s, ch, d1); break;
    // Two 7-bit halves, low one first: d1 0 and d2 64 give 8192, the centre.
    case 0xE0: fluid_synth_pitch_bend(s, ch, d1 | d2 << 7); break;
    default: break;
    }
}

bool SynthMidiOut::Render(int frames, std::vector<int16_t>& out)
{
    // With a driver attached, the driver already takes the synth's output.
    if (impl_->driver != nullptr || frames <= 0) return false;
    out.assign(static_cast<size_t>(frames) * 2, 0);
    // Both channels share one buffer with a step of 2: frame n has left at 2n and right at 2n + 1.
    return fluid_synth_write_s16(impl_->synth, frames, out.data(), 0, 2, out.data(), 1, 2) == FLUID_OK;
}

std::unique_ptr<MidiOut> OpenMidiOut()
{
    if (std::unique_ptr<SynthMidiOut> synth = SynthMidiOut::Open()) return synth;
    std::fprintf(stderr, "no sound device or sound font answers: the sound stays silent\n");
    return std::make_unique<SilentMidiOut>();
}

} // namespace platform
