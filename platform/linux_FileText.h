#pragma once
// Whole small files of /proc and /sys, read in one go.
#include <string>

// 0 with text filled, or the errno value of the failure (text then empty).
int ReadWholeFile(const std::string& path, std::string& text);
