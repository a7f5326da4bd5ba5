// The DNS source's protocol and service maps, answered through Hesiod
// (types "protocol", "protonum", "service" and "port").
//
// A Hesiod text is one line of the classic database file: "tcp 6 TCP" or
// "smtp tcp 25 mail". A run of white space is one separator; "#" starts a
// comment.
//
// The names in a text come from the DNS and end up on terminals and in
// logs: as the DNS source refuses host names with control bytes, a text
// with a word that is not printable is passed over, unless the resolver
// option "no-check-names" is set.

#include <arpa/inet.h>
#include <netdb.h>

#include <strings.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <nsw/dnswire/res_options.h>
#include <nsw/resolver/resolv.h>
#include <nsw/support/internal/ascii.h>
#include <nsw/support/internal/failure.h>
#include <nsw/support/pooled.h>
#include <nsw/switch/dns/detail/dns_accessor.h>
#include <nsw/switch/dns/hesiod.h>
#include <nsw/switch/internal/new_irs_object.h>

namespace nsw::detail {

namespace {

constexpr std::size_t kAliasStep = 10;

// atoi without its undefined overflow: out-of-range values saturate.
int parse_number(const char* cp) {
  bool negative = *cp == '-';
  if (*cp == '-' || *cp == '+') {
    ++cp;
  }
  long long value = 0;
  for (; *cp >= '0' && *cp <= '9'; ++cp) {
    value = value * 10 + (*cp - '0');
    if (value > INT_MAX) {
      return negative ? INT_MIN : INT_MAX;
    }
  }
  return static_cast<int>(negative ? -value : value);
}

// Cuts `text` at "#"; true when its first word is followed by white space.
bool usable_text(char* text) {
  if (char* comment = std::strchr(text, '#')) {
    *comment = '\0';
  }
  return is_space(*skip_nonspace(skip_space(text)));
}

// Every word of `text` is printable: its bytes are letters, digits,
// punctuation or the white space between words.
bool printable_words(const char* text) {
  for (; *text != '\0'; ++text) {
    if (!is_graph(*text) && !is_space(*text)) {
      return false;
    }
  }
  return true;
}

// Whether texts from `hesiod` must pass printable_words.
bool checks_names(hesiod_context* hesiod) {
  const res_state* res = hesiod_res_get(hesiod);
  return res == nullptr || (res->options & RES_NOCHECKNAME) == 0;
}

// The second word of `text` is `proto` (in any case).
bool has_protocol(char* text, const char* proto) {
  char* word = skip_space(skip_nonspace(skip_space(text)));
  std::size_t length = std::strlen(proto);
  return strncasecmp(word, proto, length) == 0 &&
         (word[length] == '\0' || is_space(word[length]));
}

// A copy of one Hesiod text split in place into its words: the leading
// fields, then the aliases (null-terminated). Owns the copy and the alias
// list until the next split or its end.
class text_fields {
 public:
  text_fields() noexcept = default;
  ~text_fields() { clear(); }
  text_fields(const text_fields&) = delete;
  text_fields& operator=(const text_fields&) = delete;

  // Copies `text` and stores its first `count` words in `fields` (an empty
  // word for each missing one); the words after them are the aliases.
  // False with errno ENOMEM.
  bool split(const char* text, char** fields, int count) noexcept;
  char** aliases() const noexcept { return aliases_; }
  void clear() noexcept;

 private:
  // Room for one more alias and the terminating null.
  bool reserve_alias() noexcept;

  char* line_ = nullptr;
  char** aliases_ = nullptr;
  std::size_t naliases_ = 0;
  std::size_t capacity_ = 0;
};

void text_fields::clear() noexcept {
  std::free(line_);
  std::free(aliases_);
  line_ = nullptr;
  aliases_ = nullptr;
  naliases_ = 0;
  capacity_ = 0;
}

bool text_fields::reserve_alias() noexcept {
  if (naliases_ + 1 >= capacity_) {
    std::size_t capacity = capacity_ + kAliasStep;
    void* grown = std::realloc(aliases_, capacity * sizeof(char*));
    if (grown == nullptr) {
      errno = ENOMEM;
      return false;
    }
    aliases_ = static_cast<char**>(grown);
    capacity_ = capacity;
  }
  return true;
}

bool text_fields::split(const char* text, char** fields, int count) noexcept {
  clear();
  line_ = strdup(text);
  if (line_ == nullptr || !reserve_alias()) {
    clear();
    errno = ENOMEM;
    return false;
  }
  aliases_[0] = nullptr;
  char* cp = skip_space(line_);
  for (int i = 0; i < count; ++i) {
    char* end = skip_nonspace(cp);
    fields[i] = cp;
    cp = skip_space(end);
    *end = '\0';
  }
  while (*cp != '\0') {
    char* end = skip_nonspace(cp);
    char* next = skip_space(end);
    *end = '\0';
    if (!reserve_alias()) {
      clear();
      return false;
    }
    aliases_[naliases_++] = cp;
    aliases_[naliases_] = nullptr;
    cp = next;
  }
  return true;
}

// The first text of `texts` that is usable, printable when `check_names`,
// and that `accept` takes; or null.
template <typename Accept>
char* first_usable(char** texts, bool check_names, Accept accept) {
  for (char** text = texts; *text != nullptr; ++text) {
    if (usable_text(*text) && (!check_names || printable_words(*text)) &&
        accept(*text)) {
      return *text;
    }
  }
  return nullptr;
}

class dns_protocol_map final : public irs_pr, public pooled<dns_protocol_map> {
 public:
  explicit dns_protocol_map(hesiod_context* hesiod) noexcept
      : hesiod_(hesiod) {}

  protoent* byname(const char* name) noexcept override {
    return lookup(name, "protocol");
  }
  protoent* bynumber(int number) noexcept override {
    char text[16];
    std::snprintf(text, sizeof text, "%d", number);
    return lookup(text, "protonum");
  }
  protoent* next() noexcept override { return fail_null(ENODEV); }
  void rewind() noexcept override {}
  void minimize() noexcept override {}
  res_state* res_get() noexcept override { return hesiod_res_get(hesiod_); }
  void res_set(res_state* state, res_release release) noexcept override {
    hesiod_res_set(hesiod_, state, release);
  }

 private:
  protoent* lookup(const char* name, const char* type) noexcept;
  protoent* parse(char** texts) noexcept;

  hesiod_context* hesiod_;
  protoent entry_{};
  text_fields fields_;
};

protoent* dns_protocol_map::lookup(const char* name,
                                   const char* type) noexcept {
  char** texts = hesiod_resolve(hesiod_, name, type);
  if (texts == nullptr) {
    return nullptr;
  }
  protoent* found = parse(texts);
  hesiod_free_list(hesiod_, texts);
  return found;
}

protoent* dns_protocol_map::parse(char** texts) noexcept {
  char* text =
      first_usable(texts, checks_names(hesiod_), [](char*) { return true; });
  char* words[2];
  if (text == nullptr || !fields_.split(text, words, 2)) {
    fields_.clear();
    return nullptr;
  }
  entry_.p_name = words[0];
  entry_.p_proto = parse_number(words[1]);
  entry_.p_aliases = fields_.aliases();
  return &entry_;
}

class dns_service_map final : public irs_sv, public pooled<dns_service_map> {
 public:
  explicit dns_service_map(hesiod_context* hesiod) noexcept : hesiod_(hesiod) {}

  servent* byname(const char* name, const char* proto) noexcept override {
    return lookup(name, "service", proto);
  }
  servent* byport(int port, const char* proto) noexcept override {
    char text[16];
    std::snprintf(text, sizeof text, "%d",
                  ntohs(static_cast<std::uint16_t>(port)));
    return lookup(text, "port", proto);
  }
  servent* next() noexcept override { return fail_null(ENODEV); }
  void rewind() noexcept override {}
  void minimize() noexcept override {}

 private:
  servent* lookup(const char* name, const char* type,
                  const char* proto) noexcept;
  servent* parse(char** texts, const char* proto) noexcept;

  hesiod_context* hesiod_;
  servent entry_{};
  text_fields fields_;
};

servent* dns_service_map::lookup(const char* name, const char* type,
                                 const char* proto) noexcept {
  char** texts = hesiod_resolve(hesiod_, name, type);
  if (texts == nullptr) {
    return nullptr;
  }
  servent* found = parse(texts, proto);
  hesiod_free_list(hesiod_, texts);
  return found;
}

servent* dns_service_map::parse(char** texts, const char* proto) noexcept {
  char* text =
      first_usable(texts, checks_names(hesiod_), [proto](char* candidate) {
        return proto == nullptr || has_protocol(candidate, proto);
      });
  char* words[3];
  if (text == nullptr || !fields_.split(text, words, 3)) {
    fields_.clear();
    return nullptr;
  }
  entry_.s_name = words[0];
  entry_.s_proto = words[1];
  entry_.s_port = static_cast<int>(
      htons(static_cast<std::uint16_t>(parse_number(words[2]))));
  entry_.s_aliases = fields_.aliases();
  return &entry_;
}

}  // namespace

std::unique_ptr<irs_pr> irs_dns_pr(dns_accessor& acc) noexcept {
  if (acc.hesiod() == nullptr) {
    return fail_null(ENODEV);
  }
  return new_irs_object<irs_pr, dns_protocol_map>(acc.hesiod());
}

std::unique_ptr<irs_sv> irs_dns_sv(dns_accessor& acc) noexcept {
  if (acc.hesiod() == nullptr) {
    return fail_null(ENODEV);
  }
  return new_irs_object<irs_sv, dns_service_map>(acc.hesiod());
}

}  // namespace nsw::detail
