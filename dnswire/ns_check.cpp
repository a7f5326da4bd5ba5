// Syntax checks and comparisons of names in presentation form.
#include <cerrno>
#include <cstring>

#include <nsw/dnswire/detail/ns_name_internal.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/support/internal/ascii.h>
#include <nsw/support/internal/failure.h>

namespace nsw {

namespace detail {

bool escaped_at(const char* text, std::size_t pos) {
  std::size_t backslashes = 0;
  while (pos > 0 && text[pos - 1] == '\\') {
    ++backslashes;
    --pos;
  }
  return backslashes % 2 == 1;
}

}  // namespace detail

namespace {

using detail::escaped_at;

// Characters are taken as signed, so bytes of 0x80 and above are negative
// and fail every class. A host-name label begins and ends with a letter or
// digit; between, a hyphen is allowed too.
constexpr bool is_middle(int c) { return is_alnum(c) || c == '-'; }

int as_signed(char c) { return static_cast<signed char>(c); }

// Length of `name` without one trailing unescaped dot.
std::size_t length_without_root(const char* name) {
  std::size_t length = std::strlen(name);
  if (length > 0 && name[length - 1] == '.' && !escaped_at(name, length - 1)) {
    --length;
  }
  return length;
}

}  // namespace

int res_hnok(const char* dn) {
  int previous = '.';
  int c = as_signed(*dn++);
  while (c != '\0') {
    int next = as_signed(*dn++);
    if (c == '.') {
      // Dots are always accepted; empty labels are not checked here.
    } else if (previous == '.' || next == '.' || next == '\0') {
      if (!is_alnum(c)) return 0;
    } else if (!is_middle(c)) {
      return 0;
    }
    previous = c;
    c = next;
  }
  return 1;
}

int res_ownok(const char* dn) {
  if (dn[0] == '*') {
    if (dn[1] == '.') return res_hnok(dn + 2);
    if (dn[1] == '\0') return 1;
  }
  return res_hnok(dn);
}

int res_mailok(const char* dn) {
  if (*dn == '\0') return 1;
  bool escaped = false;
  for (int c = as_signed(*dn++); c != '\0'; c = as_signed(*dn++)) {
    if (!is_graph(c)) return 0;
    if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '.') {
      return res_hnok(dn);  // the rest after the mailbox label
    }
  }
  return 0;
}

int res_dnok(const char* dn) {
  for (; *dn != '\0'; ++dn) {
    if (!is_graph(as_signed(*dn))) return 0;
  }
  return 1;
}

int ns_samedomain(const char* a, const char* b) {
  const std::size_t la = length_without_root(a);
  const std::size_t lb = length_without_root(b);
  if (lb == 0) return 1;  // every name lies in the root
  if (lb > la) return 0;
  if (lb == la) return equal_ignoring_case(a, b, lb) ? 1 : 0;
  // `a` must be some labels, an unescaped dot, then `b`.
  const std::size_t diff = la - lb;
  if (diff < 2) return 0;
  if (a[diff - 1] != '.' || escaped_at(a, diff - 1)) return 0;
  return equal_ignoring_case(a + diff, b, lb) ? 1 : 0;
}

int ns_subdomain(const char* a, const char* b) {
  return ns_samename(a, b) != 1 && ns_samedomain(a, b) ? 1 : 0;
}

int ns_makecanon(const char* src, char* dst, std::size_t dstsize) {
  std::size_t n = std::strlen(src);
  // Room for the text, one dot and the terminator.
  if (n + 2 > dstsize) {
    return fail_msgsize();
  }
  std::memcpy(dst, src, n + 1);
  while (n >= 1 && dst[n - 1] == '.') {
    // A dot after a single backslash belongs to the last label.
    if (n >= 2 && dst[n - 2] == '\\' && (n < 3 || dst[n - 3] != '\\')) break;
    dst[--n] = '\0';
  }
  dst[n++] = '.';
  dst[n] = '\0';
  return 0;
}

int ns_samename(const char* a, const char* b) {
  char ta[NS_MAXDNAME];
  char tb[NS_MAXDNAME];
  if (ns_makecanon(a, ta, sizeof ta) < 0 ||
      ns_makecanon(b, tb, sizeof tb) < 0) {
    return -1;
  }
  std::size_t la = std::strlen(ta);
  return la == std::strlen(tb) && equal_ignoring_case(ta, tb, la) ? 1 : 0;
}

}  // namespace nsw
