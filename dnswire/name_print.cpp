// Names of messages printed to streams, and label counts.
#include <cstdio>
#include <cstring>

#include <nsw/dnswire/detail/rr_text.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/dnswire/ns_print.h>

namespace nsw {

namespace {

constexpr int kClassicMessage = 512;

}  // namespace

const unsigned char* p_cdnname(const unsigned char* cp,
                               const unsigned char* msg, int len, FILE* file) {
  char name[NS_MAXDNAME];
  const int n = dn_expand(msg, msg + len, cp, name, sizeof name);
  if (n < 0) return nullptr;
  std::fputs(name[0] == '\0' ? "." : name, file);
  return cp + n;
}

const unsigned char* p_cdname(const unsigned char* cp, const unsigned char* msg,
                              FILE* file) {
  return p_cdnname(cp, msg, kClassicMessage, file);
}

const unsigned char* p_fqnname(const unsigned char* cp,
                               const unsigned char* msg, int len, char* name,
                               int namelen) {
  const int n = dn_expand(msg, cp + len, cp, name, namelen);
  if (n < 0) return nullptr;
  const std::size_t length = std::strlen(name);
  if (!detail::ends_in_unescaped_dot(name, length)) {
    if (length + 1 >= static_cast<std::size_t>(namelen)) return nullptr;
    name[length] = '.';
    name[length + 1] = '\0';
  }
  return cp + n;
}

const unsigned char* p_fqname(const unsigned char* cp, const unsigned char* msg,
                              FILE* file) {
  char name[NS_MAXDNAME];
  const unsigned char* next =
      p_fqnname(cp, msg, static_cast<int>(NS_MAXCDNAME), name, sizeof name);
  if (next == nullptr) return nullptr;
  std::fputs(name, file);
  return next;
}

int dn_count_labels(const char* name) {
  const std::size_t length = std::strlen(name);
  int count = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (name[i] == '.') ++count;
  }
  // A wildcard label is not counted.
  if (name[0] == '*' && count != 0) --count;
  if (length > 0 && name[length - 1] != '.') ++count;
  return count;
}

}  // namespace nsw
