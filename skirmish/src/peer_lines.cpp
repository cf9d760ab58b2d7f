/*
 * Counts each offered line against its source and the game under one mutex, then passes what fits
 * to the sink or standard output. sayf only builds the text and leaves the decision to say. write
 * runs with the mutex held, so a sink must not call back into the same object.
 */
#include "src/peer_lines.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

std::string machine_source(unsigned machine) { return "machine " + std::to_string(machine); }

PeerLines::PeerLines(std::size_t per_source, std::size_t per_game, Sink sink)
    : per_source_(per_source > 0 ? per_source : 1), per_game_(per_game), sink_(std::move(sink))
{
}

bool PeerLines::say(const std::string& source, const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (game_lines_ >= per_game_) {
        ++dropped_;
        if (!game_spent_said_) {
            game_spent_said_ = true;
            write("further lines that peers cause are dropped");
        }
        return false;
    }
    // Refused lines count too, so the notice comes once: with a share of 2, n is 0 and 1 for
    // written lines, 2 for the notice, then silence.
    const std::size_t n = offered_[source]++;
    if (n >= per_source_) {
        ++dropped_;
        // The notice raises written_ but takes nothing from the game's share.
        if (n == per_source_) write(source + ": further lines are dropped");
        return false;
    }
    ++game_lines_;
    if (line.size() <= max_line_bytes)
        write(line);
    else
        write(line.substr(0, max_line_bytes) + "...");
    return true;
}

bool PeerLines::sayf(const std::string& source, const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // The measuring pass uses up args, so the second pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line;
    if (n > 0) {
        std::vector<char> text(std::size_t(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        line.assign(text.data(), std::size_t(n));
    }
    va_end(again);
    return say(source, line);
}

std::size_t PeerLines::written() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

std::size_t PeerLines::dropped() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

void PeerLines::write(const std::string& line)
{
    ++written_;
    if (sink_) {
        sink_(line);
        return;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}
