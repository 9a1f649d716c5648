#pragma once
// The patcher's state files.
#include <string>

bool writeFileAtomic(const std::string &path, const std::string &bytes); // through path + ".part"; the old file stays on failure
