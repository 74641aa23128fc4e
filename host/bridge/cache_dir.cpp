/*
 * Answers the folder's path, creating it if missing, or "ERROR" if that fails.
 */
#include "cache_dir.h"

#include <filesystem>

std::string cacheDirIn(const std::string& temporaryFolder) {
    namespace fs = std::filesystem;
    const fs::path path = fs::path(temporaryFolder) / "Tovren";
    std::error_code ec;
    fs::file_status status = fs::symlink_status(path, ec);
    if (!ec && fs::exists(status))
        return path.string();
    // A missing folder may set ec too; it goes on to creation.
    if (ec && status.type() != fs::file_type::not_found)
        return "ERROR";
    if (!fs::create_directory(path, ec) || ec)
        return "ERROR";
    return path.string();
}
