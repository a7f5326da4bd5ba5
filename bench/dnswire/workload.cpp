/*
 * Builds the fixed names, records and messages that the wire-format benchmarks read, so that every
 * library works on the same input. A local Writer appends fields at a moving position and
 * compresses names against one table, so each message needs its own Writer and its parts must be
 * added in wire order. The accessors build their value on the first call and then return a
 * reference to the same static object, valid until the program ends. response_message packs what
 * response_records lists, so packing and parsing deal with the same response.
 */
#include "workload.h"

#include <nsw/dnswire/nameser.h>
#include <nsw/dnswire/ns_name.h>
#include <nsw/dnswire/ns_parse.h>

namespace nsw::bench {

namespace {

// Writes a message with nsw's own packing; used only to make the inputs.
class Writer {
 public:
  // `table_` takes its first entry from `buf_`, so `buf_` has to be declared before it. The table
  // goes on pointing into the buffer, which therefore must not be resized; 1024 bytes hold the
  // largest message, text_message with 460.
  Writer() : buf_(1024), table_{buf_.data(), nullptr} {}

  // Writes the six header words in wire order: id, flags and the four section counts. The counts
  // are not checked against the records added later, so the caller must keep them in step.
  void header(unsigned qd, unsigned an, unsigned ns, unsigned ar) {
    const unsigned fields[] = {0x1234, 0x8180, qd, an, ns, ar};
    for (unsigned field : fields) u16(field);
  }
  void name(const std::string& text) {
    int n = ns_name_compress(text.c_str(), buf_.data() + pos_,
                             static_cast<int>(buf_.size() - pos_), table_,
                             table_ + kTable);
    if (n > 0) pos_ += static_cast<std::size_t>(n);
  }
  void u16(unsigned value) {
    ns_put16(value, buf_.data() + pos_);
    pos_ += 2;
  }
  void u32(std::uint32_t value) {
    ns_put32(value, buf_.data() + pos_);
    pos_ += 4;
  }
  void bytes(const Bytes& data) {
    for (std::uint8_t byte : data) buf_[pos_++] = byte;
  }
  // A record whose data `data` writes (names compressed like the owner's).
  template <typename Data>
  void rr(const std::string& owner, unsigned type, Data data) {
    name(owner);
    u16(type);
    u16(ns_c_in);
    u32(3600);
    // The length is filled in after `data` has run, because compression decides it. The MX record
    // has 2 bytes of preference, 5 for "mail" and 2 for the pointer, so 9 is stored.
    const std::size_t length_at = pos_;
    u16(0);
    const std::size_t start = pos_;
    // The callback gets this same Writer, so names in the data share the compression table and
    // move the position from which the length is computed.
    data(*this);
    ns_put16(static_cast<unsigned>(pos_ - start), buf_.data() + length_at);
  }
  // Frames a record as `rr` does, but with the record's own ttl, and with the server name as data
  // if there is one, else the address bytes.
  void record(const Record& rr) {
    name(rr.owner);
    u16(rr.type);
    u16(ns_c_in);
    ns_put32(rr.ttl, buf_.data() + pos_);
    pos_ += 4;
    const std::size_t length_at = pos_;
    u16(0);
    const std::size_t start = pos_;
    if (rr.server.empty()) {
      for (std::uint8_t byte : rr.address) buf_[pos_++] = byte;
    } else {
      name(rr.server);
    }
    ns_put16(static_cast<unsigned>(pos_ - start), buf_.data() + length_at);
  }
  // Copies just the part written so far, not the unused rest of the buffer.
  Bytes finish() const {
    return Bytes(buf_.begin(), buf_.begin() + static_cast<long>(pos_));
  }

 private:
  static constexpr std::size_t kTable = 32;
  Bytes buf_;
  std::size_t pos_ = 0;
  const unsigned char* table_[kTable];
};

}  // namespace

Bytes wire_of(const std::string& text) {
  unsigned char buf[NS_MAXCDNAME];
  // Only a negative result is an error: ns_name_pton returns 0 for a name without a final dot, as
  // all names here are. Text it cannot convert gives an empty result.
  if (ns_name_pton(text.c_str(), buf, sizeof buf) < 0) return {};
  // The conversion does not report a length, so the labels are walked to the zero byte. For
  // example.org, 7 leads to 8 and 3 leads to 12, where the root byte stands; with it the name has
  // 13 bytes.
  std::size_t length = 0;
  while (buf[length] != 0) length += buf[length] + 1u;
  return Bytes(buf, buf + length + 1);
}

const std::vector<Record>& response_records() {
  // The order matters: response_message writes the records as listed and announces 4 answers, 2
  // authority and 2 additional records, so the sections must stay together and in this sequence.
  static const std::vector<Record> records = {
      {1, "www.example.org", ns_t_a, 3600, {192, 0, 2, 1}, ""},
      {1, "www.example.org", ns_t_a, 3600, {192, 0, 2, 2}, ""},
      {1, "www.example.org", ns_t_a, 3600, {192, 0, 2, 3}, ""},
      {1, "www.example.org", ns_t_a, 3600, {192, 0, 2, 4}, ""},
      {2, "example.org", ns_t_ns, 86400, {}, "ns1.example.org"},
      {2, "example.org", ns_t_ns, 86400, {}, "ns2.example.org"},
      {3, "ns1.example.org", ns_t_a, 86400, {198, 51, 100, 1}, ""},
      {3, "ns2.example.org", ns_t_a, 86400, {198, 51, 100, 2}, ""},
  };
  return records;
}

const Bytes& response_message() {
  static const Bytes msg = [] {
    Writer w;
    w.header(1, 4, 2, 2);
    w.name(kQuestion);
    w.u16(ns_t_a);
    w.u16(ns_c_in);
    for (const Record& rr : response_records()) w.record(rr);
    return w.finish();
  }();
  return msg;
}

const std::vector<std::string>& many_names() {
  static const std::vector<std::string> names = {
      "www.example.org",          "mail.example.org",
      "ns1.example.org",          "ns2.example.org",
      "ftp.example.org",          "www.mail.example.org",
      "smtp.mail.example.org",    "host-1.dept.example.org",
      "host-2.dept.example.org",  "host-3.dept.example.org",
      "printer.dept.example.org", "example.org",
      "imap.mail.example.org",    "ldap.example.org",
      "vpn.example.org",          "www.example.org",
  };
  return names;
}

const Bytes& unpack_message() {
  static const Bytes msg = [] {
    Writer w;
    // All counts are zero because bare names follow, not records. Each name extends the one before
    // by a label, which makes the last a chain of two pointers.
    w.header(0, 0, 0, 0);
    w.name("example.org");
    w.name("mail.example.org");
    w.name("www.mail.example.org");
    return w.finish();
  }();
  return msg;
}

const Bytes& text_message() {
  static const Bytes msg = [] {
    Writer w;
    // The records below must number kTextRecords and follow the order of kTextRecordNames, since
    // the benchmarks pick them by index.
    w.header(0, kTextRecords, 0, 0);
    w.rr("www.example.org", ns_t_a, [](Writer& d) { d.bytes({192, 0, 2, 1}); });
    w.rr("example.org", ns_t_mx, [](Writer& d) {
      d.u16(10);
      d.name("mail.example.org");
    });
    w.rr("example.org", ns_t_soa, [](Writer& d) {
      d.name("ns1.example.org");
      d.name("hostmaster.example.org");
      // The five SOA numbers in wire order: serial, refresh, retry, expire and minimum.
      for (std::uint32_t v : {2024010101u, 3600u, 900u, 604800u, 300u}) {
        d.u32(v);
      }
    });
    w.rr("example.org", ns_t_txt, [](Writer& d) {
      const std::string strings[] = {"v=spf1 mx include:_spf.example.net ~all",
                                     "a second \"quoted\" string"};
      for (const std::string& text : strings) {
        // Each TXT string is preceded by one length byte, so it may have at most 255 characters;
        // these have 39 and 24. The quotes inside the second make the printers escape them.
        d.bytes({static_cast<std::uint8_t>(text.size())});
        d.bytes(Bytes(text.begin(), text.end()));
      }
    });
    w.rr("example.org", ns_t_key, [](Writer& d) {
      d.u16(0x0100);  // a zone key, protocol 3, RSA/SHA-1, 252 key bytes
      d.bytes({3, 5});
      Bytes key(252);
      for (std::size_t i = 0; i < key.size(); ++i) {
        // A repeatable pattern in place of a real key. The cast keeps the low 8 bits, so i = 37
        // gives 260 and is stored as 4; as 7 is odd, no value occurs twice in the 252 bytes.
        key[i] = static_cast<std::uint8_t>(i * 7 + 1);
      }
      d.bytes(key);
    });
    return w.finish();
  }();
  return msg;
}

std::size_t unpack_offset() {
  // Header, "example.org" (13 bytes), "mail" + pointer (7 bytes).
  return 12 + 13 + 7;
}

}  // namespace nsw::bench
