// The IRP netgroup map: "setnetgrent" (answered 275), "getnetgrent" (a
// member triple with 271) and "innetgr" (273 for a member).

#include <cstring>

#include <nsw/platform/syslog.h>
#include <nsw/switch/internal/new_irs_object.h>
#include <nsw/switch/irp/detail/irp_exchange.h>
#include <nsw/switch/irp/detail/irp_fields.h>
#include <nsw/switch/irp/irp_marshall.h>

namespace nsw {
namespace {

constexpr int kMemberEntry = 271;
constexpr int kIsMember = 273;
constexpr int kListingStarted = 275;

class irp_ng final : public irs_ng, public pooled<irp_ng> {
 public:
  explicit irp_ng(irp_connection& conn) noexcept : conn_(conn) {}
  ~irp_ng() override { minimize(); }

  int next(const char** host, const char** user,
           const char** domain) noexcept override;
  int test(const char* group, const char* host, const char* user,
           const char* domain) noexcept override;
  void rewind(const char* group) noexcept override;
  void minimize() noexcept override {
    release_member();
    irs_irp_disconnect(&conn_);
  }

 private:
  // The texts of the member returned last belong to the map until its
  // next operation.
  void release_member() noexcept {
    for (detail::c_owned<char>& part : member_) {
      part = nullptr;
    }
  }

  irp_connection& conn_;
  int warned_ = 0;
  detail::c_owned<char> member_[3];
};

int irp_ng::next(const char** host, const char** user,
                 const char** domain) noexcept {
  release_member();
  detail::irp_reply reply;
  if (detail::irp_ask(conn_, warned_, reply, "getnetgrent") < 0 ||
      reply.code != kMemberEntry || reply.body == nullptr) {
    return 0;
  }
  char* parts[3];
  if (irp_unmarshall_ng(&parts[0], &parts[1], &parts[2], reply.body) != 0) {
    return 0;
  }
  for (int i = 0; i < 3; ++i) {
    member_[i] = parts[i];
  }
  *host = parts[0];
  *user = parts[1];
  *domain = parts[2];
  return 1;
}

// The command names the group as well as the triple, so the daemon can
// answer for the group asked.
int irp_ng::test(const char* group, const char* host, const char* user,
                 const char* domain) noexcept {
  char triple[irp_buffer_size];
  char* text = triple;
  std::size_t size = sizeof triple;
  if (!detail::irp_argument_ok(group) ||
      irp_marshall_ng(host, user, domain, &text, &size) != 0) {
    return 0;
  }
  detail::irp_reply reply;
  if (detail::irp_ask(conn_, warned_, reply, "innetgr %s %s", group, triple) <
      0) {
    return 0;
  }
  return reply.code == kIsMember ? 1 : 0;
}

void irp_ng::rewind(const char* group) noexcept {
  release_member();
  detail::irp_reply reply;
  if (!detail::irp_argument_ok(group) ||
      detail::irp_ask(conn_, warned_, reply, "setnetgrent %s", group) < 0) {
    return;
  }
  if (reply.code != kListingStarted && irp_log_errors.load() != 0) {
    syslog(LOG_WARNING, "setnetgrent(%s) failed: %s", group, reply.text);
  }
}

}  // namespace

namespace detail {

std::unique_ptr<irs_ng> irs_irp_ng(irp_connection& conn) noexcept {
  return new_irs_object<irs_ng, irp_ng>(conn);
}

}  // namespace detail
}  // namespace nsw
