// The service and protocol lists, built from the switch's local files,
// and the WKS data that names services and protocols.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <nsw/dnswire/nameser.h>
#include <nsw/resolver/update/res_update.h>
#include "tests/common/test_util.h"

namespace nsw::test {
namespace {

// The lists built afresh from files in a temporary ETC, freed at the end.
class ServiceLists : public testing::Test {
 protected:
  ServiceLists() : etc_("ETC", dir_.path().string()) {
    dir_.write("protocol", "ip 0 IP\ntcp 6 TCP\nudp 17 UDP\n");
    dir_.write("services",
               "smtp 25/tcp mail\nsmtp 25/udp\ndomain 53/udp\n"
               "Http 80/tcp www\nbig 1024/tcp\n");
    res_destroyservicelist();
    res_destroyprotolist();
  }
  ~ServiceLists() override {
    res_destroyservicelist();
    res_destroyprotolist();
  }

  TempDir dir_;
  ScopedEnv etc_;
};

TEST_F(ServiceLists, NamesAndNumbers) {
  EXPECT_EQ(res_servicenumber("smtp"), 25);
  EXPECT_EQ(res_servicenumber("HTTP"), 80);  // names ignore case
  EXPECT_EQ(res_protocolnumber("TCP"), 6);
  EXPECT_EQ(res_protocolnumber("ip"), 0);
  EXPECT_STREQ(res_servicename(53, "udp"), "domain");
  EXPECT_STREQ(res_servicename(25, "UDP"), "smtp");
  EXPECT_STREQ(res_servicename(53, "tcp"), "53");
  EXPECT_STREQ(res_protocolname(17), "udp");
  EXPECT_STREQ(res_protocolname(99), "99");
}

// Text that is no name is read as a number: digits alone, 1 to 65535 for
// a port and 0 to 255 for a protocol.
TEST_F(ServiceLists, NumbersInTheirRanges) {
  struct Row {
    const char* text;
    int port;
    int protocol;
  } const rows[] = {
      {"25", 25, 25},    {"0", -1, 0},      {"65535", 65535, -1},
      {"65536", -1, -1}, {"255", 255, 255}, {"256", 256, -1},
      {"25x", -1, -1},   {"x25", -1, -1},   {"-1", -1, -1},
      {"", -1, -1},      {" 25", -1, -1},   {"99999999999", -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(res_servicenumber(row.text), row.port);
    EXPECT_EQ(res_protocolnumber(row.text), row.protocol);
  }
}

TEST_F(ServiceLists, WksByName) {
  res_state state{};
  state.options = RES_DEFAULT | RES_INIT;
  const std::string data = "10.0.0.1 tcp smtp Http";
  upd_record* zone =
      res_mkupdrec(ns_s_zn, "example.test", ns_c_in, ns_t_soa, 0);
  upd_record* wks =
      res_mkupdrec(ns_s_ud, "h.example.test", ns_c_in, ns_t_wks, 60);
  wks->operation = upd_add;
  wks->data = reinterpret_cast<const unsigned char*>(data.data());
  wks->data_size = static_cast<unsigned>(data.size());
  zone->group_link.next = wks;
  unsigned char buf[512];
  const int n = res_nmkupdate(&state, zone, buf, sizeof buf);
  ASSERT_GT(n, 0);
  // The data ends the message: address, protocol 6, then ports 25 and 80
  // in a bitmap of 80 / 8 + 1 bytes.
  const unsigned char* bitmap = buf + n - 11;
  EXPECT_EQ(bitmap[-1], 6);
  EXPECT_EQ(bitmap[3], 0x40);
  EXPECT_EQ(bitmap[10], 0x80);
  const std::string too_high = "10.0.0.1 tcp big";
  wks->data = reinterpret_cast<const unsigned char*>(too_high.data());
  wks->data_size = static_cast<unsigned>(too_high.size());
  EXPECT_EQ(res_nmkupdate(&state, zone, buf, sizeof buf), -1);
  res_freeupdrec(wks);
  res_freeupdrec(zone);
}

}  // namespace
}  // namespace nsw::test
