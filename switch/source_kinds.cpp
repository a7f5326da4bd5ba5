// The built-in source kinds: one entry per source number of irs_sources.h,
// in that order. A source joins the switch by naming its builder here.

#include <nsw/switch/detail/source_table.h>
#include <nsw/switch/dns/dns_acc.h>
#include <nsw/switch/files/lcl_acc.h>
#include <nsw/switch/irp/irp.h>

namespace nsw::detail {

const irs_acc_builder builtin_source_builders[irs_nacc] = {
    // "local": the database files under ETC
    irs_lcl_acc,
    // "dns": the DNS, and Hesiod for protocols and services
    irs_dns_acc,
    // "nis": not part of this system
    nullptr,
    // "irp": the lookup daemon (switch/irp)
    irs_irp_acc,
};

}  // namespace nsw::detail
