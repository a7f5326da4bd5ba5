// The generic netgroup map. Membership asks the sources in order; a
// source that cannot answer (-1) counts as "not a member", so it can never
// admit a triple. Listing goes on to the next source only for the group
// named at the last rewind.

#include <string>

#include <nsw/switch/gen/detail/gen_private.h>

namespace nsw::detail {

namespace {

class gen_ng final : public irs_ng, public pooled<gen_ng> {
 public:
  explicit gen_ng(const irs_rule* rules) noexcept : walk_(rules) {}
  ~gen_ng() override { minimize(); }

  int next(const char** host, const char** user,
           const char** domain) noexcept override;
  int test(const char* group, const char* host, const char* user,
           const char* domain) noexcept override;
  void rewind(const char* group) noexcept override;
  void minimize() noexcept override { walk_.minimize(); }

 private:
  bool remember(const char* group) noexcept;

  rule_walk<irs_ng> walk_;
  std::string group_;
  bool has_group_ = false;
};

int gen_ng::next(const char** host, const char** user,
                 const char** domain) noexcept {
  const irs_rule*& current = walk_.current();
  while (current != nullptr) {
    if (walk_.source(*current).next(host, user, domain) == 1) {
      return 1;
    }
    // Without a group name there is nothing to rewind a later source to.
    if (!continues(*current) || !has_group_) {
      return 0;
    }
    current = walk_.after(*current);
    if (current != nullptr) {
      walk_.source(*current).rewind(group_.c_str());
    }
  }
  return 0;
}

int gen_ng::test(const char* group, const char* host, const char* user,
                 const char* domain) noexcept {
  for (const irs_rule* r = walk_.first(); r != nullptr; r = walk_.after(*r)) {
    const int member = walk_.source(*r).test(group, host, user, domain);
    if (member > 0) {
      return member;
    }
    if (!continues(*r)) {
      break;
    }
  }
  return 0;
}

bool gen_ng::remember(const char* group) noexcept {
  has_group_ = false;
  if (group == nullptr) {
    return false;
  }
  try {
    group_ = group;
  } catch (...) {
    errno = ENOMEM;
    return false;
  }
  has_group_ = true;
  return true;
}

void gen_ng::rewind(const char* group) noexcept {
  const irs_rule*& current = walk_.current();
  current = walk_.first();
  if (current == nullptr) {
    return;
  }
  // A listing without a group name (or without memory for it) lists
  // nothing; the sources are never handed a null name.
  if (!remember(group)) {
    current = nullptr;
    return;
  }
  walk_.source(*current).rewind(group_.c_str());
}

}  // namespace

std::unique_ptr<irs_ng> make_gen_ng(const irs_rule* rules) noexcept {
  return new_irs_object<irs_ng, gen_ng>(rules);
}

}  // namespace nsw::detail
