// The data of every record type the library prints or parses.
#include <nsw/dnswire/internal/rr_descriptions.h>

#include <algorithm>
#include <array>

#include <nsw/dnswire/nameser.h>

namespace nsw::detail {

namespace {

using enum rr_field;

// Each array lists the fields in wire order, since decode_rdata reads them one after another. A
// kind that takes the rest of the data, such as base64, hex or a bitmap, can stand only at the
// end.
constexpr rr_field kAddress[] = {inet4};
constexpr rr_field kName[] = {name};
constexpr rr_field kPlainName[] = {plain_name};
constexpr rr_field kSoa[] = {name,     name,     u32,     period32,
                             period32, period32, period32};
constexpr rr_field kWks[] = {inet4, u8, port_bitmap};
constexpr rr_field kTwoStrings[] = {string, string};
constexpr rr_field kTwoNames[] = {name, name};
constexpr rr_field kPreferenceName[] = {u16, name};
constexpr rr_field kStrings[] = {strings};
constexpr rr_field kString[] = {string};
// last_string lets the data end after the first string; with string in its place the decoder would
// refuse ISDN data without the second one.
constexpr rr_field kIsdn[] = {string, last_string};
constexpr rr_field kNsap[] = {nsap};
// sig_type and rr_type, used for RRSIG below, are read alike but print differently when the type
// has no name: put_type writes the bare number here and TYPE with the number there.
constexpr rr_field kSig[] = {sig_type, u8,  u8,   u32,   time32,
                             time32,   u16, name, base64};
// flags16 prints as four hex digits after 0x, while the DNSKEY flags below are a decimal u16.
constexpr rr_field kKey[] = {flags16, u8, u8, base64};
constexpr rr_field kPx[] = {u16, name, name};
constexpr rr_field kAddress6[] = {inet6};
constexpr rr_field kLoc[] = {loc};
constexpr rr_field kNxt[] = {name, nxt_bitmap};
constexpr rr_field kSrv[] = {u16, u16, u16, name};
constexpr rr_field kNaptr[] = {u16, u16, string, string, string, name};
constexpr rr_field kCert[] = {u16, u16, u8, base64};
constexpr rr_field kDs[] = {u16, u8, u8, hex};
constexpr rr_field kSshfp[] = {u8, u8, hex};
constexpr rr_field kRrsig[] = {rr_type, u8,  u8,         u32,   time32,
                               time32,  u16, plain_name, base64};
constexpr rr_field kNsec[] = {plain_name, type_windows};
constexpr rr_field kDnskey[] = {u16, u8, u8, base64};
constexpr rr_field kNsec3[] = {u8, u8, u16, hex8, base32hex8, type_windows};
constexpr rr_field kNsec3param[] = {u8, u8, u16, hex8};
constexpr rr_field kTlsa[] = {u8, u8, u8, hex};
constexpr rr_field kBase64[] = {base64};
constexpr rr_field kCsync[] = {u32, u16, type_windows};
constexpr rr_field kZonemd[] = {u32, u8, u8, hex};
constexpr rr_field kSvcb[] = {u16, plain_name, svc_params};
constexpr rr_field kTkey[] = {plain_name, time32, time32, u16,
                              u16,        blob16, blob16};
constexpr rr_field kTsig[] = {plain_name, time48, u16,   blob16,
                              u16,        u16,    blob16};
constexpr rr_field kUri[] = {u16, u16, text};
constexpr rr_field kCaa[] = {u8, tag8, text};

// The minimum length is 0 because the fields refuse short data themselves as they are read; only
// SIG sets a higher one.
constexpr rr_description fields(unsigned type, std::span<const rr_field> f) {
  return {
      static_cast<std::uint16_t>(type), rr_layout::fields, 0, false, false, f};
}

// The fields of such a type are decoded like the others; kinds such as time48, blob16 and
// port_bitmap depend on the layout for their text, as put_field prints nothing for them.
constexpr rr_description laid_out(unsigned type, rr_layout layout,
                                  std::span<const rr_field> f) {
  return {static_cast<std::uint16_t>(type), layout, 0, false, false, f};
}

constexpr rr_description parsed(rr_description d, rr_parse parse) {
  d.parse = parse;
  return d;
}

// Fixed-size data: nothing may follow.
constexpr rr_description exact(rr_description d) {
  // decode_rdata then fails on leftover bytes: an A record of 5 bytes is refused, while for a type
  // without this mark bytes after the last field are ignored.
  d.exact = true;
  return d;
}

// In type order, for the binary search.
constexpr std::array kDescriptions = {
    exact(fields(ns_t_a, kAddress)),
    fields(ns_t_ns, kName),
    fields(ns_t_cname, kName),
    exact(laid_out(ns_t_soa, rr_layout::soa, kSoa)),
    fields(ns_t_mb, kName),
    fields(ns_t_mg, kName),
    fields(ns_t_mr, kName),
    laid_out(ns_t_wks, rr_layout::wks, kWks),
    fields(ns_t_ptr, kName),
    fields(ns_t_hinfo, kTwoStrings),
    fields(ns_t_minfo, kTwoNames),
    fields(ns_t_mx, kPreferenceName),
    fields(ns_t_txt, kStrings),
    fields(ns_t_rp, kTwoNames),
    fields(ns_t_afsdb, kPreferenceName),
    fields(ns_t_x25, kString),
    parsed(fields(ns_t_isdn, kIsdn), rr_parse::isdn),
    fields(ns_t_rt, kPreferenceName),
    fields(ns_t_nsap, kNsap),
    // The fixed part and a root signer fit in 19 bytes; SIG data has
    // always been refused below 22.
    rr_description{ns_t_sig, rr_layout::fields, 22, false, true, kSig,
                   rr_parse::sig},
    laid_out(ns_t_key, rr_layout::key, kKey),
    fields(ns_t_px, kPx),
    exact(fields(ns_t_aaaa, kAddress6)),
    fields(ns_t_loc, kLoc),
    fields(ns_t_nxt, kNxt),
    fields(ns_t_srv, kSrv),
    fields(ns_t_naptr, kNaptr),
    laid_out(ns_t_cert, rr_layout::cert, kCert),
    fields(ns_t_dname, kPlainName),
    fields(ns_t_ds, kDs),
    fields(ns_t_sshfp, kSshfp),
    fields(ns_t_rrsig, kRrsig),
    fields(ns_t_nsec, kNsec),
    fields(ns_t_dnskey, kDnskey),
    fields(ns_t_nsec3, kNsec3),
    fields(ns_t_nsec3param, kNsec3param),
    fields(ns_t_tlsa, kTlsa),
    fields(ns_t_smimea, kTlsa),
    fields(ns_t_cds, kDs),
    fields(ns_t_cdnskey, kDnskey),
    fields(ns_t_openpgpkey, kBase64),
    fields(ns_t_csync, kCsync),
    fields(ns_t_zonemd, kZonemd),
    fields(ns_t_svcb, kSvcb),
    fields(ns_t_https, kSvcb),
    parsed(laid_out(ns_t_tkey, rr_layout::tkey, kTkey), rr_parse::no_text),
    parsed(laid_out(ns_t_tsig, rr_layout::tsig, kTsig), rr_parse::no_text),
    fields(ns_t_uri, kUri),
    fields(ns_t_caa, kCaa),
};

// Stops the build when an entry is out of place, as the search in rr_describe would miss types
// without any sign. Equal neighbours still count as sorted, and the search would find only the
// first.
static_assert(std::ranges::is_sorted(kDescriptions, {}, &rr_description::type));

}  // namespace

const rr_description* rr_describe(unsigned type) {
  const auto* found =
      std::ranges::lower_bound(kDescriptions, type, {}, &rr_description::type);
  // lower_bound stops at the first entry not below type, which may be the end or a larger type: 3
  // lands on CNAME, which is 5, and gives null.
  return found != kDescriptions.end() && found->type == type ? found : nullptr;
}

}  // namespace nsw::detail
