// Container methods through zavix_cli on recordings written by zavix_samplegen; the expected
// values come from the writer's manifest.

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/test_support.h"

namespace zavix {
namespace {

// Returns the reply member of what zavix_cli printed. The whole of stdout has to be one JSON
// document, since parse throws on further text. A wrong exit code is a non-fatal failure, so the
// reply is still handed back for the caller's own comparisons.
nlohmann::json cliReply(const std::vector<std::string>& args, int expectedExit = 0) {
  std::vector<std::string> argv{ZAVIX_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  test::CommandResult r = test::run(argv);
  EXPECT_EQ(r.exitCode, expectedExit) << r.err;
  return nlohmann::json::parse(r.out)["reply"];
}

TEST(RcvCli, StartInformationOfEachVariant) {
  // The expected start times are fixed text, so the time zone is pinned before a tool is run. The
  // setting stays in force for whatever runs later in this process.
  setenv("TZ", "UTC", 1);
  struct Row {
    std::vector<std::string> options;
    int channels;
  };
  const Row rows[] = {
      {{}, 2},
      {{"--variant", "basic"}, 1},
      {{"--rear-only"}, 1},
      {{"--channel-count-byte", "0"}, 1},
      {{"--leading-block", "15"}, 2},
      {{"--leading-block", "19", "--variant", "basic"}, 1},
      {{"--bad-descriptor", "20"}, 2},
      {{"--bad-descriptor", "20", "--variant", "basic"}, 1},
      {{"--record-count", "0"}, 0},
      {{"--huge-payload", "30"}, 2},
  };
  test::TempDir dir;
  for (const Row& row : rows) {
    std::string file = dir.file("r.rcv");
    std::vector<std::string> args{"rcv", file, "--duration", "2", "--manifest", file + ".json"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    test::samplegen(args);
    nlohmann::json m = nlohmann::json::parse(test::readFile(file + ".json"));

    // The video records of channels 0 and 1 up to the first broken header; in a basic
    // file a broken header leaves none.
    int mask = 0;
    bool broken = false;
    size_t walked = 0;
    for (const auto& rec : m["records"]) {
      // The count bounds the walk, however many records the manifest lists. A record_count of 0
      // ends it at the first record, as 0 == 0, and the mask stays 0.
      if (walked++ == m["record_count"].get<size_t>()) break;
      if (!rec["descriptor_ok"].get<bool>()) {
        broken = true;
        break;
      }
      // Bit n stands for channel n: video on channel 1 alone gives 2, on both channels 3. A higher
      // channel leaves the mask unchanged.
      if (rec["kind"] == 0 && rec["channel"] < 2) mask |= 1 << rec["channel"].get<int>();
    }
    if (broken && m["variant"] == "basic") mask = 0;

    std::string label = ::testing::PrintToString(row.options);
    nlohmann::json reply = cliReply({"call", "getRCVStartInfo", "src=" + file});
    EXPECT_EQ(reply["time"], "2024-05-01 08:30:00") << label;
    EXPECT_EQ(reply["channel"], row.channels) << label;
    EXPECT_EQ(reply["type"], mask) << label;
  }
  // The same answer for a file that is none, which fails the call.
  nlohmann::json missing = cliReply({"call", "getRCVStartInfo", "src=" + dir.file("missing.rcv")}, 1);
  EXPECT_EQ(missing, nlohmann::json::parse(R"({"channel":0,"time":"1970-01-01 00:00:00","type":0})"));
}

TEST(RcvCli, DrivingRecordDocumentFollowsTheRecords) {
  test::TempDir dir;
  for (const char* variant : {"extended", "basic"}) {
    std::string file = dir.file(std::string(variant) + ".rcv");
    test::samplegen({"rcv", file, "--variant", variant, "--duration", "5", "--manifest", file + ".json"});
    nlohmann::json m = nlohmann::json::parse(test::readFile(file + ".json"));
    nlohmann::json reply = cliReply({"call", "rcv2Json", "src=" + file});
    // The document is wrapped twice: reply is a string holding JSON, and DRV inside it is a string
    // holding JSON again.
    ASSERT_EQ(reply.type(), nlohmann::json::value_t::string);
    nlohmann::json outer = nlohmann::json::parse(reply.get<std::string>());
    ASSERT_EQ(outer["res"], "ok");
    nlohmann::json doc = nlohmann::json::parse(outer["DRV"].get<std::string>());

    // Per second: record count and speed sum.
    std::map<long long, std::pair<long long, long long>> seconds;
    long long firstOdometer = 0, lastOdometer = 0;
    for (const auto& d : m["drv"]) {
      const auto& f = d["fields"];
      // A second met for the first time starts as a zero pair, and the references write straight
      // into the map. Its order by time is what lets the frames be matched by index below.
      auto& [count, sum] = seconds[f["time"].get<long long>()];
      ++count;
      sum += f["speed"].get<long long>();
      long long odo = f["odometer"];
      // Zero counts as no reading and moves neither end: 0, 500, 0, 520, 0 gives 500 and 520.
      if (odo != 0) {
        if (firstOdometer == 0) firstOdometer = odo;
        lastOdometer = odo;
      }
    }
    // Has to be fatal, because the loop below indexes frames once for each second.
    ASSERT_EQ(doc["frames"].size(), seconds.size()) << variant;
    size_t i = 0;
    for (const auto& [time, stats] : seconds) {
      const auto& frame = doc["frames"][i];
      // The mean is divided as whole numbers before the cast: speeds 50 and 55 sum to 105, and 105
      // / 2 gives 52, not 52.5.
      EXPECT_EQ(frame["speed"]["speed"].get<double>(), static_cast<double>(stats.second / stats.first)) << i;
      EXPECT_EQ(frame["sum_duration"]["sum_duration"], i) << i;
      ++i;
    }
    char from[32], to[32];
    std::snprintf(from, sizeof from, "%.1f", firstOdometer / 10.0);
    std::snprintf(to, sizeof to, "%.1f", lastOdometer / 10.0);
    EXPECT_EQ(doc["odometer_from"], from);
    EXPECT_EQ(doc["odometer_to"], to);
    // A single digit fits after the fixed text, so the recording has to stay under ten seconds.
    EXPECT_EQ(doc["duration"], "00:00:0" + std::to_string(seconds.size()));
  }
  nlohmann::json failed = cliReply({"call", "rcv2Json", "src=" + dir.file("missing.rcv")}, 1);
  EXPECT_EQ(nlohmann::json::parse(failed.get<std::string>()), nlohmann::json::parse(R"({"res":"failed"})"));
}

TEST(RcvCli, DrivingRecordFileDaySummary) {
  test::TempDir dir;
  std::string file = dir.file("20240501.drv");
  test::samplegen({"drvfile", file, "--signature", "trax", "--records", "40"});
  // Header is read as plain JSON from this reply, while DRV is again a string with a document of
  // its own.
  nlohmann::json reply = nlohmann::json::parse(cliReply({"call", "drv2json", "src=" + file}).get<std::string>());
  EXPECT_EQ(reply["res"], "ok");
  EXPECT_EQ(reply["Header"]["model"], "TRAX");
  nlohmann::json days = nlohmann::json::parse(reply["DRV"].get<std::string>())["dates"];
  ASSERT_EQ(days.size(), 1u);
  // Windows of 15, 15 and 10 records, then the last record once more on its own.
  EXPECT_EQ(days.begin().value()["frames"].size(), 4u);
  // One less than the 40 records: the steps from the first to the last.
  EXPECT_EQ(days.begin().value()["duration"], "00:00:39");

  nlohmann::json failed = cliReply({"call", "drv2json", "src=" + dir.file("missing.drv")}, 1);
  EXPECT_EQ(nlohmann::json::parse(failed.get<std::string>())["res"], "failed");
}

}  // namespace
}  // namespace zavix
