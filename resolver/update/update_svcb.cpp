// The service parameters of SVCB and HTTPS data (RFC 9460) from their text.
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nsw/addrtext/inet.h>
#include <nsw/dnswire/internal/rr_descriptions.h>
#include <nsw/dnswire/nameser.h>
#include <nsw/resolver/update/detail/update_data.h>
#include <nsw/support/base64.h>
#include <nsw/support/internal/ascii.h>

namespace nsw::detail {

namespace {

using value_bytes = std::vector<unsigned char>;

constexpr std::size_t kMaxValue = 65535;

// A key by its name or as "key<n>"; -1 for anything else.
long key_number(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kSvcKeyNames); ++i) {
    if (text == kSvcKeyNames[i]) return static_cast<long>(i);
  }
  if (text.substr(0, 3) == "key") {
    // plain_decimal gives -1 for an empty, non-digit or too large number, so "key" alone and
    // "key65536" are both refused.
    return static_cast<long>(plain_decimal(text.substr(3), 0xffff));
  }
  return -1;
}

// The items of a comma-separated list; with `escapes`, a backslash keeps
// the next character (so "\," is a comma inside an item).
bool split_list(std::string_view text, bool escapes,
                std::vector<std::string>& items) {
  std::string item;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (escapes && text[i] == '\\') {
      if (++i == text.size()) return false;
      item += text[i];
    } else if (text[i] == ',') {
      items.push_back(std::move(item));
      item.clear();
    } else {
      item += text[i];
    }
  }
  // The last item has no comma after it, so empty text yields one empty item and "a,,b" yields
  // three; the callers judge them.
  items.push_back(std::move(item));
  return true;
}

void put16(value_bytes& out, unsigned value) {
  out.push_back(static_cast<unsigned char>(value >> 8));
  out.push_back(static_cast<unsigned char>(value));
}

bool mandatory_value(std::string_view text, value_bytes& out) {
  std::vector<std::string> items;
  split_list(text, false, items);
  std::vector<unsigned> keys;
  for (const std::string& item : items) {
    const long key = key_number(item);
    if (key < 0 || key == svc_mandatory) return false;
    keys.push_back(static_cast<unsigned>(key));
  }
  // Sorting puts the keys in ascending order for the wire and brings equal ones together, which
  // adjacent_find needs: "key5,key2,key5" becomes 2, 5, 5 and is refused.
  std::sort(keys.begin(), keys.end());
  if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return false;
  for (unsigned key : keys) put16(out, key);
  return true;
}

// The scanner has already removed one layer of escapes when the text gets here, and split_list
// removes a second. So a\\,b in the input arrives as a\,b and gives the single item a,b.
bool alpn_value(std::string_view text, value_bytes& out) {
  std::vector<std::string> items;
  if (!split_list(text, true, items)) return false;
  for (const std::string& item : items) {
    // Each item is written behind a one-byte length, hence the limit: "h2,h3" becomes 2 'h' '2' 2
    // 'h' '3'.
    if (item.empty() || item.size() > 255) return false;
    out.push_back(static_cast<unsigned char>(item.size()));
    out.insert(out.end(), item.begin(), item.end());
  }
  return true;
}

bool hint_value(std::string_view text, int af, value_bytes& out) {
  std::vector<std::string> items;
  split_list(text, false, items);
  for (const std::string& item : items) {
    unsigned char address[NS_IN6ADDRSZ];
    if (inet_pton(af, item.c_str(), address) != 1) return false;
    out.insert(out.end(), address,
               address + (af == AF_INET ? NS_INADDRSZ : NS_IN6ADDRSZ));
  }
  return true;
}

bool port_value(std::string_view text, value_bytes& out) {
  const long long port = plain_decimal(text, 0xffff);
  if (port < 0) return false;
  put16(out, static_cast<unsigned>(port));
  return true;
}

bool ech_value(std::string_view text, value_bytes& out) {
  // Three bytes per four characters, plus three for a partial group and the spare byte b64_pton
  // needs: "YQ==" gets 6, touches 2 while decoding and is cut to 1.
  out.resize(text.size() / 4 * 3 + 3);
  const int n = b64_pton(std::string(text).c_str(), out.data(), out.size());
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return true;
}

// The value of `key` from its text (`given`: there was a "=").
bool key_value(unsigned key, bool given, std::string_view text,
               value_bytes& out) {
  switch (key) {
    case svc_no_default_alpn:
      return !given;
    case svc_mandatory:
      return given && mandatory_value(text, out);
    case svc_alpn:
      return given && alpn_value(text, out);
    case svc_port:
      return given && port_value(text, out);
    case svc_ipv4hint:
      return given && hint_value(text, AF_INET, out);
    case svc_ech:
      return given && ech_value(text, out);
    case svc_ipv6hint:
      return given && hint_value(text, AF_INET6, out);
    default:
      // Any other key is taken uninterpreted: its text is its value, and without "=" the value is
      // empty.
      out.assign(text.begin(), text.end());
      return true;
  }
}

// One "key" or "key=value" at the cursor into `params`.
text_error read_param(text_scanner& in,
                      std::map<unsigned, value_bytes>& params) {
  const char* start = in.pos();
  const char* p = start;
  while (p < in.end() && *p != '=' && *p != '\0' && !is_space(*p)) ++p;
  const long key = key_number(std::string_view(start, p));
  // Duplicates are found by number, so a name and its "key<n>" spelling cannot both appear.
  if (key < 0 || params.count(static_cast<unsigned>(key)) != 0) {
    return text_error::bad;
  }
  in.seek(p);
  const bool given = p < in.end() && *p == '=';
  std::vector<unsigned char> text;
  if (given) {
    in.seek(p + 1);
    // Every decoded byte uses up at least one input character, so the remaining length is room
    // enough; text decoding to more than kMaxValue bytes fails in string().
    text.resize(std::min<std::size_t>(
        kMaxValue, static_cast<std::size_t>(in.end() - in.pos())));
    // string() skips leading space and would take the next parameter as this one's value, so it is
    // called only when a character directly follows the "="; otherwise length stays 0.
    std::size_t length = 0;
    bool found = false;
    // "key=" with nothing after it is an empty value.
    if (in.pos() < in.end() && !is_space(*in.pos()) &&
        in.string(text.data(), text.size(), length, found) !=
            text_error::none) {
      return text_error::bad;
    }
    text.resize(length);
  }
  // The size is checked again after encoding because a value can outgrow its text: "::" as an IPv6
  // hint is 2 characters but 16 bytes.
  value_bytes value;
  if (!key_value(static_cast<unsigned>(key), given,
                 std::string_view(reinterpret_cast<const char*>(text.data()),
                                  text.size()),
                 value) ||
      value.size() > kMaxValue) {
    return text_error::bad;
  }
  params.emplace(static_cast<unsigned>(key), std::move(value));
  return text_error::none;
}

}  // namespace

text_error write_svc_params(detail::wire_writer& w, text_scanner& in) {
  std::map<unsigned, value_bytes> params;  // in key order, as the wire wants
  // Everything is parsed before anything is written, so a bad parameter leaves the writer
  // untouched.
  while (!in.at_end()) {
    const text_error e = read_param(in, params);
    if (e != text_error::none) return e;
  }
  for (const auto& [key, value] : params) {
    // Key and length take four bytes ahead of the value. When this fails, the parameters before it
    // are already written.
    if (NS_INT16SZ * 2 + value.size() > w.remaining()) return text_error::room;
    w.u16(key);
    w.u16(static_cast<unsigned>(value.size()));
    w.bytes(value.data(), value.size());
  }
  return w.ok() ? text_error::none : text_error::room;
}

}  // namespace nsw::detail
