#include "support/ZipArchive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace osmi::testing {

ZipItem zipFile(std::string name, std::string bytes) { return {std::move(name), std::move(bytes)}; }
ZipItem zipFolder(std::string name) { return {std::move(name), ""}; }
ZipItem zipLink(std::string name, std::string target) {
  return {std::move(name), std::move(target), true};
}

void writeZipArchive(const std::string& path, const std::vector<ZipItem>& items) {
  const std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(), archive_write_free);
  ASSERT_EQ(archive_write_set_format_zip(writer.get()), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(writer.get(), path.c_str()), ARCHIVE_OK) << path;
  for (const ZipItem& item : items) {
    const std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                         archive_entry_free);
    archive_entry_copy_pathname(entry.get(), item.name.c_str());
    if (item.link) {
      archive_entry_set_filetype(entry.get(), AE_IFLNK);
      archive_entry_set_perm(entry.get(), 0755);
      archive_entry_copy_symlink(entry.get(), item.text.c_str());
    } else if (!item.name.empty() && item.name.back() == '/') {
      archive_entry_set_filetype(entry.get(), AE_IFDIR);
      archive_entry_set_perm(entry.get(), 0755);
    } else {
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_perm(entry.get(), 0644);
      archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.text.size()));
    }
    ASSERT_EQ(archive_write_header(writer.get(), entry.get()), ARCHIVE_OK)
        << archive_error_string(writer.get());
    if (!item.link && !item.text.empty()) {
      ASSERT_EQ(archive_write_data(writer.get(), item.text.data(), item.text.size()),
                static_cast<la_ssize_t>(item.text.size()));
    }
  }
  ASSERT_EQ(archive_write_close(writer.get()), ARCHIVE_OK);
}

}  // namespace osmi::testing
