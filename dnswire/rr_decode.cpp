// Reading record data by its description.
#include <nsw/dnswire/detail/rr_decode.h>

#include <nsw/dnswire/ns_name.h>
#include <nsw/support/internal/ascii.h>

namespace nsw::detail {

namespace {

using detail::rr_field;

constexpr std::size_t kMaxBitmapWindow = 32;

// Lives for one decode_rdata call. data reads only the record's bytes, while msg keeps the whole
// message so that name() can follow compression pointers out of the data; names counts the slots
// of out.names already used.
struct decoder {
  detail::wire_bytes msg;
  std::size_t offset;  // of the data in msg
  detail::wire_reader data;
  rdata_fields& out;
  std::size_t names = 0;

  bool name(rdata_value& value);
  bool field(rr_field kind, rdata_value& value);
};

// Expands the name at the read position; it must end inside the data.
bool decoder::name(rdata_value& value) {
  if (names >= kMaxRdataNames) return false;
  char* text = out.names[names++];
  const unsigned char* base = msg.data();
  const int n = dn_expand(base, base + msg.size(), base + offset + data.pos(),
                          text, static_cast<int>(NS_MAXDNAME));
  // dn_expand was bounded by the message, not by the record, so the n bytes it consumed at this
  // position must still be checked against what is left of the data. On success value.name points
  // into out.names and is valid only as long as out.
  if (n < 0 || !data.has(static_cast<std::size_t>(n))) return false;
  data.skip(static_cast<std::size_t>(n));
  value.name = text;
  return true;
}

// Strings that fill `bytes` exactly: each a length byte and that many bytes.
bool strings_fill(detail::wire_bytes bytes, bool allow_empty_items) {
  detail::wire_reader r(bytes);
  while (r.ok() && r.remaining() > 0) {
    const std::size_t n = r.u8();
    if (n == 0 && !allow_empty_items) return false;
    r.skip(n);
  }
  return r.ok();
}

// Windows in increasing order, each of 1 to 32 bitmap bytes.
bool valid_windows(detail::wire_bytes bytes) {
  detail::wire_reader r(bytes);
  // Starts below window 0 so that it is accepted first; the strict comparison then refuses both a
  // repeated and a backward window.
  int last = -1;
  while (r.ok() && r.remaining() > 0) {
    const int window = r.u8();
    const std::size_t n = r.u8();
    if (window <= last || n == 0 || n > kMaxBitmapWindow) return false;
    r.skip(n);
    last = window;
  }
  return r.ok();
}

// Only the shape of a value is judged here: whole two-byte keys, non-empty alpn items, whole
// addresses. Keys without a case pass with whatever bytes they have.
bool valid_svc_value(unsigned key, detail::wire_bytes value) {
  switch (key) {
    case svc_mandatory:
      return !value.empty() && value.size() % 2 == 0;
    case svc_alpn:
      return !value.empty() && strings_fill(value, false);
    case svc_no_default_alpn:
      return value.empty();
    case svc_port:
      return value.size() == 2;
    case svc_ipv4hint:
      return !value.empty() && value.size() % NS_INADDRSZ == 0;
    case svc_ipv6hint:
      return !value.empty() && value.size() % NS_IN6ADDRSZ == 0;
    default:
      return true;
  }
}

// Parameters with keys in increasing order, each value by its key's rules.
bool valid_svc_params(detail::wire_bytes bytes) {
  detail::wire_reader r(bytes);
  long last = -1;
  while (r.ok() && r.remaining() > 0) {
    const unsigned key = r.u16();
    const detail::wire_bytes value = r.span(r.u16());
    // The reader's state is tested first, since key and value mean nothing when the data ran out
    // while they were read.
    if (!r.ok() || static_cast<long>(key) <= last ||
        !valid_svc_value(key, value)) {
      return false;
    }
    last = key;
  }
  return r.ok();
}

bool all_alnum(detail::wire_bytes bytes) {
  for (std::uint8_t byte : bytes) {
    if (!is_alnum(byte)) return false;
  }
  return true;
}

bool decoder::field(rr_field kind, rdata_value& value) {
  switch (kind) {
    case rr_field::u8:
      value.number = data.u8();
      break;
    case rr_field::u16:
    case rr_field::flags16:
    case rr_field::sig_type:
    case rr_field::rr_type:
      value.number = data.u16();
      break;
    case rr_field::u32:
    case rr_field::period32:
    case rr_field::time32:
      value.number = data.u32();
      break;
    case rr_field::time48:
      // Two statements keep the high 16 bits read before the low 32; inside one expression the
      // order of the reads would be unspecified. Bytes 00 01 00 00 00 02 give 4294967298.
      value.number = std::uint64_t{data.u16()} << 32;
      value.number |= data.u32();
      break;
    case rr_field::inet4:
    case rr_field::inet6:
    case rr_field::loc:
      value.bytes = data.span(detail::fixed_width(kind));
      break;
    case rr_field::name:
    case rr_field::plain_name:
      return name(value);
    case rr_field::last_string:
      // This string may be missing: present tells absent data from a string of length 0, and both
      // succeed.
      value.present = data.remaining() > 0;
      if (value.present) value.bytes = data.span(data.u8());
      break;
    case rr_field::string:
    case rr_field::hex8:
      value.bytes = data.span(data.u8());
      break;
    case rr_field::base32hex8:
      value.bytes = data.span(data.u8());
      return data.ok() && !value.bytes.empty();
    case rr_field::tag8:
      value.bytes = data.span(data.u8());
      return data.ok() && !value.bytes.empty() && all_alnum(value.bytes);
    case rr_field::blob16:
      value.bytes = data.span(data.u16());
      break;
    default:  // the rest of the data
      // A kind handled here takes all that remains, so a description must put it last; valid_rest
      // then checks what was taken.
      value.bytes = data.span(data.remaining());
      break;
  }
  return data.ok();
}

// The checks of the fields that take the rest of the data.
bool valid_rest(rr_field kind, detail::wire_bytes bytes) {
  switch (kind) {
    case rr_field::strings:
      return !bytes.empty() && strings_fill(bytes, true);
    case rr_field::hex:
      return !bytes.empty();
    case rr_field::type_windows:
      return valid_windows(bytes);
    case rr_field::svc_params:
      return valid_svc_params(bytes);
    default:
      return true;
  }
}

}  // namespace

bool decode_rdata(const detail::rr_description& description,
                  detail::wire_bytes msg, std::size_t offset,
                  std::size_t length, rdata_fields& out) {
  // offset is compared with the size before the subtraction, which would wrap for an offset beyond
  // the message.
  if (length < description.min_length || offset > msg.size() ||
      length > msg.size() - offset) {
    return false;
  }
  decoder d{msg, offset, detail::wire_reader(msg.subspan(offset, length)), out};
  std::size_t i = 0;
  for (rr_field kind : description.fields) {
    if (i == kMaxRdataFields) return false;
    rdata_value& value = out.values[i++];
    // Cleared because out may hold an earlier record; kinds that set no bytes then hand valid_rest
    // an empty span, which it accepts for them. After a failure the fields decoded so far stay in
    // out.
    value = rdata_value{};
    if (!d.field(kind, value) || !valid_rest(kind, value.bytes)) return false;
  }
  return !description.exact || d.data.remaining() == 0;
}

}  // namespace nsw::detail
