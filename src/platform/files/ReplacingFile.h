#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files/SecureFile.h"

namespace osmi::platform {

// A file written in steps that replaces whatever is at `path` only once it
// is complete: the bytes go to a new temporary file beside `path`, which a
// rename then moves over it. A link at `path` is replaced, never followed,
// and a link planted at a temporary name is never opened. Until commit()
// the old file is untouched; without it the temporary file is removed.
class ReplacingFile {
 public:
  // What the new file's mode, owner and group are.
  enum class Permissions {
    // Those of a plain new file: 0666 less the umask, the process's owner.
    kNewFile,
    // Those of the regular file it replaces, or 0600 and the process's
    // owner when there is none. Set before the first byte is written, and
    // never wider than that on the way: nobody can open the temporary file
    // who could not open the old one.
    kKeepOld,
  };

  explicit ReplacingFile(std::string path, Permissions permissions = Permissions::kNewFile);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Creates the temporary file with its permissions. False, with error()
  // set, when no file can be made there or they cannot be given to it.
  bool open();
  // Empties the file again.
  bool truncate();
  bool write(const uint8_t* data, std::size_t size);
  // Flushes the file to disk and moves it to `path`. False, with error()
  // set, when that fails; the temporary file is then gone.
  bool commit();

  // Why the last step failed, for log lines.
  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& what);
  void discard();

  bool takeOldPermissions();

  std::string path_;
  Permissions permissions_;
  std::string temporary_;
  UniqueFd fd_;
  std::string error_;
};

}  // namespace osmi::platform
