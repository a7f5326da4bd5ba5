// One resource record as master-file text.
#include <nsw/dnswire/ns_print.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>

#include <nsw/dnswire/detail/rr_decode.h>
#include <nsw/dnswire/detail/rr_text.h>
#include <nsw/dnswire/detail/text_buffer.h>
#include <nsw/dnswire/internal/rr_descriptions.h>
#include <nsw/dnswire/key_tag.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/dnswire/symbols.h>
#include <nsw/support/internal/failure.h>

namespace nsw {

namespace {

using detail::rdata_fields;
using detail::rr_description;
using detail::rr_field;
using detail::rr_layout;
using detail::text_buffer;

// The columns are widths within one field, counted from where that field starts; tab_to gets them
// together with the number of characters already written there.
constexpr std::size_t kOwnerColumn = 24;
constexpr std::size_t kDataColumn = 16;
constexpr std::size_t kCommentColumn = 16;
constexpr std::size_t kRawLineBytes = 16;
constexpr std::size_t kRawCharColumn = 48;
// Base64 of more than this many bytes is not printed for a certificate.
constexpr std::size_t kCertTextMost = 6144;

// --- owner, TTL, class and type ---

void put_owner(text_buffer& out, const char* name, const char* name_ctx,
               const char* origin) {
  // A repeated owner is left blank, as master files allow. Comparing with 1 matters: ns_samename
  // gives -1 for a name it cannot make canonical, and such a name must be printed rather than
  // dropped.
  if (name_ctx != nullptr && ns_samename(name_ctx, name) == 1) {
    out.put("\t\t\t", 3);
    return;
  }
  const bool has_origin = origin != nullptr && origin[0] != '\0';
  if (has_origin && ns_samename(name, origin) == 1) {
    // One character and three tabs end at column 24 with stops every 8, the same column as a blank
    // owner.
    out.put("@\t\t\t", 4);
    return;
  }
  const std::size_t start = out.length();
  detail::put_name(out, name, origin);
  out.tab_to(out.length() - start, kOwnerColumn);
}

void put_ttl_class_type(text_buffer& out, unsigned long ttl, unsigned rr_class,
                        unsigned type) {
  detail::put_period(out, ttl);
  // Both names may come from the one buffer of unknown numbers.
  char class_name[32];
  const std::string_view class_text = p_class(static_cast<int>(rr_class));
  // A class text longer than 32 bytes is cut. No NUL is stored, because the length is passed to
  // put.
  const std::size_t length = std::min(class_text.size(), sizeof class_name);
  std::memcpy(class_name, class_text.data(), length);
  out.put(' ');
  out.put(class_name, length);
  out.put(' ');
  out.put(p_type(static_cast<int>(type)));
}

// --- the raw form ---

constexpr char kHex[] = "0123456789abcdef";

// The generic form of one line: "\# <length> <hex>".
void put_generic(text_buffer& out, detail::wire_bytes data) {
  // The bytes 0a 00 ff give "\# 3 0a00ff". Empty data gives "\# 0" without a trailing space.
  out.putf("\\# %zu", data.size());
  if (!data.empty()) out.put(' ');
  for (std::uint8_t byte : data) {
    const char pair[] = {kHex[byte >> 4], kHex[byte & 0xf]};
    out.put(pair, 2);
  }
}

// Up to 16 bytes in hexadecimal, a ")" and the column of characters after
// a shorter line, then the bytes as characters (printable ones as they
// are).
void put_raw_line(text_buffer& out, detail::wire_bytes line) {
  out.put("\n\t", 2);
  // Three characters a byte make 48 for a full line. The same array is used again below for the
  // character column, which needs at most 16.
  char text[kRawLineBytes * 3];
  std::size_t n = 0;
  for (std::uint8_t byte : line) {
    text[n++] = kHex[byte >> 4];
    text[n++] = kHex[byte & 0xf];
    text[n++] = ' ';
  }
  out.put(text, n);
  // A full line already has its 48 characters and needs no padding. With 5 bytes the hexadecimal
  // takes 15 characters and the ")" makes 16, which is the width tab_to starts from.
  if (line.size() < kRawLineBytes) {
    out.put(')');
    out.tab_to(n + 1, kRawCharColumn);
  }
  out.put("; ", 2);
  n = 0;
  for (std::uint8_t byte : line) {
    text[n++] = byte >= 0x20 && byte < 0x7f ? static_cast<char>(byte) : '.';
  }
  out.put(text, n);
}

// The fallback for data that has no description or does not fit it. The reason in `comment`
// appears only in the multi-line form; one-line mode prints the generic form without it.
void put_raw(text_buffer& out, detail::wire_bytes data, const char* comment) {
  if (out.one_line()) {
    put_generic(out, data);
    return;
  }
  out.putf("\\#(\t\t; %s", comment);
  for (std::size_t at = 0; at < data.size(); at += kRawLineBytes) {
    put_raw_line(out,
                 data.subspan(at, std::min(kRawLineBytes, data.size() - at)));
  }
}

// --- the layouts ---

struct record_text {
  // The references are borrowed from put_data, which builds this object as a temporary and calls
  // put() at once. It must not be kept beyond that call.
  text_buffer& out;
  const rr_description& description;
  const rdata_fields& fields;
  // The undecoded record data, kept because the key tag is computed over it and not over the
  // decoded fields.
  detail::wire_bytes data;
  const char* origin;

  // Values and description.fields share one index, so `i` must name the same field in both.
  const detail::rdata_value& value(std::size_t i) const {
    return fields.values[i];
  }
  void field(std::size_t i, bool first = false) const {
    detail::put_field(out, description.fields[i], value(i), origin, first);
  }
  void put_fields() const;
  void put_soa() const;
  void put_wks() const;
  void put_cert() const;
  void put_tkey() const;
  void put() const;
};

void record_text::put_fields() const {
  bool first = true;
  for (std::size_t i = 0; i < description.fields.size(); ++i) {
    const rr_field kind = description.fields[i];
    // An absent optional string is skipped before the separator is written, so no trailing space
    // is left.
    if (kind == rr_field::last_string && !value(i).present) continue;
    // Kinds that bring their own separator get no space here; `first` is passed on so that
    // put_field knows whether anything precedes the field.
    if (!first && !detail::brings_separator(kind)) out.put(' ');
    field(i, first);
    first = false;
  }
}

// The names, then each number on a line of its own with a comment (in
// one-line mode, the numbers in seconds after them).
void record_text::put_soa() const {
  if (out.one_line()) {
    field(0);
    out.put(' ');
    field(1);
    for (std::size_t i = 2; i < 7; ++i) {
      out.putf(" %lu", static_cast<unsigned long>(value(i).number));
    }
    return;
  }
  static constexpr const char* comments[] = {
      "; serial\n", "; refresh\n", "; retry\n", "; expiry\n", "; minimum\n"};
  field(0);
  out.put(' ');
  field(1);
  out.put(" (\n", 3);
  for (std::size_t i = 0; i < std::size(comments); ++i) {
    out.put("\t\t\t\t\t", 5);
    const std::size_t start = out.length();
    field(i + 2);
    // The ")" has to come before the last comment: in a master file ";" hides the rest of the
    // line, and the parenthesis would never close.
    if (i + 1 == std::size(comments)) out.put(" )", 2);
    out.tab_to(out.length() - start, kCommentColumn);
    out.put(comments[i]);
  }
}

// The address, the protocol, then the ports of the bitmap ten a line.
void record_text::put_wks() const {
  field(0);
  out.putf(" %u ( ", static_cast<unsigned>(value(1).number));
  const detail::wire_bytes bitmap = value(2).bytes;
  unsigned printed = 0;
  for (std::size_t i = 0; i < bitmap.size(); ++i) {
    for (unsigned bit = 0; bit < 8; ++bit) {
      // Bit 0 is the highest bit of a byte. The value 0x40 in byte 3 is bit 1, so it prints port 3
      // * 8 + 1 = 25.
      if ((bitmap[i] & (0x80u >> bit)) == 0) continue;
      // The count is tested before it is raised, so a line break comes before the first port, the
      // eleventh and so on.
      if (printed++ % 10 == 0 && !out.one_line()) out.put("\n\t\t\t\t", 5);
      out.putf("%zu ", i * 8 + bit);
    }
  }
  out.put(')');
}

void record_text::put_cert() const {
  out.putf("%u %u %u ", static_cast<unsigned>(value(0).number),
           static_cast<unsigned>(value(1).number),
           static_cast<unsigned>(value(2).number));
  const std::size_t certificate = value(3).bytes.size();
  // An estimate of the Base64 length in integer arithmetic: 4605 bytes give 6140 + 4 = 6144 and
  // are printed, 4606 give 6145 and are not. The three numbers are already written by then, and
  // the notice does not make the call fail.
  if (certificate * 4 / 3 + 4 > kCertTextMost) {
    out.put("record too long to print");
    return;
  }
  field(3);
}

// Algorithm, inception, expiry, mode, error and the key's size.
void record_text::put_tkey() const {
  field(0);
  out.put(' ');
  out.putf("%s ", p_secstodate(value(1).number));
  out.putf("%s ", p_secstodate(value(2).number));
  out.putf("%u %u %zu ", static_cast<unsigned>(value(3).number),
           static_cast<unsigned>(value(4).number), value(5).bytes.size());
}

void record_text::put() const {
  switch (description.layout) {
    case rr_layout::soa:
      return put_soa();
    case rr_layout::wks:
      return put_wks();
    case rr_layout::cert:
      return put_cert();
    case rr_layout::tkey:
      return put_tkey();
    case rr_layout::tsig:  // the algorithm and the error
      field(0);
      out.putf(" %u", static_cast<unsigned>(value(5).number));
      return;
    case rr_layout::key:
      put_fields();
      if (!out.one_line()) {
        out.put(" ; key_tag= ");
        detail::put_number(out, ns_key_tag(data.data(), data.size()));
      }
      return;
    case rr_layout::fields:
      return put_fields();
  }
}

// The span of the message that record data at `rdata` is read in: the
// message when the data lies inside it, else the data alone.
detail::wire_bytes message_of(const unsigned char* msg, std::size_t msglen,
                              const unsigned char* rdata, std::size_t rdlen,
                              std::size_t& offset) {
  const std::less<const unsigned char*> before;
  // std::less orders pointers even when they belong to different buffers, where a plain < would
  // not be specified. The length is compared with the bytes left after `rdata`, so no pointer past
  // the message is formed.
  if (msg != nullptr && !before(rdata, msg) && !before(msg + msglen, rdata) &&
      rdlen <= static_cast<std::size_t>(msg + msglen - rdata)) {
    offset = static_cast<std::size_t>(rdata - msg);
    return {msg, msglen};
  }
  // The data stands alone here, so the decoder is offered nothing outside it.
  offset = 0;
  return {rdata, rdlen};
}

void put_data(text_buffer& out, const unsigned char* msg, std::size_t msglen,
              const char* owner, unsigned type, const unsigned char* rdata,
              std::size_t rdlen, const char* origin) {
  const detail::wire_bytes data(rdata, rdlen);
  const rr_description* description = detail::rr_describe(type);
  if (description == nullptr) {
    put_raw(out, data, "unknown RR type");
    return;
  }
  std::size_t offset = 0;
  const detail::wire_bytes message =
      message_of(msg, msglen, rdata, rdlen, offset);
  rdata_fields fields;
  // Decoding must come first, since the label check reads a decoded value. When the third field
  // claims more labels than the owner has, say 3 against 2, the record is shown raw like one that
  // does not decode. Neither case is an error for the caller.
  if (!detail::decode_rdata(*description, message, offset, rdlen, fields) ||
      (description->check_labels &&
       static_cast<int>(fields.values[2].number) > dn_count_labels(owner))) {
    put_raw(out, data, "RR format error");
    return;
  }
  record_text{out, *description, fields, data, origin}.put();
}

}  // namespace

int ns_sprintrrf(const unsigned char* msg, std::size_t msglen, const char* name,
                 ns_class rr_class, ns_type type, unsigned long ttl,
                 const unsigned char* rdata, std::size_t rdlen,
                 const char* name_ctx, const char* origin, char* buf,
                 std::size_t buflen) {
  // Replaced before anything else, because both the owner column and the label check read the
  // name.
  if (name == nullptr) name = ".";
  text_buffer out(buf, buflen);
  put_owner(out, name, name_ctx, origin);
  const std::size_t ttl_start = out.length();
  put_ttl_class_type(out, ttl, static_cast<unsigned>(rr_class),
                     static_cast<unsigned>(type));
  // Without data the line ends after the type, with no padding. Question records, whose rdata is
  // null, take this path.
  if (rdlen > 0 && rdata != nullptr) {
    out.tab_to(out.length() - ttl_start, kDataColumn);
    put_data(out, msg, msglen, name, static_cast<unsigned>(type), rdata, rdlen,
             origin);
  }
  // The steps above report nothing themselves; this single check of the buffer turns a failure in
  // any of them into ENOSPC.
  if (!out.ok()) return fail_int(ENOSPC);
  return static_cast<int>(out.length());
}

int ns_sprintrdata(const unsigned char* msg, std::size_t msglen,
                   const char* name, ns_type type, const unsigned char* rdata,
                   std::size_t rdlen, const char* origin, char* buf,
                   std::size_t buflen) {
  text_buffer out(buf, buflen);
  // Must precede put_data, whose layouts ask one_line() as they write.
  out.set_one_line();
  // Null data counts as empty but still goes through put_data, so an unknown type gives "\# 0"
  // here, where ns_sprintrrf would print no data.
  put_data(out, msg, msglen, name == nullptr ? "." : name,
           static_cast<unsigned>(type), rdata, rdata != nullptr ? rdlen : 0,
           origin);
  if (!out.ok()) return fail_int(ENOSPC);
  return static_cast<int>(out.length());
}

int ns_sprintrr(const ns_msg* handle, const ns_record* rr, const char* name_ctx,
                const char* origin, char* buf, std::size_t buflen) {
  // The handle only supplies the message bounds, so that names in the data can be read in the
  // whole message; its read position is not used. ns_parserr stores the root owner as empty text,
  // which becomes "." here.
  return ns_sprintrrf(
      handle->msg, static_cast<std::size_t>(ns_msg_size(*handle)),
      rr->name[0] == '\0' ? "." : rr->name, static_cast<ns_class>(rr->rr_class),
      static_cast<ns_type>(rr->type), rr->ttl, rr->rdata, rr->rdlength,
      name_ctx, origin, buf, buflen);
}

}  // namespace nsw
