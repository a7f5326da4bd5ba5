#include <nsw/switch/dns/hesiod.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include <nsw/dnswire/internal/answer_records.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/dnswire/ns_parse.h>
#include <nsw/platform/internal/file_reader.h>
#include <nsw/platform/syspath.h>
#include <nsw/resolver/resolv.h>
#include <nsw/support/internal/ascii.h>
#include <nsw/support/internal/failure.h>
#include <nsw/switch/dns/internal/hesiod_check.h>
#include <nsw/switch/internal/res_holder.h>

#ifndef NSW_HESIOD_DEFAULT_RHS
#define NSW_HESIOD_DEFAULT_RHS ""
#endif

namespace nsw {

namespace {

constexpr const char* kDefaultLhs = ".ns";
constexpr const char* kDefaultRhs = NSW_HESIOD_DEFAULT_RHS;
constexpr std::size_t kConfLineMax = 1031;
constexpr std::size_t kMessageSize = 1024;

using c_text = std::unique_ptr<char, c_free>;

c_text copy_text(std::string_view text) {
  c_text copy(static_cast<char*>(std::malloc(text.size() + 1)));
  if (copy) {
    std::memcpy(copy.get(), text.data(), text.size());
    copy.get()[text.size()] = '\0';
  }
  return copy;
}

}  // namespace

struct hesiod_context {
  c_text lhs;
  c_text rhs;  // never null once the context is handed out
  res_holder resolver;
};

namespace {

// Applies one line of "hesiod.conf": "key", a run of blanks and "=", then
// the value up to a space, CR or LF. False when a value cannot be stored.
// With notes, an unknown key and text after the value are noted.
bool apply_conf_line(hesiod_context& context, std::string_view line,
                     config_notes* notes) {
  if (line.empty() || line[0] == '#' || line[0] == '\n' || line[0] == '\r') {
    return true;
  }
  std::size_t at = 0;
  while (at < line.size() && is_blank(line[at])) {
    ++at;
  }
  std::size_t key_start = at;
  while (at < line.size() && !is_blank(line[at]) && line[at] != '=') {
    ++at;
  }
  std::string_view key = line.substr(key_start, at - key_start);
  while (at < line.size() && (is_blank(line[at]) || line[at] == '=')) {
    ++at;
  }
  std::size_t value_end = line.find_first_of(" \r\n", at);
  std::string_view value =
      line.substr(at, std::min(value_end, line.size()) - at);
  c_text* side = key == "lhs"   ? &context.lhs
                 : key == "rhs" ? &context.rhs
                                : nullptr;
  if (side == nullptr) {
    if (at < line.size() || !key.empty()) {
      note(notes, "unknown key \"%.*s\": the line is ignored",
           static_cast<int>(std::min<std::size_t>(key.size(), 64)), key.data());
    }
    return true;
  }
  if (value_end < line.size() &&
      line.find_first_not_of(" \t\r\n", value_end) != std::string_view::npos) {
    note(notes, "text after the value is ignored");
  }
  *side = copy_text(value);
  return *side != nullptr;
}

// Reads "hesiod.conf"; false when it cannot be opened or a value cannot be
// stored.
bool read_conf(hesiod_context& context) {
  db_file file;
  if (!file.open(getos2path("ETC", "hesiod.conf"))) {
    return false;
  }
  char line[kConfLineMax + 1];
  while (file.read_line(line, sizeof line)) {
    if (!apply_conf_line(context, line, nullptr)) {
      return false;
    }
  }
  return true;
}

bool use_defaults(hesiod_context& context) {
  context.lhs = copy_text(kDefaultLhs);
  context.rhs.reset();
  if (*kDefaultRhs != '\0') {
    context.rhs = copy_text(kDefaultRhs);
    return context.lhs && context.rhs;
  }
  return context.lhs != nullptr;
}

// HES_DOMAIN replaces the right-hand side; a leading dot is added. A
// set-user-ID program ignores it, as it ignores ETC: the invoking user must
// not choose where its lookups go.
bool apply_environment(hesiod_context& context) {
  const char* domain = secure_getenv("HES_DOMAIN");
  if (domain == nullptr) {
    return true;
  }
  std::size_t length = std::strlen(domain);
  bool dotted = domain[0] == '.';
  c_text rhs(static_cast<char*>(std::malloc(length + 2)));
  if (!rhs) {
    return false;
  }
  char* out = rhs.get();
  if (!dotted) {
    *out++ = '.';
  }
  std::memcpy(out, domain, length + 1);
  context.rhs = std::move(rhs);
  return true;
}

// The length of `side` when appended with its separating dot.
std::size_t side_length(const char* side) {
  return side == nullptr ? 0 : std::strlen(side) + (side[0] != '.');
}

char* append_side(char* out, const char* side) {
  if (side == nullptr) {
    return out;
  }
  if (side[0] != '.') {
    *out++ = '.';
  }
  std::size_t length = std::strlen(side);
  std::memcpy(out, side, length);
  return out + length;
}

char* join_dnsform(std::string_view name, const char* type, const char* lhs,
                   const char* rhs) {
  std::size_t type_length = std::strlen(type);
  std::size_t total =
      name.size() + 1 + type_length + side_length(lhs) + side_length(rhs) + 1;
  char* result = static_cast<char*>(std::malloc(total));
  if (result == nullptr) {
    return fail_null(ENOMEM);
  }
  char* out = result;
  std::memcpy(out, name.data(), name.size());
  out += name.size();
  *out++ = '.';
  std::memcpy(out, type, type_length);
  out = append_side(out + type_length, lhs);
  out = append_side(out, rhs);
  *out = '\0';
  return result;
}

// The texts of one answer, freed on every failure path.
class text_list {
 public:
  explicit text_list(std::size_t capacity)
      : list_(static_cast<char**>(std::calloc(capacity + 1, sizeof(char*)))) {}
  ~text_list() {
    if (list_ != nullptr) {
      hesiod_free_list(nullptr, list_);
    }
  }
  text_list(const text_list&) = delete;
  text_list& operator=(const text_list&) = delete;

  bool ok() const { return list_ != nullptr; }
  std::size_t size() const { return count_; }
  void add(char* text) { list_[count_++] = text; }
  char** release() { return std::exchange(list_, nullptr); }

 private:
  char** list_;
  std::size_t count_ = 0;
};

// The character-strings of one TXT record's data, concatenated; null with
// errno when a string runs past the data or the strings do not fill it.
char* concatenate_strings(const unsigned char* data, std::size_t length) {
  c_text text(static_cast<char*>(std::malloc(length + 1)));
  if (!text) {
    return fail_null(ENOMEM);
  }
  char* out = text.get();
  std::size_t at = 0;
  while (at < length) {
    std::size_t piece = data[at++];
    if (piece > length - at) {
      return fail_null(EMSGSIZE);
    }
    std::memcpy(out, data + at, piece);
    out += piece;
    at += piece;
  }
  *out = '\0';
  return text.release();
}

// The TXT texts of class `rr_class` in the answer [msg, msg + length).
// Every announced record must be there: a clipped answer is malformed.
char** parse_txt_answer(const unsigned char* msg, std::size_t length,
                        unsigned rr_class) {
  auto records =
      detail::answer_records::after_questions(detail::wire_bytes(msg, length));
  if (records.failed()) {
    return fail_null(EMSGSIZE);
  }
  text_list texts(dns_header::ancount(msg));
  if (!texts.ok()) {
    return fail_null(ENOMEM);
  }
  detail::answer_record rr;
  while (records.next(rr)) {
    if (rr.rr_class == rr_class && rr.type == ns_t_txt) {
      char* text = concatenate_strings(rr.rdata.data(), rr.rdata.size());
      if (text == nullptr) {
        return nullptr;
      }
      texts.add(text);
    }
  }
  if (!records.complete()) {
    return fail_null(EMSGSIZE);
  }
  if (texts.size() == 0) {
    return fail_null(ENOENT);
  }
  return texts.release();
}

char** fetch_txt_texts(res_state* res, unsigned rr_class, const char* name) {
  unsigned char query[kMessageSize];
  unsigned char answer[kMessageSize];
  int n = res_nmkquery(res, ns_o_query, name, static_cast<int>(rr_class),
                       ns_t_txt, nullptr, 0, nullptr, query, sizeof query);
  if (n < 0) {
    return fail_null(EMSGSIZE);
  }
  n = res_nsend(res, query, n, answer, sizeof answer);
  if (n < 0) {
    return fail_null(ECONNREFUSED);
  }
  if (static_cast<std::size_t>(n) < NS_HFIXEDSZ) {
    return fail_null(EMSGSIZE);
  }
  // A stream answer may be longer than the buffer that holds its start.
  std::size_t length = std::min(static_cast<std::size_t>(n), sizeof answer);
  return parse_txt_answer(answer, length, rr_class);
}

char** resolve_at_depth(hesiod_context* context, const char* name,
                        const char* type, int depth) noexcept;

// The texts of a realm's "rhs-extension" record. Every realm looked up
// costs a query, and a realm may be "name@realm" in turn: past the limit,
// or for a realm no DNS name can hold, there are none and nothing is asked.
char** realm_texts(hesiod_context* context, const char* realm, int depth) {
  if (depth >= hesiod_max_realm_lookups ||
      strnlen(realm, NS_MAXDNAME) >= NS_MAXDNAME) {
    return nullptr;
  }
  return resolve_at_depth(context, realm, "rhs-extension", depth + 1);
}

// The DNS name of `name`, whose realm, when it must be looked up, is asked
// one level deeper: `depth` realm lookups are under way already.
char* dnsform_at_depth(hesiod_context* context, const char* name,
                       const char* type, int depth) noexcept {
  const char* at = std::strchr(name, '@');
  if (at == nullptr) {
    return join_dnsform(name, type, context->lhs.get(), context->rhs.get());
  }
  std::string_view proper(name, static_cast<std::size_t>(at - name));
  const char* realm = at + 1;
  if (std::strchr(realm, '.') != nullptr) {
    return join_dnsform(proper, type, context->lhs.get(), realm);
  }
  char** found = realm_texts(context, realm, depth);
  if (found == nullptr) {
    return fail_null(ENOENT);
  }
  char* result = join_dnsform(proper, type, context->lhs.get(), found[0]);
  const errno_keeper keep;  // join_dnsform's
  hesiod_free_list(context, found);
  return result;
}

char** resolve_at_depth(hesiod_context* context, const char* name,
                        const char* type, int depth) noexcept {
  c_text dnsname(dnsform_at_depth(context, name, type, depth));
  if (!dnsname) {
    return nullptr;
  }
  res_state* res = context->resolver.get_initialised();
  if (res == nullptr) {
    return nullptr;
  }
  char** texts = fetch_txt_texts(res, ns_c_in, dnsname.get());
  if (texts == nullptr && errno == ENOENT) {
    texts = fetch_txt_texts(res, ns_c_hs, dnsname.get());
  }
  return texts;
}

}  // namespace

bool check_hesiod_conf(const char* path, config_notes& notes) noexcept {
  db_file file;
  if (!file.open(path)) {
    return false;
  }
  hesiod_context scratch;
  char line[kConfLineMax + 1];
  while (file.read_line(line, sizeof line)) {
    note_line_read(&notes, file, kConfLineMax);
    if (!apply_conf_line(scratch, line, &notes)) {
      return fail_false(ENOMEM);
    }
  }
  return true;
}

int hesiod_init(hesiod_context** context) noexcept {
  std::unique_ptr<hesiod_context> made(new (std::nothrow) hesiod_context);
  if (!made) {
    return fail_int(ENOMEM);
  }
  if (!read_conf(*made) && !use_defaults(*made)) {
    return fail_int(ENOMEM);
  }
  if (!apply_environment(*made)) {
    return fail_int(ENOMEM);
  }
  if (!made->rhs) {
    return fail_int(ENOEXEC);
  }
  *context = made.release();
  return 0;
}

void hesiod_end(hesiod_context* context) noexcept {
  if (context == nullptr) {
    return;
  }
  const errno_keeper keep;
  if (context->resolver.get() != nullptr) {
    res_nclose(context->resolver.get());
  }
  delete context;
}

char* hesiod_to_dnsform(hesiod_context* context, const char* name,
                        const char* type) noexcept {
  return dnsform_at_depth(context, name, type, 0);
}

char** hesiod_resolve(hesiod_context* context, const char* name,
                      const char* type) noexcept {
  return resolve_at_depth(context, name, type, 0);
}

void hesiod_free_list(hesiod_context*, char** list) noexcept {
  if (list == nullptr) {
    return;
  }
  for (char** text = list; *text != nullptr; ++text) {
    std::free(*text);
  }
  std::free(list);
}

res_state* hesiod_res_get(hesiod_context* context) noexcept {
  return context->resolver.get_or_make();
}

void hesiod_res_set(hesiod_context* context, res_state* state,
                    res_release release) noexcept {
  context->resolver.set(state, release);
}

}  // namespace nsw
