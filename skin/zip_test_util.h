#pragma once
// Writes small ZIP archives for tests of package extraction and import.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <string>
#include <vector>

namespace zip_test {

struct Member {
  std::string name;  // ending in '/': a folder entry
  std::string data;
  bool symlink = false;  // stored as a Unix link whose target is `data`
};

// Call through ASSERT_NO_FATAL_FAILURE: a failure ends the calling test.
inline void WriteZip(const std::string& path, const std::vector<Member>& members) {
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(za, nullptr);
  for (const Member& m : members) {
    zip_int64_t index;
    if (!m.name.empty() && m.name.back() == '/') {
      index = zip_dir_add(za, m.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* source = zip_source_buffer(za, m.data.data(), m.data.size(), 0);
      ASSERT_NE(source, nullptr);
      index = zip_file_add(za, m.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    ASSERT_GE(index, 0) << m.name << ": " << zip_strerror(za);
    if (m.symlink) {
      ASSERT_EQ(zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                 static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16),
                0);
    }
  }
  ASSERT_EQ(zip_close(za), 0);
}

}  // namespace zip_test
