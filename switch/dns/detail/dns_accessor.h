// The DNS source's accessor and the constructors of its maps.
#pragma once

#include <memory>

#include <nsw/resolver/resolv.h>
#include <nsw/support/pooled.h>
#include <nsw/switch/dns/hesiod.h>
#include <nsw/switch/internal/res_holder.h>
#include <nsw/switch/irs.h>

namespace nsw::detail {

// Answers hosts and networks from the DNS and protocols and services
// through Hesiod. The maps it makes may keep a pointer to it and are
// destroyed before it.
class dns_accessor final : public acc_with_resolver,
                           public pooled<dns_accessor> {
 public:
  dns_accessor() noexcept;
  ~dns_accessor() override;
  dns_accessor(const dns_accessor&) = delete;
  dns_accessor& operator=(const dns_accessor&) = delete;

  std::unique_ptr<irs_sv> sv_map() noexcept override;
  std::unique_ptr<irs_pr> pr_map() noexcept override;
  std::unique_ptr<irs_ho> ho_map() noexcept override;
  std::unique_ptr<irs_nw> nw_map() noexcept override;
  // The DNS holds no netgroups: an empty map, so netgroup rules naming the
  // DNS answer "no such group" instead of being passed over.
  std::unique_ptr<irs_ng> ng_map() noexcept override;

  // The Hesiod context, or null when hesiod_init failed.
  hesiod_context* hesiod() const noexcept { return hesiod_; }

 private:
  hesiod_context* hesiod_ = nullptr;
};

// The resolver slots shared by the DNS host and network maps: the state is
// made on first use (or installed by the switch), initialised before each
// lookup, its sockets closed by minimize and at the close.
template <typename Map>
class dns_resolver_slots : public Map {
 public:
  ~dns_resolver_slots() override { minimize(); }

  void minimize() noexcept override {
    if (resolver_.get() != nullptr) {
      res_nclose(resolver_.get());
    }
  }
  res_state* res_get() noexcept override { return resolver_.get_or_make(); }
  void res_set(res_state* state, res_release release) noexcept override {
    resolver_.set(state, release);
  }

 protected:
  // The state for a lookup; null when it cannot be made or initialised.
  res_state* prepare() noexcept { return resolver_.get_initialised(); }

 private:
  res_holder resolver_;
};

// Map constructors; each returns null with errno ENOMEM when it cannot
// allocate. The protocol and service maps also fail with ENODEV when the
// accessor has no Hesiod context.
std::unique_ptr<irs_ho> irs_dns_ho(dns_accessor& acc) noexcept;
std::unique_ptr<irs_nw> irs_dns_nw(dns_accessor& acc) noexcept;
std::unique_ptr<irs_pr> irs_dns_pr(dns_accessor& acc) noexcept;
std::unique_ptr<irs_sv> irs_dns_sv(dns_accessor& acc) noexcept;

}  // namespace nsw::detail
