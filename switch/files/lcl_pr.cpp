// The protocols file ("protocol"): "name number alias...".

#include <string>

#include <nsw/platform/internal/file_reader.h>
#include <nsw/switch/files/detail/db_fields.h>
#include <nsw/switch/files/detail/irs_lcl.h>
#include <nsw/switch/internal/new_irs_object.h>

namespace nsw {
namespace {

using db_detail::alias_array;

class lcl_pr final : public irs_pr {
 public:
  lcl_pr() noexcept = default;
  // close: the file and the line buffer.
  ~lcl_pr() override = default;

  protoent* byname(const char* name) noexcept override;
  protoent* bynumber(int number) noexcept override;
  protoent* next() noexcept override;
  void rewind() noexcept override {
    db_detail::rewind_or_open(file_, "protocol");
  }
  void minimize() noexcept override { file_.close(); }

 private:
  protoent* read_entry() noexcept;
  bool parse_line() noexcept;

  db_file file_;
  std::string line_;  // the entry's texts point into it
  protoent entry_{};
  alias_array aliases_ = {};
};

// A number field that is not a number gives 0, as atoi reads it; the line
// is kept.
bool lcl_pr::parse_line() noexcept {
  db_detail::name_value_fields fields;
  if (!db_detail::split_name_value(line_.data(), fields)) {
    return false;
  }
  hosts_detail::split_aliases(fields.rest, aliases_);
  entry_.p_name = fields.name;
  entry_.p_aliases = aliases_;
  entry_.p_proto = db_detail::saturating_atoi(fields.value);
  return true;
}

protoent* lcl_pr::read_entry() noexcept {
  while (file_.read_line(line_)) {
    if (parse_line()) {
      return &entry_;
    }
  }
  return nullptr;
}

protoent* lcl_pr::next() noexcept {
  if (!file_.is_open()) {
    rewind();
  }
  return read_entry();
}

// A line can hold the name only if its text does: the others are passed
// over without being split.
protoent* lcl_pr::byname(const char* name) noexcept {
  rewind();
  while (file_.read_line(line_)) {
    if (line_.find(name) != std::string::npos && parse_line() &&
        db_detail::names_contain(entry_.p_name, entry_.p_aliases, name)) {
      return &entry_;
    }
  }
  return nullptr;
}

protoent* lcl_pr::bynumber(int number) noexcept {
  rewind();
  while (protoent* entry = read_entry()) {
    if (entry->p_proto == number) {
      return entry;
    }
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<irs_pr> irs_lcl_pr(irs_acc& acc) noexcept {
  static_cast<void>(acc);
  return detail::new_irs_object<irs_pr, lcl_pr>();
}

}  // namespace nsw
