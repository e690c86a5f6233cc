// Parts of a path, with the platform's separators ('/', and '\\' on Windows).
#pragma once

#include <string>

#ifdef _WIN32
inline constexpr char kPathSeparators[] = "\\/";
#else
inline constexpr char kPathSeparators[] = "/";
#endif

// The last part of a path, after its last separator.
inline std::string FileNamePart(const std::string& path) {
  const size_t separator = path.find_last_of(kPathSeparators);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// A file name without its last extension.
inline std::string WithoutExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// `path` with `tag` inserted before its extension: shot.png, "-12" -> shot-12.png.
inline std::string PathWithTag(const std::string& path, const std::string& tag) {
  const std::string name = FileNamePart(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return path + tag;
  const size_t at = path.size() - name.size() + dot;
  return path.substr(0, at) + tag + path.substr(at);
}
