// The generic accessor: the switch itself. It reads "irs.conf", builds the
// sources the rules name, and hands out the generic maps that walk them.

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include <nsw/platform/internal/file_reader.h>
#include <nsw/platform/syspath.h>
#include <nsw/support/internal/failure.h>
#include <nsw/switch/gen/detail/gen_private.h>
#include <nsw/switch/gen/gen_acc.h>
#include <nsw/switch/gen/internal/irs_conf.h>
#include <nsw/switch/internal/irs_sources.h>
#include <nsw/switch/internal/new_irs_object.h>
#include <nsw/switch/internal/res_holder.h>
#include <nsw/switch/irs.h>

namespace nsw {

namespace {

using detail::irs_rule;
using detail::source_instance;

class gen_acc final : public detail::acc_with_resolver, public pooled<gen_acc> {
 public:
  gen_acc() noexcept = default;

  bool set_options(const char* options) noexcept;
  void load_rules(const char* conf_file) noexcept;

  std::unique_ptr<irs_sv> sv_map() noexcept override {
    return detail::make_gen_sv(rules_[irs_map_services].first());
  }
  std::unique_ptr<irs_pr> pr_map() noexcept override {
    return detail::make_gen_pr(rules_[irs_map_protocols].first());
  }
  std::unique_ptr<irs_ho> ho_map() noexcept override {
    return detail::make_gen_ho(rules_[irs_map_hosts].first());
  }
  std::unique_ptr<irs_nw> nw_map() noexcept override {
    return detail::make_gen_nw(rules_[irs_map_networks].first());
  }
  std::unique_ptr<irs_ng> ng_map() noexcept override {
    return detail::make_gen_ng(rules_[irs_map_netgroup].first());
  }

 private:
  int append_map_rule(const irs_conf_rule& rule) noexcept;
  void install_default_rules() noexcept;

  std::string options_;
  detail::rule_list rules_[irs_nmap];
  // Closed first: the sources, then (as the base's) the resolver state.
  source_instance sources_[irs_nacc];
};

bool gen_acc::set_options(const char* options) noexcept {
  try {
    options_ = options;
  } catch (...) {
    errno = ENOMEM;
    return false;
  }
  return true;
}

// -1 when the rule is refused (a map or source this system does not have,
// or no memory); 0 when it was added, even if its source cannot be built.
int gen_acc::append_map_rule(const irs_conf_rule& wanted) noexcept {
  if (irs_rule_refused(wanted)) {
    return -1;
  }
  std::unique_ptr<irs_rule> rule(new (std::nothrow) irs_rule);
  if (rule == nullptr) {
    return -1;
  }
  source_instance& source = sources_[wanted.source];
  rule->instance = &source;
  rule->flags = wanted.options;
  rules_[wanted.map].append(std::move(rule));

  if (source.accessor == nullptr) {
    if (irs_acc_builder build = irs_source_builder(wanted.source)) {
      source.accessor = build(options_.c_str());
    }
    if (source.accessor == nullptr) {
      return 0;
    }
  }
  // An empty slot or a failed constructor leaves a map absent; rules for
  // it are then passed over.
  source.maps.make_missing(*source.accessor);
  return 0;
}

void gen_acc::install_default_rules() noexcept {
  for (const irs_conf_rule& rule : irs_default_rules()) {
    append_map_rule(rule);
  }
}

void gen_acc::load_rules(const char* conf_file) noexcept {
  const char* path =
      conf_file != nullptr ? conf_file : getos2path("ETC", "irs.conf");
  db_file file;
  if (path[0] == '\0' || !file.open(path)) {
    install_default_rules();
    return;
  }
  read_irs_conf(file, nullptr,
                [this](const irs_conf_rule& rule) { append_map_rule(rule); });
}

}  // namespace

std::unique_ptr<irs_acc> irs_gen_acc(const char* options,
                                     const char* conf_file) noexcept {
  auto accessor = detail::new_irs_object<gen_acc, gen_acc>();
  if (accessor == nullptr) {
    return nullptr;
  }
  if (!accessor->set_options(options)) {
    return nullptr;
  }
  accessor->load_rules(conf_file);
  return accessor;
}

}  // namespace nsw
