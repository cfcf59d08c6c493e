#pragma once

// libarchive's listing of a zip archive, to hold the entry check against a
// reader that unpacks for real. Header-only: only the programs that
// compare link libarchive, and the shipped program never does.

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <clocale>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/install/ArchiveEntries.h"
#include "platform/text/VolumeNames.h"

namespace osmi::testing {

struct ListedEntry {
  std::string name;
  char kind = 'f';       // 'f' file, 'd' folder, 'l' link
  std::string text;      // a link's target, a file's first bytes
  bool damaged = false;  // the file's bytes could not be read (a CRC)
};

// The entries libarchive meets reading the bytes in one pass (its
// streaming zip reader, which cannot seek) or from the end (its seekable
// reader, from the central directory); absent with libarchive's error when
// it cannot read them all.
inline std::optional<std::vector<ListedEntry>> libarchiveListing(const std::string& bytes,
                                                                 bool onePass, std::string* error) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  const std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
  struct Source {
    const std::string* bytes;
    bool given = false;
  } source{&bytes};
  int opened = 0;
  if (onePass) {
    archive_read_support_format_zip_streamable(reader.get());
    opened = archive_read_open(
        reader.get(), &source, nullptr,
        [](archive*, void* data, const void** buffer) -> la_ssize_t {
          auto* from = static_cast<Source*>(data);
          if (from->given) {
            return 0;
          }
          from->given = true;
          *buffer = from->bytes->data();
          return static_cast<la_ssize_t>(from->bytes->size());
        },
        nullptr);
  } else {
    archive_read_support_format_zip_seekable(reader.get());
    opened = archive_read_open_memory(reader.get(), bytes.data(), bytes.size());
  }
  if (opened != ARCHIVE_OK) {
    *error = archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "open";
    return std::nullopt;
  }
  std::vector<ListedEntry> listed;
  archive_entry* entry = nullptr;
  for (;;) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) {
      break;
    }
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      *error = archive_error_string(reader.get()) ? archive_error_string(reader.get()) : "header";
      return std::nullopt;
    }
    ListedEntry item;
    const char* name = archive_entry_pathname(entry);
    item.name = name != nullptr ? name : "";
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
      item.kind = 'l';
      const char* target = archive_entry_symlink(entry);
      item.text = target != nullptr ? target : "";
    } else if (type == AE_IFDIR) {
      item.kind = 'd';
    } else {
      char buffer[4096];
      const la_ssize_t read = archive_read_data(reader.get(), buffer, sizeof buffer);
      if (read > 0) {
        item.text.assign(buffer, static_cast<std::size_t>(read));
      }
      item.damaged = read < 0;
    }
    // A damaged file's data (its CRC) is no entry of its own.
    archive_read_data_skip(reader.get());
    listed.push_back(std::move(item));
  }
  return listed;
}

// A name's place as the check keys it.
inline std::vector<std::string> placeKey(const std::string& name) {
  std::vector<std::string> key;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) {
      end = name.size();
    }
    const std::string part = name.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key.push_back(platform::volumeKey(part));
    }
    start = end + 1;
  }
  return key;
}

// Empty when libarchive, reading in one pass and from the end, meets
// exactly the entries the check judged: each name one the check judged (or
// of its place), the same kind, the same link target. A reader that does
// not learn an entry's kind (one pass, where only an extra field gives it)
// writes a link as a file of its target, which is no link.
// With `unreadable`, an archive that libarchive cannot read is no
// difference (the fuzzer's inputs: libarchive checks more than names).
inline std::string differenceFromLibarchive(const std::string& bytes,
                                            const std::vector<platform::JudgedEntry>& judged,
                                            bool unreadable = false) {
  using Kind = platform::JudgedEntry::Kind;
  for (const bool onePass : {true, false}) {
    const std::string reader = onePass ? "libarchive in one pass: " : "libarchive from the end: ";
    std::string error;
    const auto listed = libarchiveListing(bytes, onePass, &error);
    if (!listed && unreadable) {
      continue;
    }
    if (!listed) {
      return reader + "cannot read it: " + error;
    }
    if (listed->size() != judged.size()) {
      return reader + std::to_string(listed->size()) + " entries, judged " +
             std::to_string(judged.size());
    }
    std::vector<bool> used(judged.size(), false);
    for (const ListedEntry& item : *listed) {
      bool found = false;
      for (std::size_t i = 0; i < judged.size() && !found; ++i) {
        const auto& entry = judged[i];
        const bool named =
            std::find(entry.names.begin(), entry.names.end(), item.name) != entry.names.end() ||
            placeKey(item.name) == entry.key;
        const bool kind = (entry.kind == Kind::kLink &&
                           ((item.kind == 'l' && item.text == entry.target) ||
                            (item.kind == 'f' && (item.text == entry.target || item.damaged)))) ||
                          (entry.kind == Kind::kFolder && item.kind == 'd') ||
                          (entry.kind == Kind::kFile && item.kind == 'f');
        if (!used[i] && named && kind) {
          used[i] = found = true;
        }
      }
      if (!found) {
        return reader + "an entry the check did not judge: " + item.name + " (" + item.kind +
               (item.kind == 'l' ? " -> " + item.text : "") + ")";
      }
    }
  }
  return "";
}

}  // namespace osmi::testing
