#include "platform/windowed/midi_out.h"
#include "tests/temp_folder.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>

using platform::SynthMidiOut;

namespace {

int Peak(const std::vector<int16_t>& samples)
{
    int peak = 0;
    for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

} // namespace

TEST(Midi, RecordingAndSilentOutputsTakeEveryMessage)
{
    platform::RecordingMidiOut rec;
    platform::MidiOut& out = rec;
    for (uint32_t m : {0x7DC0u, 0x7EC1u, 0x0007B1u, 0x3F4691u}) out.ShortMessage(m);
    EXPECT_EQ(rec.messages, (std::vector<uint32_t>{0x7DC0u, 0x7EC1u, 0x0007B1u, 0x3F4691u}));
    platform::SilentMidiOut silent;
    silent.ShortMessage(0x7F4090u); // nothing to observe, nothing to break
}

TEST(Midi, SynthPlaysNotesAndStopsThem)
{
    std::unique_ptr<SynthMidiOut> synth = SynthMidiOut::OpenOffline();
    ASSERT_NE(synth, nullptr) << "the General MIDI sound font is installed by ./run deps";
    std::vector<int16_t> pcm;
    ASSERT_TRUE(synth->Render(4410, pcm));
    EXPECT_LT(Peak(pcm), 50); // silence, give or take the dither
    EXPECT_EQ(pcm.size(), 8820u);

    synth->ShortMessage(0x00C0u);   // programme 0 on channel 1
    synth->ShortMessage(0x7F4890u); // note 72, velocity 127
    ASSERT_TRUE(synth->Render(4410, pcm));
    EXPECT_GT(Peak(pcm), 500);

    synth->ShortMessage(0x004890u); // velocity 0 ends the note
    ASSERT_TRUE(synth->Render(44100, pcm)); // the release dies away
    ASSERT_TRUE(synth->Render(4410, pcm));
    EXPECT_LT(Peak(pcm), 50);

    // Running status: a data byte first repeats note-on on channel 1.
    synth->ShortMessage(0x7F4890u);
    synth->ShortMessage(0x7F4Cu);
    ASSERT_TRUE(synth->Render(2205, pcm));
    EXPECT_GT(Peak(pcm), 500);

    // The drum channel sounds without a programme change.
    std::unique_ptr<SynthMidiOut> drums = SynthMidiOut::OpenOffline();
    ASSERT_NE(drums, nullptr);
    drums->ShortMessage(0x7F2399u); // kick
    ASSERT_TRUE(drums->Render(4410, pcm));
    EXPECT_GT(Peak(pcm), 500);
}

TEST(Midi, NoSoundFontMeansNoSynth)
{
    TempFolder dir;
    EXPECT_EQ(SynthMidiOut::OpenOffline(dir / "missing.sf2"), nullptr);
    std::ofstream(dir / "bad.sf2") << "RIFF but not a sound font";
    EXPECT_EQ(SynthMidiOut::OpenOffline(dir / "bad.sf2"), nullptr);
    EXPECT_EQ(SynthMidiOut::Open(dir / "missing.sf2"), nullptr);
}
