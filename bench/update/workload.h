// The update both libraries build: ten records of the zone example.org,
// eight additions and two deletions, each given as owner, TTL, class, type
// and data text.
#pragma once

namespace nsw::bench::update {

inline constexpr const char* kZone = "example.org";

struct record_text {
  const char* owner;
  unsigned ttl;
  const char* rr_class;  // "IN" for additions, "ANY" or "NONE" for deletions
  const char* type;
  const char* data;  // "" for a deletion of a whole record set
};

inline constexpr record_text kRecords[] = {
    {"host.example.org.", 300, "IN", "A", "192.0.2.1"},
    {"host.example.org.", 300, "IN", "AAAA", "2001:db8::1"},
    {"example.org.", 300, "IN", "MX", "10 mail.example.org."},
    {"host.example.org.", 300, "IN", "TXT", "\"v=spf1 -all\" \"second\""},
    {"www.example.org.", 300, "IN", "CNAME", "host.example.org."},
    {"_sip._tcp.example.org.", 300, "IN", "SRV", "0 5 5060 sip.example.org."},
    {"example.org.", 300, "IN", "NS", "ns2.example.org."},
    {"host.example.org.", 300, "IN", "SSHFP",
     "4 2 123456789ABCDEF67890123456789ABCDEF67890123456789ABCDEF123456789"},
    {"old.example.org.", 0, "ANY", "A", ""},
    {"gone.example.org.", 0, "NONE", "A", "192.0.2.9"},
};

inline constexpr int kRecordCount = sizeof kRecords / sizeof kRecords[0];

}  // namespace nsw::bench::update
