// The private data of the services-file map and its line parser, which
// the other readers of a services file share.
#pragma once

#include <netdb.h>

#include <cstddef>

#include <nsw/platform/internal/file_reader.h>
#include <nsw/switch/files/detail/db_fields.h>

namespace nsw {

struct lcl_sv_private {
  // A longer line is read by its first 5119 characters; the rest of it is
  // discarded.
  static constexpr std::size_t kLineSize = 5120;

  db_file file;
  char line[kLineSize] = {};
  servent entry{};  // points into `line`
  detail::alias_array aliases = {};
};

// The next entry of `sv.file` from its current position, or null at the end
// of the file (or when it is not open). Lines that are not
// "name port/protocol alias..." (or "port,protocol") are skipped; the port
// is the number's low 16 bits, in network byte order. The entry lives in
// `sv` until the next call. With notes, every line that is skipped (a
// comment or blank line aside), cut or read otherwise than written is
// noted.
servent* irs_lclsv_fnxt(lcl_sv_private& sv,
                        config_notes* notes = nullptr) noexcept;

}  // namespace nsw
