#pragma once
// Lines that a peer can cause (a name no factory knows, a broken packet, a connection turned
// away, a refused event) go through one budget for the game on this machine: each source (a
// machine of the game, the strangers at the door) writes at most per_source lines and all
// sources together at most per_game. The line that would pass a share is replaced by one
// saying that further lines are dropped, and a line longer than max_line_bytes is cut, so a
// peer can never fill this machine's output. Any thread may write.

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

// The line of a packet that does not hold to the wire format.
inline const std::string broken_packet_line = "read_packet: broken packet";
// The source name of a machine of the game (its client id; the host's range for the host).
std::string machine_source(unsigned machine);

class PeerLines {
public:
    using Sink = std::function<void(const std::string& line)>;

    static constexpr std::size_t default_per_source = 100;
    static constexpr std::size_t default_per_game = 1000;
    static constexpr std::size_t max_line_bytes = 240;

    // Lines go to the sink without their line end; to standard output, flushed, when empty.
    // Every source has a share of at least one line.
    explicit PeerLines(std::size_t per_source = default_per_source, std::size_t per_game = default_per_game,
                       Sink sink = {});

    // Writes the line unless its source or the game has spent its share; true when written.
    bool say(const std::string& source, const std::string& line);
    // The same with a printf format.
    [[gnu::format(printf, 3, 4)]] bool sayf(const std::string& source, const char* format, ...);

    // Lines written, the ones saying further lines are dropped among them, and lines dropped.
    std::size_t written() const;
    std::size_t dropped() const;

private:
    void write(const std::string& line);

    const std::size_t per_source_;
    const std::size_t per_game_;
    Sink sink_;
    mutable std::mutex mutex_;
    // A source enters with its first line, so this holds at most per_game entries.
    std::map<std::string, std::size_t> offered_;
    std::size_t game_lines_ = 0; // lines of the game's share written
    std::size_t written_ = 0;
    std::size_t dropped_ = 0;
    bool game_spent_said_ = false;
};
