/*
 * Builds a ZIP archive entirely in memory with libzip. A growable buffer source is opened as an
 * archive, and each member is added in the given order: folders as directory entries, files
 * deflated at level 9. Every entry gets the same fixed DOS stamp, and after zip_close the finished
 * bytes are read back out of the buffer. Fail is the single error path: it fills the message,
 * discards the archive and frees the buffer source. An extra reference keeps the buffer alive
 * through zip_close, so BuildZip frees it itself once ReadWholeSource has copied it out.
 */
#include "assets/zip_writer.h"

#include <zip.h>

#include <cstdio>

namespace {

// 2024-01-01 00:00:00 in MS-DOS form; set directly so the local time zone
// cannot change the stored stamp.
constexpr zip_uint16_t kDosTime = 0;
// Bits 9 and up count years from 1980, bits 5 to 8 hold the month and bits 0 to 4 the day; a zero
// time word is midnight.
constexpr zip_uint16_t kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;

// Returns -1 so callers can return its result directly. zip_strerror is read before zip_discard
// ends the archive. Archive or source may be null when the failure came before they existed.
int Fail(zip_t* archive, zip_source_t* source, std::string* error, const char* what) {
  if (error != nullptr) {
    *error = what;
    if (archive != nullptr) *error += std::string(": ") + zip_strerror(archive);
  }
  if (archive != nullptr) zip_discard(archive);
  if (source != nullptr) zip_source_free(source);
  return -1;
}

// Copies the whole source into *out: it seeks to the end for the size, then back to the start for
// a single read. Returns -1 when the source does not open, the size is unknown or the read comes
// up short. A zero size skips the read and leaves an empty vector.
int ReadWholeSource(zip_source_t* source, std::vector<uint8_t>* out) {
  if (zip_source_open(source) < 0) return -1;
  zip_source_seek(source, 0, SEEK_END);
  zip_int64_t size = zip_source_tell(source);
  zip_source_seek(source, 0, SEEK_SET);
  if (size < 0) {
    zip_source_close(source);
    return -1;
  }
  out->resize(static_cast<size_t>(size));
  zip_int64_t got = size == 0 ? 0 : zip_source_read(source, out->data(), static_cast<zip_uint64_t>(size));
  zip_source_close(source);
  return got == size ? 0 : -1;
}

}  // namespace

int BuildZip(const std::vector<ZipMember>& members, std::vector<uint8_t>* archive,
             std::string* error) {
  zip_error_t zipError;
  zip_error_init(&zipError);
  // An empty, growable memory source; libzip writes the finished archive into it at zip_close.
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &zipError);
  if (buffer == nullptr) return Fail(nullptr, nullptr, error, "cannot create a memory buffer");
  zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &zipError);
  // When opening fails the archive never took the buffer, so only the buffer is freed.
  if (zip == nullptr) return Fail(nullptr, buffer, error, "cannot open a memory archive");
  // The buffer must outlive zip_close, which would otherwise free it.
  zip_source_keep(buffer);

  for (const ZipMember& member : members) {
    zip_int64_t index;
    // An empty name counts as a file, not a folder.
    bool folder = !member.name.empty() && member.name.back() == '/';
    if (folder) {
      // The trailing slash is cut before zip_dir_add, e.g. "docs/" is passed as "docs".
      std::string name = member.name.substr(0, member.name.size() - 1);
      index = zip_dir_add(zip, name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The member's bytes are only wrapped here and are read at zip_close, so the members must
      // stay alive and unchanged until BuildZip returns.
      zip_source_t* data = zip_source_buffer(zip, member.data.data(), member.data.size(), 0);
      if (data == nullptr) return Fail(zip, buffer, error, "cannot wrap a member");
      index = zip_file_add(zip, member.name.c_str(), data, ZIP_FL_ENC_UTF_8);
      if (index < 0) {
        // A source that zip_file_add did not accept still belongs to the caller and must be freed
        // here.
        zip_source_free(data);
        return Fail(zip, buffer, error, "cannot add a member");
      }
      zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    }
    // Only zip_dir_add can reach this with a negative index, since a failed file add has already
    // returned.
    if (index < 0) return Fail(zip, buffer, error, "cannot add a folder");
    // Giving every entry the same stamp makes the bytes independent of when the archive is built.
    zip_file_set_dostime(zip, static_cast<zip_uint64_t>(index), kDosTime, kDosDate, 0);
  }
  // After a failed close the archive is still open, so Fail discards it.
  if (zip_close(zip) < 0) return Fail(zip, buffer, error, "cannot finish the archive");
  int result = ReadWholeSource(buffer, archive);
  // Drops the reference taken by zip_source_keep, releasing the archive bytes that were copied
  // out.
  zip_source_free(buffer);
  if (result < 0 && error != nullptr) *error = "cannot read the finished archive";
  return result;
}
