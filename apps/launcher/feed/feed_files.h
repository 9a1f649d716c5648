#pragma once
// Folder listings and file moves by UTF-8 path, shared by the feed and the patcher.
#include <string>
#include <vector>

bool listFiles  (const std::string &folder, std::vector<std::string> &names); // appends the names of entries that are not folders
bool replaceFile(const std::string &from, const std::string &to);              // moves from over to, copying across file systems
