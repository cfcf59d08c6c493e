#pragma once

#include <string>
#include <vector>

namespace osmi::testing {

// One entry of a zip archive that a test makes.
struct ZipItem {
  std::string name;
  // A link's target when link is set, else the file's bytes; a name ending
  // in "/" is a folder.
  std::string text;
  bool link = false;
};

ZipItem zipFile(std::string name, std::string bytes = "data");
ZipItem zipFolder(std::string name);
ZipItem zipLink(std::string name, std::string target);

// Writes a zip archive of the items, in their order, at path (a host path);
// names are stored as given.
void writeZipArchive(const std::string& path, const std::vector<ZipItem>& items);

}  // namespace osmi::testing
