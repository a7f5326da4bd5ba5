// Shared pieces of the update tests: the loopback addresses of their
// servers and lists of update records.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nsw/dnswire/nameser.h>
#include <nsw/resolver/update/res_update.h>

namespace nsw::test {

// The update tests' own addresses (other test programs run beside them
// in the same network namespace).
inline constexpr const char* kUpdateKnotA = "127.0.0.100";
inline constexpr const char* kUpdateFake = "127.0.0.101";
inline constexpr const char* kUpdateKnotB = "127.0.0.102";
inline constexpr const char* kUpdateNobody = "127.0.0.103";

struct record_deleter {
  void operator()(upd_record* r) const { res_freeupdrec(r); }
};
using record_ptr = std::unique_ptr<upd_record, record_deleter>;

// Records made with res_mkupdrec and linked in order: through the group
// link (as res_nmkupdate follows them) or through the caller's link (as
// res_nupdate does). The data texts live as long as the list.
class RecordList {
 public:
  enum class Links { group, caller };
  explicit RecordList(Links links = Links::group) : links_(links) {}

  upd_record* add(int section, const char* owner, int type, int operation,
                  const std::string& data = "", unsigned long ttl = 300,
                  unsigned rr_class = ns_c_in) {
    texts_.push_back(std::make_unique<std::string>(data));
    record_ptr r(res_mkupdrec(section, owner, rr_class,
                              static_cast<unsigned>(type), ttl));
    r->operation = operation;
    r->data = reinterpret_cast<const unsigned char*>(texts_.back()->data());
    r->data_size = static_cast<unsigned>(texts_.back()->size());
    if (!records_.empty()) {
      upd_link& prev = link_of(records_.back().get());
      prev.next = r.get();
      link_of(r.get()).prev = records_.back().get();
      // The last record of a caller's list has a null next pointer.
      link_of(r.get()).next = nullptr;
    } else if (links_ == Links::caller) {
      r->link = {nullptr, nullptr};
    }
    records_.push_back(std::move(r));
    return records_.back().get();
  }
  upd_record* zone(const char* name = "example.test") {
    return add(ns_s_zn, name, ns_t_soa, 0);
  }
  upd_record* first() { return records_.empty() ? nullptr : records_[0].get(); }
  const std::vector<record_ptr>& records() const { return records_; }

 private:
  upd_link& link_of(upd_record* r) {
    return links_ == Links::group ? r->group_link : r->link;
  }

  Links links_;
  std::vector<std::unique_ptr<std::string>> texts_;
  std::vector<record_ptr> records_;
};

}  // namespace nsw::test
