// The Wake-on-LAN cache in settings.json: what discovery stores (members in their order, read
// back by python3's json), what a load accepts, and which cached device a user's text names.
#include "network/wol/wol_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/json_parser.h"
#include "foundation/settings_store.h"
#include "tests/rtc/command_output.h"
#include "tests/support/test_environment.h"

namespace brindle {
namespace {

namespace fs = std::filesystem;

// Fills four members and leaves the rest at the defaults of TailnetPeer, so a test that needs an
// offline peer or a certain device type assigns live or deviceType afterwards.
TailnetPeer LivePeer(std::string key, std::string name, std::string dns, std::vector<LanInterface> lan) {
  TailnetPeer peer;
  peer.key = std::move(key);
  peer.name = std::move(name);
  peer.dns = std::move(dns);
  peer.lan = std::move(lan);
  return peer;
}

// Designated initializers must follow the order in which LanInterface declares its members. A fact
// that is not known is passed as "".
LanInterface Lan(const char* mac, const char* ip, const char* broadcast, const char* subnet) {
  return LanInterface{.mac = mac, .ip = ip, .broadcast = broadcast, .subnet = subnet};
}

// GoogleTest builds a new fixture object for each test, so each gets a machine root of its own
// through machine_.
class WolCacheTest : public ::testing::Test {
 protected:
  // Must be the path that the settings code itself works out under the machine root: LoadWolCache
  // and SaveWolCache take no path, so a mismatch would leave them with another file than the one
  // written here.
  fs::path SettingsFile() const { return machine_.path() / "C" / "ProgramData" / "Brindle" / "settings.json"; }
  // Replaces the whole file. The directories come first because ofstream creates none, and the
  // temporary stream closes at the end of its statement, so the text is written out before the
  // next load.
  void WriteSettings(const std::string& text) const {
    fs::create_directories(SettingsFile().parent_path());
    std::ofstream(SettingsFile(), std::ios::trunc) << text;
  }
  test::ScopedMachineRoot machine_;
};

TEST_F(WolCacheTest, SavedEntriesKeepTheirMemberOrderAndLoadBack) {
  // The file starts with an unrelated member and an entry that has no LAN facts. Saving must merge
  // into this, not start over.
  WriteSettings(R"({"directNetwork": {"enabled": false}, "wolPeers": {"old": {"name": "Old", "mac": "02:00:00:00:00:09"}}})");
  TailnetPeer desk = LivePeer("nodeA", "Desk", "desk.tail1234.ts.net",
                              {Lan("02:00:00:00:00:01", "192.168.50.7", "192.168.50.255", "192.168.50.0/24"),
                               Lan("02:00:00:00:00:02", "10.1.0.7", "10.1.0.255", "10.1.0.0/24")});
  desk.deviceType = "desktop";
  TailnetPeer noKey = LivePeer("", "", "nokey.tail1234.ts.net", {Lan("02:00:00:00:00:03", "10.2.0.3", "10.2.0.255", "")});
  TailnetPeer offline = LivePeer("nodeC", "Off", "off.tail1234.ts.net", {Lan("02:00:00:00:00:04", "10.3.0.3", "10.3.0.255", "")});
  // This peer has LAN facts, so being offline is the one thing that keeps it out of the cache.
  offline.live = false;
  TailnetPeer noLan = LivePeer("nodeD", "Bare", "bare.tail1234.ts.net", {});
  // Of the four, desk and noKey are stored. The offline peer and the one without interfaces are
  // passed over, which together with "old" makes three entries.
  SaveWolCache({desk, noKey, offline, noLan});

  // Python's json keeps the file's member order with object_pairs_hook.
  const std::string order = CommandOutput(
      "python3 -c \"import json,sys; d=json.load(open(sys.argv[1]), object_pairs_hook=lambda p: p); "
      "w=dict(d)['wolPeers']; print([k for k,_ in w]); print([k for k,_ in dict(w)['nodeA']]); "
      "print([k for k,_ in dict(dict(w)['nodeA'])['lan'][1]])\" " +
      SettingsFile().string());
  // The entry already in the file stays first and the new ones follow in the order they were
  // given. The peer without a key is filed under its DNS name.
  EXPECT_EQ(order,
            "['old', 'nodeA', 'nokey.tail1234.ts.net']\n"
            "['name', 'dns', 'deviceType', 'mac', 'ip', 'broadcast', 'subnet', 'updatedAt', 'lan']\n"
            "['mac', 'ip', 'broadcast', 'subnet']\n");
  // grep -c prints the number of matching lines, so "0" would mean the save dropped the member.
  EXPECT_NE(CommandOutput("grep -c directNetwork " + SettingsFile().string()), "0\n") << "other keys are kept";

  const auto cache = LoadWolCache();
  ASSERT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache[1].key, "nodeA");
  EXPECT_EQ(cache[1].deviceType, "desktop");
  // The first interface also fills the top-level facts of the entry, while the list keeps both.
  EXPECT_EQ(cache[1].mac, "02:00:00:00:00:01");
  EXPECT_EQ(cache[1].subnet, "192.168.50.0/24");
  ASSERT_EQ(cache[1].lan.size(), 2u);
  EXPECT_EQ(cache[1].lan[1].ip, "10.1.0.7");
  // The time is taken during the save, so the test can give a lower bound only.
  EXPECT_GT(cache[1].updatedAt, 1700000000);
  EXPECT_EQ(cache[2].name, "nokey.tail1234.ts.net") << "a peer without a name is stored under its DNS name";
  EXPECT_EQ(cache[2].deviceType, "laptop");
  EXPECT_TRUE(cache[0].lan.empty()) << "an old entry without LAN facts stays as it was";
}

TEST_F(WolCacheTest, MalformedMembersAreSkipped) {
  // "noName", "badMac" (dashes for colons) and "notObject" each lose the whole entry. In "mixed"
  // the entry stays and just its bad list members go.
  WriteSettings(R"({"wolPeers": {
    "noName": {"mac": "02:00:00:00:00:01"},
    "badMac": {"name": "B", "mac": "02-00-00-00-00-01"},
    "notObject": 7,
    "flat": {"name": "Flat", "mac": "aa:bb:cc:dd:ee:01", "ip": "192.168.1.9", "broadcast": "192.168.1.255",
             "subnet": "192.168.1.0/24", "updatedAt": 12.5},
    "mixed": {"name": "Mixed", "mac": "02:00:00:00:00:05", "deviceType": "desktop", "updatedAt": 99, "lan": [
      {"mac": "02:00:00:00:00:05", "ip": "10.0.0.5", "broadcast": "10.0.0.255", "subnet": "10.0.0.0/24"},
      {"mac": "bad", "ip": "10.0.1.5", "broadcast": "10.0.1.255"},
      {"mac": "02:00:00:00:00:06", "ip": "10.0.01.5", "broadcast": "10.0.1.255"},
      {"mac": "02:00:00:00:00:07", "ip": "10.0.2.5", "broadcast": "127.0.0.1"},
      "text"]}
  }})");
  const auto cache = LoadWolCache();
  ASSERT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache[0].key, "flat");
  // A MAC is accepted in either case and loaded in upper case.
  EXPECT_EQ(cache[0].mac, "AA:BB:CC:DD:EE:01");
  EXPECT_EQ(cache[0].updatedAt, 0) << "only an integer is a time";
  ASSERT_EQ(cache[0].lan.size(), 1u) << "the top-level facts stand in for a missing list";
  EXPECT_EQ(cache[0].lan[0].subnet, "192.168.1.0/24");
  EXPECT_EQ(cache[1].updatedAt, 99);
  // One of five is left. The others fall to a bad MAC, an octet with a leading zero ("01"), a
  // loopback broadcast address and a member that is no object.
  ASSERT_EQ(cache[1].lan.size(), 1u);
  EXPECT_EQ(cache[1].lan[0].ip, "10.0.0.5");

  // An array where an object is expected loads as an empty cache.
  WriteSettings(R"({"wolPeers": []})");
  EXPECT_TRUE(LoadWolCache().empty());
}

TEST_F(WolCacheTest, WakeTargetsByRank) {
  // The entries collide on purpose: the name of nodeTwo is a MAC in the list of nodeOne, and the
  // key "studio" is also the name of nodeOne. As "studio" stands last, rank has to win over file
  // order.
  WriteSettings(R"({"wolPeers": {
    "nodeOne": {"name": "Studio", "dns": "studio.tail1234.ts.net", "mac": "02:00:00:00:00:01",
                "lan": [{"mac": "02:00:00:00:00:11", "ip": "10.0.0.1", "broadcast": "10.0.0.255"}]},
    "nodeTwo": {"name": "02:00:00:00:00:11", "dns": "odd.tail1234.ts.net", "mac": "02:00:00:00:00:02"},
    "nodeThree": {"name": "Kitchen laptop", "dns": "kitchen.tail1234.ts.net", "mac": "02:00:00:00:00:03"},
    "nodeFour": {"name": "Kitchen desktop", "dns": "kd.tail1234.ts.net", "mac": "02:00:00:00:00:04"},
    "studio": {"name": "Other", "dns": "x.tail1234.ts.net", "mac": "02:00:00:00:00:05"}
  }})");
  // The text is trimmed and compared without regard to case. A lower rank wins, and within one
  // rank the earlier entry. Blank text must match nothing, although an empty string is part of
  // every name.
  const struct {
    const char* text;
    const char* key;  // null: no match
  } cases[] = {
      {"02:00:00:00:00:11", "nodeOne"},      // a lan entry's MAC (rank 0) beats another's name (rank 2)
      {" 02:00:00:00:00:02\t", "nodeTwo"},   // the top-level MAC, trimmed
      {"STUDIO", "studio"},                  // key (rank 1) beats nodeOne's name (rank 2)
      {"kitchen laptop", "nodeThree"},       // name
      {"KD.tail1234.ts.net", "nodeFour"},    // DNS name
      {"odd", "nodeTwo"},                    // first DNS label
      {"kitchen", "nodeThree"},              // first label of nodeThree beats a part of nodeFour's name
      {"desk", "nodeFour"},                  // part of a name
      {"tail1234", "nodeOne"},               // part of every DNS name: the first in the cache
      {"nothing", nullptr},
      {"   ", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto match = MatchWakeTarget(c.text);
    // Stops the test on a mismatch, so the match is read below only when there is one.
    ASSERT_EQ(match.has_value(), c.key != nullptr);
    if (c.key) {
      EXPECT_EQ(match->key, c.key);
    }
  }
}

TEST_F(WolCacheTest, CandidatesForAMacOrADevice) {
  WolCacheEntry device;
  device.lan = {Lan("02:00:00:00:00:01", "10.0.0.1", "10.0.0.255", ""), Lan("02:00:00:00:00:02", "10.0.1.1", "10.0.1.255", "")};
  // Text that is not a MAC stands for the device as a whole, so both interfaces are candidates.
  EXPECT_EQ(LanCandidatesForMac("Studio", device).size(), 2u);
  // A MAC narrows the list to the interface that carries it, after trimming. One the device does
  // not have gives an empty list, not all interfaces.
  ASSERT_EQ(LanCandidatesForMac(" 02:00:00:00:00:02 ", device).size(), 1u);
  EXPECT_EQ(LanCandidatesForMac("02:00:00:00:00:02", device)[0].ip, "10.0.1.1");
  EXPECT_TRUE(LanCandidatesForMac("02:00:00:00:00:09", device).empty());
  // Without a cached device there is nothing to choose from, whatever the text is.
  EXPECT_TRUE(LanCandidatesForMac("02:00:00:00:00:01", std::nullopt).empty());
  EXPECT_TRUE(LanCandidatesForMac("Studio", std::nullopt).empty());
}

}  // namespace
}  // namespace brindle
