/*
 * Keeps one line of text behind a mutex; both are function statics, built on first use, so
 * reporting works even during static initialisation.
 */
#include "src/failure_line.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex& failure_mutex()
{
    static std::mutex m;
    return m;
}
std::string& kept()
{
    static std::string line;
    return line;
}
} // namespace

void report_failure(const std::string& line)
{
    std::lock_guard<std::mutex> lock(failure_mutex());
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    // Kept under the same lock as the printing, so the last line printed is the one kept.
    kept() = line;
}

std::string failure_line()
{
    std::lock_guard<std::mutex> lock(failure_mutex());
    return kept();
}

void clear_failure_line()
{
    std::lock_guard<std::mutex> lock(failure_mutex());
    kept().clear();
}
