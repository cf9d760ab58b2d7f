/*
 * Finds files on a case-sensitive disk from names written with either separator and in any case.
 * MatchEntry settles one name within one folder; ResolvePath applies it to each part of a path in
 * turn, and Search applies it to a whole tree. FindFileRecursive resolves the starting folder
 * first and then hands over to Search. File system errors go into an error_code and count as no
 * match.
 */
#include "platform/file_search.h"

#include <algorithm>
#include <filesystem>
#include <strings.h>
#include <system_error>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxDepth = 32;

// The entry of dir whose name equals name, exactly or else ignoring case; empty when none.
std::string MatchEntry(const fs::path& dir, const std::string& name)
{
    std::error_code ec;
    if (fs::exists(dir / name, ec)) return name;
    std::vector<std::string> hits;
    for (fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (strcasecmp(entry.c_str(), name.c_str()) == 0) hits.push_back(entry);
    }
    if (hits.empty()) return {};
    // Directory order is unspecified, so the smallest name is taken to keep the answer the same on
    // each run: "README" wins over "readme", as capitals sort first.
    return *std::min_element(hits.begin(), hits.end());
}

bool Search(const fs::path& folder, const std::string& name, int depth, std::string* out)
{
    const std::string hit = MatchEntry(folder, name);
    std::error_code ec;
    // A folder of that name is no hit; the search then goes on below.
    if (!hit.empty() && !fs::is_directory(folder / hit, ec)) {
        *out = (folder / hit).string();
        return true;
    }
    if (depth >= kMaxDepth) return false;
    std::vector<std::string> subs;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        // The link test comes first because is_directory follows links and would accept a linked
        // folder.
        if (it->is_symlink(ec) || !it->is_directory(ec)) continue;
        subs.push_back(it->path().filename().string());
    }
    std::sort(subs.begin(), subs.end());
    for (const std::string& sub : subs)
        if (Search(folder / sub, name, depth + 1, out)) return true;
    return false;
}

} // namespace

std::string NormaliseSeparators(const std::string& path)
{
    std::string s = path;
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

std::string ResolvePath(const std::string& path)
{
    const std::string p = NormaliseSeparators(path);
    if (p.empty()) return {};
    std::error_code ec;
    if (fs::exists(p, ec)) return p;
    fs::path built = p[0] == '/' ? fs::path("/") : fs::path();
    size_t start = p[0] == '/' ? 1 : 0;
    // With a trailing '/', start equals the size once more and yields an empty part, which is
    // skipped.
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        const std::string part = p.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Kept as written instead of dropping the last folder, since after a linked folder
            // ".." leads to the parent of the link's target.
            built /= part;
            continue;
        }
        const std::string hit = MatchEntry(built, part);
        if (hit.empty()) return {};
        built /= hit;
    }
    return built.string();
}

bool FindFileRecursive(const std::string& folder, const std::string& name, std::string* out)
{
    out->clear();
    std::string dir = ResolvePath(folder.empty() ? "." : folder);
    if (dir.empty()) return false;
    // A name that holds a '/' can only match exactly here, because the case-blind comparison sees
    // single entry names.
    return Search(fs::path(dir), NormaliseSeparators(name), 0, out);
}

} // namespace platform
