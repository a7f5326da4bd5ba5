// The netgroup file: "group member...", where a member is a triple
// "(host,user,domain)" or the name of another group, and a line ending in a
// backslash continues on the next.
//
// A listing expands the whole group at once, reading the file only as far
// as the groups it needs; the lines read on the way are kept until the next
// expansion, so each line is read once per expansion.

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nsw/platform/internal/file_reader.h>
#include <nsw/platform/syspath.h>
#include <nsw/support/internal/ascii.h>
#include <nsw/switch/files/detail/db_fields.h>
#include <nsw/switch/files/detail/db_lines.h>
#include <nsw/switch/files/detail/irs_lcl.h>
#include <nsw/switch/internal/new_irs_object.h>

namespace nsw {
namespace {

// Deeper nesting fails the expansion (it is a mistake in the file, and
// the expansion recurses once per level).
constexpr int kMaxNesting = 1000;

constexpr bool is_separator(char c) { return is_blank(c) || c == ','; }

// Absent fields match anything.
struct triple {
  std::optional<std::string> host;
  std::optional<std::string> user;
  std::optional<std::string> domain;
};

// A group's line and where its expansion stands in the current one.
struct group_line {
  std::string members;
  std::size_t line = 0;    // its number in the file
  bool expanding = false;  // met again now: a cycle
  bool expanded = false;   // met again now: already listed
};

// One field of a triple: leading blanks dropped and cut at the first blank
// after them; empty means absent.
std::optional<std::string> triple_field(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && is_blank(text[start])) {
    ++start;
  }
  std::size_t end = start;
  while (end < text.size() && !is_blank(text[end])) {
    ++end;
  }
  if (end == start) {
    return std::nullopt;
  }
  return std::string(text.substr(start, end - start));
}

// The text between "(" and ")": exactly two commas.
bool parse_triple(std::string_view inner, triple& out) {
  const std::size_t first = inner.find(',');
  const std::size_t second =
      first == std::string_view::npos ? first : inner.find(',', first + 1);
  if (second == std::string_view::npos ||
      inner.find(',', second + 1) != std::string_view::npos) {
    return false;
  }
  out.host = triple_field(inner.substr(0, first));
  out.user = triple_field(inner.substr(first + 1, second - first - 1));
  out.domain = triple_field(inner.substr(second + 1));
  return true;
}

bool field_matches(const char* wanted,
                   const std::optional<std::string>& field) {
  return wanted == nullptr || !field || *field == wanted;
}

const char* field_text(const std::optional<std::string>& field) {
  return field ? field->c_str() : nullptr;
}

class lcl_ng final : public irs_ng {
 public:
  lcl_ng() noexcept = default;
  // close: the file and every list.
  ~lcl_ng() override = default;

  int next(const char** host, const char** user,
           const char** domain) noexcept override;
  int test(const char* group, const char* host, const char* user,
           const char* domain) noexcept override;
  void rewind(const char* group) noexcept override;
  // The map outlives the switch's netgroup map, which endnetgrent closes
  // (minimizing its sources): the listing ends here too, so the next
  // getnetgrent finds nothing until a new setnetgrent.
  void minimize() noexcept override {
    file_.close();
    empty_lists();
  }

  // Reads the whole file at `path`, then expands every group it defines,
  // noting what is passed over and each group left without members. False
  // with errno when the file cannot be opened.
  bool check(const char* path, config_notes& notes);

 private:
  void empty_lists() noexcept;
  void expand_from_file(const char* group);
  bool read_group_line(std::string& name, std::string& members,
                       std::size_t& line);
  void note_skipped_line() const;
  void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  std::vector<std::string> read_all_groups();
  bool line_continues() const;
  void skip_continuations();
  bool join_continuations(std::string& members);
  group_line* find_group(const std::string& name);
  bool expand(const std::string& name, int depth);
  bool expand_members(std::string_view group, std::string_view members,
                      int depth);

  db_file file_;
  std::string line_;
  // Lines read during the current expansion; a group named on two lines
  // is the first one.
  std::unordered_map<std::string, group_line> cache_;
  // Triples in the order the expansion met them, listed from the last.
  std::vector<triple> members_;
  std::size_t unlisted_ = 0;  // members_[0, unlisted_) are still to come
  std::string last_group_;
  // Only while a check runs: where lines are noted, and why the current
  // expansion failed.
  config_notes* notes_ = nullptr;
  std::string failure_;
};

void lcl_ng::empty_lists() noexcept {
  cache_.clear();
  members_.clear();
  last_group_.clear();
  unlisted_ = 0;
}

// Whether the line just read ends in a backslash. A line cut at the cap
// is judged by the end of its discarded tail, so its continuations are
// never taken for lines of their own.
bool lcl_ng::line_continues() const {
  if (file_.line_was_cut()) {
    return file_.cut_line_end() == '\\';
  }
  return !line_.empty() && line_.back() == '\\';
}

// Reads past the continuations of a line that is dropped.
void lcl_ng::skip_continuations() {
  while (line_continues() && file_.read_line(line_)) {
  }
}

// A member part ending in a backslash goes on with the whole next line.
// False when the joined text passes the line cap; the continuations are
// read all the same, so none of them is taken for a line of its own.
bool lcl_ng::join_continuations(std::string& members) {
  bool fits = true;
  bool continued = line_continues();
  while (continued) {
    if (fits) {
      members.pop_back();
    }
    if (!file_.read_line(line_)) {
      break;  // a backslash on the last line continues nothing
    }
    continued = line_continues();
    if (fits && members.size() + line_.size() < db_file::max_line) {
      members += line_;
    } else {
      fits = false;
      members.clear();
    }
  }
  return fits;
}

// Why a line that is neither empty nor a comment names no group.
void lcl_ng::note_skipped_line() const {
  const std::size_t start = line_.find_first_not_of(" \t");
  if (notes_ == nullptr || start == std::string::npos) {
    return;
  }
  const std::size_t length =
      std::min<std::size_t>(line_.find_first_of(" \t", start) - start, 64);
  notes_->add("no members after the group \"%.*s\": the line is ignored",
              static_cast<int>(length), line_.c_str() + start);
}

// The next line that names a group, with its member part and its number
// in the file. A line (or a line joined with its continuations) longer
// than the cap is dropped whole, so its group stays undefined rather than
// losing members.
bool lcl_ng::read_group_line(std::string& name, std::string& members,
                             std::size_t& line) {
  while (file_.read_line(line_)) {
    line = file_.line_number();
    if (notes_ != nullptr) {
      notes_->at_line(line);
    }
    if (line_.empty() || line_[0] == '#') {
      continue;
    }
    if (line_.size() >= db_file::max_line) {
      note(notes_, "longer than %zu characters: the line is ignored",
           db_file::max_line - 1);
      skip_continuations();
      continue;
    }
    const std::size_t start = line_.find_first_not_of(" \t");
    const std::size_t end =
        start == std::string::npos ? start : line_.find_first_of(" \t", start);
    if (end == std::string::npos ||
        line_.find_first_not_of(" \t", end) == std::string::npos) {
      note_skipped_line();  // no group name, or nothing after it
      continue;
    }
    name.assign(line_, start, end - start);
    members.assign(line_, end);
    if (join_continuations(members)) {
      return true;
    }
    if (notes_ != nullptr) {
      notes_->at_line(line);
      notes_->add(
          "longer than %zu characters with its continuations: the "
          "line is ignored",
          db_file::max_line - 1);
    }
  }
  return false;
}

// The cached line of `name`, reading further lines of the file (and
// caching each) until it comes; null when the file does not define it.
group_line* lcl_ng::find_group(const std::string& name) {
  if (auto found = cache_.find(name); found != cache_.end()) {
    return &found->second;
  }
  std::string line_name;
  std::string members;
  std::size_t line = 0;
  while (read_group_line(line_name, members, line)) {
    auto [entry, added] = cache_.try_emplace(line_name);
    if (added) {
      entry->second.members = std::move(members);
      entry->second.line = line;
    }
    if (line_name == name) {
      return &entry->second;
    }
  }
  return nullptr;
}

// A group met again once its expansion is done adds nothing more (its
// members are listed already); met again while it is still being expanded
// it is a cycle and fails the expansion.
bool lcl_ng::expand(const std::string& name, int depth) {
  if (depth > kMaxNesting) {
    fail("its groups nest more than %d deep", kMaxNesting);
    return false;
  }
  group_line* line = find_group(name);
  if (line == nullptr) {
    fail("it includes \"%.64s\", which no line defines", name.c_str());
    return false;
  }
  if (line->expanding) {
    fail("\"%.64s\" includes itself", name.c_str());
    return false;
  }
  if (line->expanded) {
    return true;
  }
  line->expanding = true;
  const bool expanded = expand_members(name, line->members, depth);
  line->expanding = false;
  line->expanded = true;
  return expanded;
}

// Items are separated by runs of blanks, tabs and commas: a triple from
// "(" to the next ")", or the name of a group to include.
bool lcl_ng::expand_members(std::string_view group, std::string_view members,
                            int depth) {
  std::size_t at = 0;
  for (;;) {
    while (at < members.size() && is_separator(members[at])) {
      ++at;
    }
    if (at == members.size()) {
      return true;
    }
    if (members[at] == '(') {
      const std::size_t close = members.find(')', at);
      triple member;
      if (close == std::string_view::npos ||
          !parse_triple(members.substr(at + 1, close - at - 1), member)) {
        const std::string_view item = members.substr(at, close - at + 1);
        fail(
            "\"%.*s\" in the group \"%.*s\" is not a (host,user,domain) "
            "triple",
            static_cast<int>(std::min<std::size_t>(item.size(), 64)),
            item.data(),
            static_cast<int>(std::min<std::size_t>(group.size(), 64)),
            group.data());
        return false;
      }
      members_.push_back(std::move(member));
      at = close + 1;
      continue;
    }
    std::size_t end = at;
    while (end < members.size() && !is_separator(members[end])) {
      ++end;
    }
    if (!expand(std::string(members.substr(at, end - at)), depth + 1)) {
      return false;
    }
    at = end;
  }
}

// Keeps the first reason an expansion fails for, while a check runs.
void lcl_ng::fail(const char* format, ...) {
  if (notes_ == nullptr || !failure_.empty()) {
    return;
  }
  char text[config_notes::max_text];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  failure_ = text;
}

// Every group line of the file into the cache; the names in file order,
// each once (a later line of the same name is noted: it never counts).
std::vector<std::string> lcl_ng::read_all_groups() {
  std::vector<std::string> names;
  std::string name;
  std::string members;
  std::size_t line = 0;
  while (read_group_line(name, members, line)) {
    auto [entry, added] = cache_.try_emplace(name);
    if (!added) {
      notes_->add(
          "the group \"%.64s\" is defined again: only line %zu "
          "counts",
          name.c_str(), entry->second.line);
      continue;
    }
    entry->second.members = std::move(members);
    entry->second.line = line;
    names.push_back(name);
  }
  return names;
}

bool lcl_ng::check(const char* path, config_notes& notes) {
  if (!file_.open(path)) {
    return false;
  }
  notes_ = &notes;
  const std::vector<std::string> names = read_all_groups();
  file_.close();
  for (const std::string& name : names) {
    for (auto& [_, line] : cache_) {
      line.expanding = line.expanded = false;
    }
    members_.clear();
    failure_.clear();
    if (!expand(name, 1)) {
      notes.at_line(cache_[name].line);
      notes.add("the group \"%.64s\" has no members: %s", name.c_str(),
                failure_.c_str());
    }
  }
  notes_ = nullptr;
  empty_lists();
  return true;
}

void lcl_ng::expand_from_file(const char* group) {
  if (!file_.open(getos2path("ETC", "netgroup"))) {
    return;
  }
  if (!expand(group, 1)) {
    empty_lists();
  }
  file_.close();
  cache_.clear();
  last_group_ = group;
}

void lcl_ng::rewind(const char* group) noexcept {
  empty_lists();
  if (group == nullptr) {
    return;
  }
  try {
    expand_from_file(group);
  } catch (...) {  // only allocations throw here
    file_.close();
    empty_lists();
    errno = ENOMEM;
  }
  unlisted_ = members_.size();
}

int lcl_ng::next(const char** host, const char** user,
                 const char** domain) noexcept {
  if (unlisted_ == 0) {
    return 0;
  }
  const triple& member = members_[--unlisted_];
  *host = field_text(member.host);
  *user = field_text(member.user);
  *domain = field_text(member.domain);
  return 1;
}

int lcl_ng::test(const char* group, const char* host, const char* user,
                 const char* domain) noexcept {
  rewind(group);
  bool found = false;
  for (const triple& member : members_) {
    if (field_matches(host, member.host) && field_matches(user, member.user) &&
        field_matches(domain, member.domain)) {
      found = true;
      break;
    }
  }
  empty_lists();
  return found ? 1 : 0;
}

}  // namespace

bool detail::check_netgroup_file(const char* path,
                                 config_notes& notes) noexcept {
  try {
    lcl_ng map;
    return map.check(path, notes);
  } catch (...) {  // only allocations throw here
    errno = ENOMEM;
    return false;
  }
}

std::unique_ptr<irs_ng> irs_lcl_ng(irs_acc& acc) noexcept {
  static_cast<void>(acc);
  return detail::new_irs_object<irs_ng, lcl_ng>();
}

}  // namespace nsw
